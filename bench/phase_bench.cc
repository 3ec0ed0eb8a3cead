// Times the two phases of the exact run on generated matrices and prints a
// table: wall time (median of repetitions), peak resident memory of a process
// that runs the phase alone, work rates (the column phase's against its
// single-core limit model), and the speed-up from 1 to 2 threads.
//
//   build-bench/bin/phase_bench [--quick] [--reps N] [--triples COLUMNSxROWS]...
//
// --triples times the triple phase alone at the shapes given (1 and 2
// threads), for comparing builds shape by shape.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diversity/column_diversity.h"
#include "engine/run.h"
#include "tests/reference/reference.h"
#include "core/data_matrix.h"
#include "triples/triple_values.h"
#include "triples/triple_walk.h"

namespace {

using infodiv::DataMatrix;

// Dense non-negative counts, like the abundance tables the tool is used on.
DataMatrix generate(std::size_t columns, std::size_t rows, unsigned seed) {
  std::mt19937_64 random(seed);
  std::vector<double> cells(columns * rows);
  for (double& v : cells) v = static_cast<double>(random() % 100 + 1);
  return DataMatrix(columns, rows, std::move(cells));
}

enum class Phase { Triples, Columns };

double run_phase(const DataMatrix& m, Phase phase, unsigned threads) {
  const auto start = std::chrono::steady_clock::now();
  std::size_t sink = 0;
  if (phase == Phase::Triples) {
    infodiv::TripleSink records;
    records.accept = [&](std::span<const infodiv::TripleValues> block, std::string_view) {
      for (const infodiv::TripleValues& v : block) sink += v.entropy.ijk > 0;
    };
    infodiv::analyze_triples(m, records, {}, threads);
  } else {
    infodiv::analyze_columns(m, m.columns(), [&](const infodiv::ColumnValues& v, std::size_t) { sink += v.pair_count > 0; },
                             {}, threads);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (sink == 0) std::fprintf(stderr, "no records\n");
  return seconds;
}

struct Measurement {
  double seconds;      // wall
  double cpu_seconds;  // user and system, every thread
  long peak_kb;
};

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Generates the matrix and runs the phase in a child process, so that the
// peak resident memory is that of this phase alone.
Measurement measure(std::size_t columns, std::size_t rows, Phase phase, unsigned threads) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, -1, -1};
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    DataMatrix m = generate(columns, rows, 1);
    const double cpu_start = cpu_seconds();
    double times[2];
    times[0] = run_phase(m, phase, threads);
    times[1] = cpu_seconds() - cpu_start;
    if (write(fds[1], times, sizeof times) != sizeof times) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  double times[2] = {-1, -1};
  if (read(fds[0], times, sizeof times) != sizeof times) times[0] = times[1] = -1;
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  return {times[0], times[1], usage.ru_maxrss};
}

