// A given similarity against the run's own cosine: the exact column phase
// with each (the given one is read from memory where the cosine is computed),
// and the reading of a similarity file's text into the matrix of the rows.
//
//   build/bin/similarity_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Phase benchmarks take (columns, rows, threads); the reading takes the rows.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/similarity_matrix.h"
#include "diversity/column_diversity.h"
#include "diversity/row_similarity.h"
#include "engine/record_writer.h"
#include "input/similarity_reader.h"

namespace {

infodiv::DataMatrix random_matrix(std::size_t columns, std::size_t rows) {
  std::mt19937_64 random(20261213);
  std::vector<double> cells(columns * rows);
  for (double& v : cells) v = random() % 5 == 0 ? 0 : static_cast<double>(random() % 4000) / 16;
  return infodiv::DataMatrix(columns, rows, std::move(cells));
}

void column_phase(benchmark::State& state, bool given) {
  const auto columns = static_cast<std::size_t>(state.range(0)), rows = static_cast<std::size_t>(state.range(1));
  const auto threads = static_cast<unsigned>(state.range(2));
  const infodiv::DataMatrix matrix = random_matrix(columns, rows);
  const infodiv::SimilarityMatrix cosine = infodiv::cosine_similarities(matrix, columns);
  double sink = 0;
  for (auto _ : state) {
    infodiv::analyze_columns(
        matrix, columns, [&](const infodiv::ColumnValues& v, std::size_t) { sink += v.rao_q; }, {}, threads,
        infodiv::UndefinedMeasures::Nan, given ? &cosine : nullptr);
  }
  benchmark::DoNotOptimize(sink);
}

void CosinePhase(benchmark::State& state) { column_phase(state, false); }
void GivenPhase(benchmark::State& state) { column_phase(state, true); }

// The square file's text as --write-similarity writes it, read back.
void ReadSquareFile(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  const infodiv::DataMatrix matrix = random_matrix(10, rows);
  const infodiv::SimilarityMatrix cosine = infodiv::cosine_similarities(matrix, 10);
  std::string text;
  for (std::size_t r = 0; r < rows; ++r) text.append("\t").append(std::to_string(r));
  text.push_back('\n');
  for (std::size_t r = 0; r < rows; ++r) {
    text.append(std::to_string(r));
    for (std::size_t s = 0; s < rows; ++s) {
      text.push_back('\t');
      infodiv::append_double(text, cosine.at(r, s));
    }
    text.push_back('\n');
  }
  for (auto _ : state) {
    const infodiv::SimilarityMatrix s = infodiv::given_similarity_of_rows(text, "s.tsv", {}, rows);
    benchmark::DoNotOptimize(s.values.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(CosinePhase)->Args({10, 5000, 1})->Args({10, 5000, 2})->Args({300, 2000, 1})->Args({300, 2000, 2})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GivenPhase)->Args({10, 5000, 1})->Args({10, 5000, 2})->Args({300, 2000, 1})->Args({300, 2000, 2})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadSquareFile)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
