// The exact triple kernel per lane-term: the plain kernel and the kernel by
// difference (triples/log_difference.h), AVX-512 and AVX2, on the same
// groups in the same run, so that their ratio does not depend on the
// machine's other load.
//
//   build/bin/lane_kernel_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//                               --benchmark_report_aggregates_only=true
//
// per_lane_term is the time per lane-term: 8 (4) lanes, 3 terms per row,
// every row, over the groups that the triples (i, j, k) of the first two i
// fill. The segments benchmarks (by difference, 20 x 20,000 counts) fill
// groups with runs of N lanes, each run from a pair (i, j) of its own: a
// group of 8 (4) lanes then holds about 8 / N (4 / N) segments.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/vector_path.h"
#include "core/data_matrix.h"
#include "triples/lane_entropies.h"

namespace {

using namespace infodiv;

struct Shape {
  std::size_t columns, rows;
  bool reals;  // log-uniform reals with 30 % zeros instead of counts 1..100
};
constexpr Shape kShapes[] = {{80, 1000, false}, {20, 20000, false}, {80, 1000, true}};

struct Setup {
  DataMatrix matrix;
  PaddedRows plain, difference;
  std::vector<double> totals;         // the columns' totals in row order
  std::vector<LaneGroup> groups[2];  // eight lanes, four lanes
};

Setup make_setup(const Shape& shape) {
  std::mt19937_64 random(20261213);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<double> cells(shape.columns * shape.rows);
  for (double& x : cells) {
    x = shape.reals ? (unit(random) < 0.3 ? 0 : std::exp2(20 * unit(random) - 10))
                    : static_cast<double>(random() % 100 + 1);
  }
  Setup s{DataMatrix(shape.columns, shape.rows, std::move(cells)), {}, {}, {}, {}};
  s.plain = padded_rows(s.matrix);
  s.difference = padded_rows(s.matrix, true, VectorPath::avx512);
  s.totals.assign(shape.columns, 0.0);
  std::vector<double>& totals = s.totals;
  for (std::size_t c = 0; c < shape.columns; ++c) {
    for (std::size_t r = 0; r < shape.rows; ++r) totals[c] = totals[c] + s.matrix.at(c, r);
  }
  for (std::size_t width : {0, 1}) {
    LanePacker packer(s.groups[width], width == 0 ? 8 : 4, 3);
    for (std::size_t i = 0; i < 2; ++i) {
      for (std::size_t j = i + 1; j < shape.columns; ++j) {
        for (std::size_t k = j + 1; k < shape.columns; ++k) {
          const std::size_t columns[3] = {i, j, k};
          packer.add(columns, (totals[i] + totals[j]) + totals[k]);
        }
      }
    }
    packer.finish();
  }
  return s;
}

template <VectorPath Path, bool Difference>
void kernel(benchmark::State& state) {
  if (vector_path() < Path) return state.SkipWithError("the CPU lacks this path");
  const std::size_t width = Path == VectorPath::avx512 ? 0 : 1, lanes = Path == VectorPath::avx512 ? 8 : 4;
  const Shape& shape = kShapes[state.range(0)];
  static std::vector<Setup> setups;
  if (setups.empty()) {
    for (const Shape& s : kShapes) setups.push_back(make_setup(s));
  }
  const Setup& s = setups[static_cast<std::size_t>(state.range(0))];
  const std::vector<LaneGroup>& groups = s.groups[width];
  std::vector<double> h(groups.size() * kMaxLanes);
  for (auto _ : state) {
    lane_entropies(Path, 3, Difference ? s.difference : s.plain, shape.rows, groups.data(), groups.size(), h.data());
    benchmark::DoNotOptimize(h.data());
  }
  state.SetLabel(std::to_string(shape.columns) + "x" + std::to_string(shape.rows) + (shape.reals ? " reals" : " counts"));
  state.counters["per_lane_term"] =
      benchmark::Counter(static_cast<double>(groups.size() * lanes * 3 * shape.rows),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <VectorPath Path>
void segments(benchmark::State& state) {
  if (vector_path() < Path) return state.SkipWithError("the CPU lacks this path");
  const std::size_t lanes = Path == VectorPath::avx512 ? 8 : 4, run = static_cast<std::size_t>(state.range(0));
  static const Setup s = make_setup(kShapes[1]);
  const Shape& shape = kShapes[1];
  const std::vector<double>& totals = s.totals;
  std::vector<LaneGroup> groups;
  LanePacker packer(groups, lanes, 3);
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = i + 1; j < 10; ++j) {
      for (std::size_t k = 11; k < 11 + run; ++k) {
        const std::size_t columns[3] = {i, j, k};
        packer.add(columns, (totals[i] + totals[j]) + totals[k]);
      }
    }
  }
  packer.finish();
  std::vector<double> h(groups.size() * kMaxLanes);
  for (auto _ : state) {
    lane_entropies(Path, 3, s.difference, shape.rows, groups.data(), groups.size(), h.data());
    benchmark::DoNotOptimize(h.data());
  }
  state.SetLabel("runs of " + std::to_string(run) + " lanes");
  state.counters["per_lane_term"] =
      benchmark::Counter(static_cast<double>(groups.size() * lanes * 3 * shape.rows),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(segments<VectorPath::avx512>)->Name("avx512/segments")->Arg(8)->Arg(4)->Arg(3)->Arg(2)->Arg(1)->Unit(
    benchmark::kMillisecond);
BENCHMARK(segments<VectorPath::avx2>)->Name("avx2/segments")->Arg(4)->Arg(3)->Arg(2)->Arg(1)->Unit(
    benchmark::kMillisecond);
BENCHMARK(kernel<VectorPath::avx512, false>)->Name("avx512/plain")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(kernel<VectorPath::avx512, true>)->Name("avx512/by_difference")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(kernel<VectorPath::avx2, false>)->Name("avx2/plain")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(kernel<VectorPath::avx2, true>)->Name("avx2/by_difference")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
