// What the HTML report adds to a run: the run of a 300 × 10,000 matrix
// (--fast, both phases, -j 1 and -j 2) through run_analysis with and without
// the report, and the report's own work alone (every triple record through the
// aggregates, each column's Lorenz curve, the page written). The result
// files go to a folder under /dev/shm when it exists, so that the disk does
// not set the pace.
//
//   build/bin/report_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//
// Random interleaving spreads the repetitions of both runs over the same
// stretch of time, which matters on a shared machine. The counter
// process_cpu_s is the CPU time of all the process's threads per run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/scratch_folder.h"
#include "engine/report_data.h"
#include "engine/report_page.h"
#include "engine/run.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRows = 10000, kColumns = 300;

const fs::path& scratch_folder() { return infodiv::bench::scratch_folder("infodiv-report-bench"); }

// Counts from 0 to 50, 30 % of them zeros, as an abundance table has them.
std::vector<double> counts_matrix(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<double> cells(kRows * kColumns);
  for (double& x : cells) x = rng() % 10 < 3 ? 0.0 : static_cast<double>(rng() % 51);
  return cells;
}

fs::path write_input() {
  const fs::path path = scratch_folder() / "in.csv";
  if (fs::exists(path)) return path;
  const std::vector<double> cells = counts_matrix(20261212);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::string line;
  char text[32];
  for (std::size_t r = 0; r < kRows; ++r) {
    line.clear();
    for (std::size_t c = 0; c < kColumns; ++c) {
      if (c != 0) line.push_back(',');
      line.append(text, std::to_chars(text, text + sizeof text, cells[r * kColumns + c]).ptr);
    }
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), f);
  }
  std::fclose(f);
  return path;
}

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The arguments: 1 with the report, 0 without; the worker count (-j).
void Run300x10000(benchmark::State& state) {
  const fs::path input = write_input();
  infodiv::RunPaths paths = infodiv::paths_in(input, scratch_folder());
  if (state.range(0) != 0) paths.report = scratch_folder() / "report.html";
  infodiv::RunOptions options;
  options.fast = true;
  options.threads = static_cast<unsigned>(state.range(1));
  const double cpu_before = process_cpu_seconds();
  for (auto _ : state) infodiv::run_analysis(paths, options);
  state.counters["process_cpu_s"] = process_cpu_seconds() - cpu_before;
  if (state.range(0) != 0) {
    state.counters["report_MB"] = static_cast<double>(fs::file_size(paths.report)) / 1e6;
  }
}

// The report's work alone, on the calling thread as in a run: 4,455,100
// triple records (random values, so that the extremes keep changing early),
// 300 columns' Lorenz curves of 10,000 rows, then the page.
void ReportWork300x10000(benchmark::State& state) {
  const std::vector<double> cells = counts_matrix(20261212);
  std::vector<infodiv::TripleValues> block(4096);
  std::mt19937_64 rng(7);
  std::normal_distribution<double> spread(11.06, 0.01);
  std::vector<double> interaction(1 << 16);
  for (double& x : interaction) x = spread(rng);
  std::size_t drawn = 0;
  for (auto _ : state) {
    infodiv::ReportAggregates report(kColumns);
    report.triple_phase_run = report.column_phase_run = true;
    std::size_t filled = 0;
    for (std::size_t i = 0; i < kColumns; ++i) {
      for (std::size_t j = i + 1; j < kColumns; ++j) {
        for (std::size_t k = j + 1; k < kColumns; ++k) {
          infodiv::TripleValues& v = block[filled++];
          v.i = i;
          v.j = j;
          v.k = k;
          v.interaction = interaction[drawn++ % interaction.size()];
          v.entropy.ij = v.entropy.ik = v.entropy.jk = 13.5;
          if (filled == block.size()) {
            for (const auto& record : block) report.add_triple(record);
            filled = 0;
          }
        }
      }
    }
    for (std::size_t r = 0; r < filled; ++r) report.add_triple(block[r]);
    infodiv::ColumnValues values;
    for (std::size_t c = 0; c < kColumns; ++c) report.add_column(values, cells.data() + c * kRows, kRows);
    infodiv::ReportRun run;
    run.rows = kRows;
    run.columns = kColumns;
    const std::string page = infodiv::report_page(report, run);
    benchmark::DoNotOptimize(page.data());
    state.counters["page_MB"] = static_cast<double>(page.size()) / 1e6;
  }
}

}  // namespace

BENCHMARK(Run300x10000)->ArgsProduct({{0, 1}, {1, 2}})->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(ReportWork300x10000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
