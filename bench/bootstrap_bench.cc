// The bootstrap's cost and its coverage.
//
//   bootstrap_bench time [--reps N] [--jobs J ...] [--workload columns|triples]
//     Two runs end to end through run_analysis, each timed without and with
//     --bootstrap (the difference is the bootstrap):
//       columns: 1,000 columns x 250 rows of counts, a given 250 x 250
//         similarity, --only columns, B = 1,000;
//       triples: 300 columns x 2,000 rows of counts, --fast, --top 1000,
//         B = 200, the columns and the 1,000 triples.
//     Prints each run's wall times, their median and the median CPU time of
//     the process (every thread's).
//   bootstrap_bench coverage
//     The coverage of nominal 95 % intervals in three regimes
//     (docs/bootstrap.md): the far-from-uniform population of the coverage
//     test, many categories with few counts, near-uniform proportions.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/scratch_folder.h"
#include "core/similarity_matrix.h"
#include "engine/run.h"
#include "engine/similarity_file.h"
#include "tests/bootstrap_coverage.h"

namespace fs = std::filesystem;
using namespace infodiv;

namespace {

// Counts 0..30 with about a third zero, seeded.
void write_counts(const fs::path& path, std::size_t columns, std::size_t rows, unsigned seed) {
  std::mt19937 random(seed);
  std::ofstream out(path);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns; ++c) {
      if (c > 0) out << ',';
      out << (random() % 3 == 0 ? 0 : random() % 31);
    }
    out << '\n';
  }
}

SimilarityMatrix random_similarity(std::size_t rows, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(0, 1);
  SimilarityMatrix s = zero_similarity(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    s.values[r * rows + r] = 1;
    for (std::size_t t = r + 1; t < rows; ++t) s.values[r * rows + t] = s.values[t * rows + r] = value(random);
  }
  return s;
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Times {
  double wall = 0, cpu = 0;
};

Times times_of(const RunPaths& paths, const RunOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = cpu_seconds();
  run_analysis(paths, options);
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), cpu_seconds() - cpu_start};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int time_runs(int reps, const std::vector<unsigned>& jobs, const std::string& only) {
  const fs::path& dir = bench::scratch_folder("bootstrap_bench");
  write_counts(dir / "wide.csv", 1000, 250, 1);
  write_counts(dir / "long.csv", 300, 2000, 2);
  write_similarity_file(dir / "similarity.tsv", random_similarity(250, 3), {});
  struct Workload {
    const char* name;
    fs::path input;
    std::uint32_t replicates;
  };
  const Workload workloads[] = {{"columns 1000x250, given similarity, B=1000", dir / "wide.csv", 1000},
                                {"triples 300x2000, --fast --top 1000, B=200", dir / "long.csv", 200}};
  for (const Workload& w : workloads) {
    if (!only.empty() && std::string(w.name).rfind(only, 0) != 0) continue;
    for (unsigned j : jobs) {
      for (bool bootstrap : {false, true}) {
        RunPaths paths = paths_in(w.input, dir);
        RunOptions options;
        options.threads = j;
        if (w.replicates == 1000) {
          paths.similarity = dir / "similarity.tsv";
          options.only = Phases::ColumnsOnly;
        } else {
          options.fast = true;
          options.output.top = 1000;
        }
        if (bootstrap) {
          options.bootstrap.replicates = w.replicates;
          paths.bootstrap = {dir / "columns_ci.tsv", dir / "triples_ci.tsv", {}};
        }
        std::vector<double> wall, cpu;
        for (int r = 0; r < reps; ++r) {
          const Times t = times_of(paths, options);
          wall.push_back(t.wall);
          cpu.push_back(t.cpu);
        }
        std::printf("%s, -j %u, %s: wall", w.name, j, bootstrap ? "with --bootstrap" : "without");
        for (double t : wall) std::printf(" %.2f", t);
        std::printf(", median %.2f s; cpu median %.2f s\n", median(wall), median(cpu));
        std::fflush(stdout);
      }
    }
  }
  return 0;
}

int coverage() {
  struct Regime {
    const char* name;
    std::vector<double> weights;
    std::uint64_t sample_size;
  };
  std::vector<double> many(200);
  for (std::size_t r = 0; r < many.size(); ++r) many[r] = static_cast<double>(1 + (r * 37) % 20);
  const Regime regimes[] = {
      {"12 rows, 0.22 ... 0.005, 3,000 counts", {220, 180, 150, 120, 90, 70, 50, 40, 35, 30, 10, 5}, 3000},
      {"200 rows, weights 1 ... 20, 300 counts", many, 300},
      {"12 rows, near-uniform (1/12 +- 2 %), 3,000 counts", {102, 98, 101, 99, 100, 100, 102, 98, 101, 99, 100, 100},
       3000},
  };
  std::printf("| regime | entropy | Gini | Simpson | Rao's Q |\n|---|---|---|---|---|\n");
  for (const Regime& regime : regimes) {
    const testing::Coverage c = testing::bootstrap_coverage(regime.weights, regime.sample_size, 1000, 500, 0.95,
                                                            random_similarity(regime.weights.size(), 12));
    std::printf("| %s | %.1f %% | %.1f %% | %.1f %% | %.1f %% |\n", regime.name, 100 * c.share[0], 100 * c.share[1],
                100 * c.share[2], 100 * c.share[3]);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "coverage") return coverage();
  if (!args.empty() && args[0] == "time") {
    int reps = 3;
    std::vector<unsigned> jobs;
    std::string only;
    for (std::size_t a = 1; a + 1 < args.size(); a += 2) {
      if (args[a] == "--reps") reps = std::atoi(args[a + 1].c_str());
      if (args[a] == "--workload") only = args[a + 1];
      if (args[a] == "--jobs") jobs.push_back(static_cast<unsigned>(std::atoi(args[a + 1].c_str())));
    }
    if (jobs.empty()) jobs = {1, 2};
    return time_runs(reps, jobs, only);
  }
  std::fprintf(stderr, "usage: bootstrap_bench time [--reps N] [--jobs J ...] [--workload columns|triples] | coverage\n");
  return 2;
}
