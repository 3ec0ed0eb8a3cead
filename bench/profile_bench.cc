// Diversity profiles with the cosine against the fast column phase on the
// same matrix in memory (300 columns × 10,000 rows, dense, seeded), each
// phase alone: no input to read, no file to write.
//
//   build/bin/profile_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// The argument of each benchmark is the worker count (-j). Profiles takes the
// five orders 0, 0.5, 1, 2, inf; the target is at most twice the time of the
// fast column phase. Counters: columns_per_s.
#include <benchmark/benchmark.h>

#include <limits>
#include <random>
#include <span>
#include <vector>

#include "engine/analysis.h"

namespace {

constexpr std::size_t kColumns = 300, kRows = 10'000;

const infodiv::DataMatrix& matrix() {
  static const infodiv::DataMatrix m = [] {
    std::mt19937_64 random(20261213);
    std::uniform_real_distribution<double> unit(0, 100);
    std::vector<double> cells(kColumns * kRows);
    for (double& x : cells) x = unit(random);
    return infodiv::DataMatrix(kColumns, kRows, std::move(cells));
  }();
  return m;
}

void FastColumnPhase(benchmark::State& state) {
  infodiv::AnalysisOptions options;
  options.fast = true;
  options.threads = static_cast<unsigned>(state.range(0));
  double sum = 0;
  for (auto _ : state) {
    infodiv::analyze_column_phase(matrix(), kColumns, options,
                                  [&](const infodiv::ColumnValues& v, std::size_t) { sum += v.rao_q; });
  }
  benchmark::DoNotOptimize(sum);
  state.counters["columns_per_s"] = benchmark::Counter(kColumns, benchmark::Counter::kIsIterationInvariantRate);
}

void Profiles(benchmark::State& state) {
  infodiv::AnalysisOptions options;
  options.threads = static_cast<unsigned>(state.range(0));
  options.profile_orders = {0, 0.5, 1, 2, std::numeric_limits<double>::infinity()};
  double sum = 0;
  for (auto _ : state) {
    infodiv::analyze_profiles(matrix(), kColumns, options,
                              [&](std::span<const infodiv::ProfilePoint> points, std::size_t) {
                                for (const auto& p : points) sum += p.hill_similarity;
                              });
  }
  benchmark::DoNotOptimize(sum);
  state.counters["columns_per_s"] = benchmark::Counter(kColumns, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(FastColumnPhase)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Profiles)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
