// How often the bootstrap's percentile intervals cover a known population's
// value: samples of counts drawn from the population (seeded, so the result
// is fixed), each bootstrapped under --resample counts with a fixed given
// similarity of the rows. The coverage test (engine/bootstrap_test.cc) and
// the regimes of docs/bootstrap.md (bench/bootstrap_bench.cc) share it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/random_draws.h"
#include "diversity/column_diversity.h"
#include "engine/bootstrap.h"
#include "engine/output_fields.h"

namespace infodiv::testing {

inline constexpr std::array<std::string_view, 4> kCoverageMeasures = {"entropy", "gini", "simpson", "rao_q"};

struct Coverage {
  std::array<double, 4> share{};  // per kCoverageMeasures: the samples whose interval holds the population's value
};

// `weights`: the population's proportions as integer weights (one row each);
// `similarity`: a similarity of its rows. Draws `samples` samples of
// `sample_size` counts, bootstraps each with `replicates` replicates at
// `level`, and counts the intervals that hold the population's values.
inline Coverage bootstrap_coverage(const std::vector<double>& weights, std::uint64_t sample_size,
                                   std::size_t samples, std::uint32_t replicates, double level,
                                   const SimilarityMatrix& similarity, unsigned threads = 2) {
  const std::size_t rows = weights.size();
  ColumnValues population;
  analyze_columns(DataMatrix(1, rows, weights), 1, [&](const ColumnValues& v, std::size_t) { population = v; }, {}, 1,
                  UndefinedMeasures::Nan, &similarity);
  std::vector<double> cells(samples * rows);
  for (std::size_t s = 0; s < samples; ++s) {
    DrawStream stream(0x5eed, static_cast<std::uint32_t>(s), 0, DrawPurpose::Rows);
    multinomial_draw(stream, sample_size, weights.data(), rows, cells.data() + s * rows);
  }
  const DataMatrix matrix(samples, rows, std::move(cells));
  BootstrapOptions options;
  options.replicates = replicates;
  options.level = level;
  const ReplicateStore store = bootstrap_replicates(matrix, samples, &similarity, options, {true, false}, threads, {}, {});
  Coverage coverage;
  std::vector<double> values(replicates);
  for (std::size_t m = 0; m < kCoverageMeasures.size(); ++m) {
    const auto field = static_cast<std::size_t>(
        std::find_if(kColumnFields.begin(), kColumnFields.end(),
                     [&](const auto& f) { return f.name == kCoverageMeasures[m]; }) -
        kColumnFields.begin());
    const double truth = kColumnFields[field].number(population);
    std::size_t covered = 0;
    for (std::size_t s = 0; s < samples; ++s) {
      for (std::size_t b = 0; b < replicates; ++b) values[b] = store.measure(s, field, b);
      const Interval interval = percentile_interval(values, level);
      covered += interval.lower <= truth && truth <= interval.upper ? 1 : 0;
    }
    coverage.share[m] = static_cast<double>(covered) / static_cast<double>(samples);
  }
  return coverage;
}

}  // namespace infodiv::testing