// The median of each figure over the repetitions.
Measurement median(std::size_t columns, std::size_t rows, Phase phase, unsigned threads, int reps) {
  std::vector<double> wall, cpu, peak;
  for (int r = 0; r < reps; ++r) {
    const Measurement m = measure(columns, rows, phase, threads);
    wall.push_back(m.seconds);
    cpu.push_back(m.cpu_seconds);
    peak.push_back(static_cast<double>(m.peak_kb));
  }
  auto middle = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  return {middle(wall), middle(cpu), static_cast<long>(middle(peak))};
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  int reps = 5;
  std::vector<std::array<std::size_t, 2>> triple_shapes = {{40, 1000}, {80, 1000}, {20, 20000}};
  bool triples_only = false;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--quick") == 0) quick = true;
    if (std::strcmp(argv[a], "--reps") == 0 && a + 1 < argc) reps = std::atoi(argv[++a]);
    if (std::strcmp(argv[a], "--triples") == 0 && a + 1 < argc) {
      std::size_t columns = 0, rows = 0;
      if (std::sscanf(argv[++a], "%zux%zu", &columns, &rows) != 2 || columns < 3) return 2;
      if (!triples_only) triple_shapes.clear();
      triples_only = true;
      triple_shapes.push_back({columns, rows});
    }
  }

  // Written triples cost 3 * rows pooled terms each: ns/term is the phase's
  // time on one thread per term, wall and CPU (the CPU time leaves out the
  // waits for a core on a shared machine); cpu 2/1 is the CPU time of all
  // threads with 2 threads over that with 1, the work that threading adds.
  std::printf("Triple phase (median of %d)\n", reps);
  std::printf("%8s %6s %10s %10s %9s %10s %10s %8s %8s\n", "columns", "rows", "1 thread s", "2 threads s", "speed-up",
              "ns/term", "cpu ns/term", "cpu 2/1", "peak MB");
  for (auto [columns, rows] : triple_shapes) {
    if (quick && columns > 40) continue;
    Measurement one = median(columns, rows, Phase::Triples, 1, reps);
    Measurement two = median(columns, rows, Phase::Triples, 2, reps);
    const double terms = static_cast<double>(infodiv::triple_count(columns)) * 3.0 * static_cast<double>(rows);
    std::printf("%8zu %6zu %10.3f %10.3f %8.2fx %10.2f %10.2f %8.2f %8.1f\n", columns, rows, one.seconds,
                two.seconds, one.seconds / two.seconds, one.seconds / terms * 1e9, one.cpu_seconds / terms * 1e9,
                two.cpu_seconds / one.cpu_seconds, static_cast<double>(two.peak_kb) / 1024);
  }

  if (triples_only) return 0;

  // The column phase visits every row pair; the model is
  // n * pairs * (0.11 + 0.45) ns + pairs * 1.1 ns on one core.
  std::printf("\nColumn phase (median of %d)\n", reps);
  std::printf("%8s %6s %10s %10s %9s %12s %10s %8s\n", "columns", "rows", "1 thread s", "2 threads s", "speed-up",
              "ns/pair", "model ns", "peak MB");
  const std::size_t column_shapes[][2] = {{10, 2000}, {10, 10000}, {10, 40000}};
  for (auto [columns, rows] : column_shapes) {
    if (quick && rows > 10000) continue;
    const int r = rows > 20000 ? std::max(1, reps / 2) : reps;
    Measurement one = median(columns, rows, Phase::Columns, 1, r);
    Measurement two = median(columns, rows, Phase::Columns, 2, r);
    const double pairs = static_cast<double>(rows) * static_cast<double>(rows - 1) / 2;
    const double model = static_cast<double>(columns) * (0.11 + 0.45) + 1.1;
    std::printf("%8zu %6zu %10.3f %10.3f %8.2fx %12.2f %10.2f %8.1f\n", columns, rows, one.seconds, two.seconds,
                one.seconds / two.seconds, one.seconds / pairs * 1e9, model, static_cast<double>(two.peak_kb) / 1024);
  }
  // Whole runs through files against the literal reference (input re-read at
  // every visit, rows x rows matrices, exchange sort), where it finishes
  // within about a minute.
  std::printf("\nWhole run, engine (2 threads) against the literal reference (single run each)\n");
  std::printf("%8s %6s %10s %12s %9s\n", "columns", "rows", "engine s", "reference s", "ratio");
  const std::size_t whole_shapes[][2] = {{10, 500}, {20, 500}, {20, 1000}};
  char folder[] = "/tmp/infodiv-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const std::string base = folder;
  for (auto [columns, rows] : whole_shapes) {
    if (quick && columns > 10) continue;
    {
      DataMatrix m = generate(columns, rows, 3);
      std::FILE* f = std::fopen((base + "/f3.txt").c_str(), "wb");
      for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) std::fprintf(f, c ? ",%.0f" : "%.0f", m.at(c, r));
        std::fprintf(f, "\r\n");
      }
      std::fclose(f);
    }
    const auto paths = infodiv::paths_in(base + "/f3.txt", base);
    infodiv::RunOptions options;
    options.threads = 2;
    auto start = std::chrono::steady_clock::now();
    infodiv::run_analysis(paths, options);
    const double engine = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    start = std::chrono::steady_clock::now();
    infodiv::reference::run_literal({paths.input, paths.results, paths.results2});
    const double reference = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%8zu %6zu %10.3f %12.3f %8.0fx\n", columns, rows, engine, reference, reference / engine);
  }
  std::remove((base + "/f3.txt").c_str());
  std::remove((base + "/results.txt").c_str());
  std::remove((base + "/results2.txt").c_str());
  rmdir(folder);
  return 0;
}
