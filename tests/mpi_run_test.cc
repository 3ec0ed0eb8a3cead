// infodiv-mpi against infodiv: the same result files, byte for byte (the
// bootstrap's too, for the same seed), the same stderr line and exit status,
// on 1, 2 and 3 processes (mpirun --oversubscribe, so that the 2-core machine
// runs them all); and a process killed in the middle of the walk or of the
// bootstrap leaves whole lines.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/child_process.h"
#include "tests/reliability_test_util.h"
#include "tests/test_files.h"

namespace infodiv::testing {
namespace {

namespace fs = std::filesystem;

// -q keeps mpirun's own notes about a process's non-zero exit status off
// stderr, so that stderr is the program's alone; after such a status mpirun
// ends the job's other processes, waiting a second before each SIGKILL
// unless told not to.
std::vector<std::string> mpirun(int processes) {
  return {INFODIV_MPIEXEC, "-q", "--mca", "odls_base_sigkill_timeout", "0", "--oversubscribe", "-np",
          std::to_string(processes), INFODIV_MPI};
}

ChildSetup mpi_setup() {
  ChildSetup setup;
  // mpirun as root needs the first two. The MPI library keeps some
  // allocations until the process ends: the suppressions name its libraries,
  // which only the full unwinder finds in the stacks of a sanitizer build.
  const char* asan = std::getenv("ASAN_OPTIONS");
  setup.env = {"OMPI_ALLOW_RUN_AS_ROOT=1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1",
               "LSAN_OPTIONS=print_suppressions=0:suppressions=" INFODIV_MPI_LSAN_SUPPRESSIONS,
               std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":fast_unwind_on_malloc=0"};
  return setup;
}

// Cells 0..range-1 (every column total > 0 when range > 1), seeded.
std::vector<std::vector<long>> random_cells(std::size_t rows, std::size_t columns, long range, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::vector<long>> cells(rows, std::vector<long>(columns));
  for (auto& row : cells) {
    for (long& x : row) x = std::uniform_int_distribution<long>(0, range - 1)(random);
  }
  return cells;
}

// A random symmetric similarity of `rows` unnamed rows ("0", "1", ...), 1 on
// the diagonal, as a square CSV table.
std::string random_similarity(std::size_t rows, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::vector<int>> s(rows, std::vector<int>(rows, 100));
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t q = r + 1; q < rows; ++q) s[r][q] = s[q][r] = std::uniform_int_distribution<int>(-99, 99)(random);
  }
  std::string text;
  for (std::size_t r = 0; r < rows; ++r) text.append(",").append(std::to_string(r));
  text.push_back('\n');
  for (std::size_t r = 0; r < rows; ++r) {
    text.append(std::to_string(r));
    for (int v : s[r]) text.append(",").append(std::to_string(v / 100.0));
    text.push_back('\n');
  }
  return text;
}

std::string csv(const std::vector<std::vector<long>>& cells) {
  std::string text;
  for (const auto& row : cells) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c != 0) text.push_back(',');
      text.append(std::to_string(row[c]));
    }
    text.push_back('\n');
  }
  return text;
}

// 40 columns whose totals are at most 200, but column 36's is 1000 and column
// 37's -2000: the one zero total of a visit is S_36 + S_36 + S_37 at
// (36, 36, 37), near the end of the walk.
std::string late_triple_stop() {
  auto cells = random_cells(20, 40, 11, 7);
  for (auto& row : cells) row[36] = row[37] = 0;
  cells[0][36] = 1000;
  cells[1][37] = -2000;
  return csv(cells);
}

// Column 25 of 40 sums to -5000, which no pooled total cancels: the walk
// ends, and the column phase stops there.
std::string column_stop() {
  auto cells = random_cells(20, 40, 11, 8);
  for (auto& row : cells) row[25] = 0;
  cells[3][25] = -5000;
  return csv(cells);
}

std::size_t count_fields(const std::string& text) { return split(text.substr(0, text.find('\n')), ',').size(); }

std::string named(const std::string& text) {
  std::string header;
  for (std::size_t c = 0; c < count_fields(text); ++c) {
    if (c != 0) header.push_back(',');
    header.append("taxon ").append(std::to_string(c));
  }
  return header.append("\n").append(text);
}

class MpiRunTest : public ::testing::Test {
 protected:
  inline static const std::string kOut = "<out>";

  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("infodiv_mpi_test_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  struct Outcome {
    ChildEnding ending;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  };

  // Runs `command` plus the arguments into a fresh folder; what it left there.
  // An argument kOut + "/NAME" names the file NAME in that folder.
  Outcome run(std::vector<std::string> command, const std::vector<std::string>& arguments, const std::string& out,
              ChildSetup setup = {}) {
    const fs::path folder = dir_ / out;
    fs::create_directories(folder);
    for (const std::string& argument : arguments) {
      command.push_back(argument.starts_with(kOut + "/") ? (folder / argument.substr(kOut.size() + 1)).string()
                                                          : argument);
    }
    command.insert(command.end(), {"--out-dir", folder.string(), "-q"});
    Outcome o;
    ChildProcess child(command, setup);
    o.ending = child.wait();
    for (const auto& entry : fs::directory_iterator(folder)) {
      o.files.emplace_back(entry.path().filename().string(), slurp(entry.path()).value_or(""));
    }
    std::sort(o.files.begin(), o.files.end());
    return o;
  }

  fs::path dir_;
};

TEST_F(MpiRunTest, EveryProcessCountWritesInfodivsFilesAndStop) {
  std::ifstream example(std::string(INFODIV_EXAMPLES) + "/f3.txt", std::ios::binary);
  const std::string f3((std::istreambuf_iterator<char>(example)), std::istreambuf_iterator<char>());
  const std::string dense = csv(random_cells(30, 40, 20, 1));
  const std::string wide = csv(random_cells(50, 60, 20, 2));
  // Caenis is seen at one site alone, Gammarus at none.
  const std::string similarity = (dir_ / "similarity.csv").string();
  write_file(similarity, random_similarity(30, 5));
  const std::string rare_species =
      "site,Baetis,Hydra,Caenis,Gammarus\ns1,1,2,0,0\ns2,2,1,3,0\ns3,0,4,0,0\ns4,5,1,0,0\n";
  struct Case {
    const char* name;
    std::string input;  // empty: no input file
    std::vector<std::string> options;
  };
  const Case cases[] = {
      // name                     input          options
      {"bundled example", f3, {}},
      {"exact, two threads", dense, {"-j", "2"}},
      {"fast", dense, {"--fast"}},
      {"columns only, exact", csv(random_cells(30, 13, 9, 3)), {"--only", "columns"}},
      {"columns only, fast", csv(random_cells(30, 13, 9, 3)), {"--only", "columns", "--fast"}},
      {"triples only, top", dense, {"--only", "triples", "--top", "9"}},
      {"top above a threshold", dense, {"--top", "25", "--min-abs-interaction", "0.3", "--fast"}},
      {"gzip members", wide, {"--compress", "gzip"}},
      {"tidy tables with names", named(dense), {"--header", "--format", "tsv"}},
      {"late stop in the walk", late_triple_stop(), {}},
      {"late stop in the walk, fast, top", late_triple_stop(), {"--fast", "--top", "4"}},
      {"stop in the column phase", column_stop(), {}},
      {"stop in the column phase, fast", column_stop(), {"--fast"}},
      {"two columns", "1,2\n3,4\n", {}},
      {"no input", "", {}},
      {"undefined measures as NaN", rare_species, {"--header", "--row-names", "--only", "columns", "--format", "tsv",
                                                   "--undefined", "nan"}},
      {"undefined measures as NaN, fast", rare_species, {"--header", "--row-names", "--only", "columns", "--format",
                                                         "csv", "--undefined", "nan", "--fast"}},
      {"an undefined measure's stop", rare_species, {"--header", "--row-names", "--only", "columns"}},
      {"a given similarity", dense, {"--similarity", similarity, "-j", "2"}},
      {"a given similarity, fast, tidy", dense, {"--similarity", similarity, "--fast", "--format", "csv"}},
      {"profiles", f3, {"--profile", "0,0.5,1,2,inf", "-j", "2"}},
      {"profiles, fast, csv, gzip", named(dense), {"--header", "--fast", "--format", "csv", "--compress", "gzip",
                                                   "--profile", "inf,1,3"}},
      {"profiles as NaN", rare_species, {"--header", "--row-names", "--only", "columns", "--format", "tsv",
                                         "--undefined", "nan", "--profile", "0,2"}},
      {"a profile's stop", csv({{1, 5, 1}, {2, -2, 3}, {3, 4, 1}}), {"--only", "columns", "--profile", "2"}},
      {"profiles with a given similarity's negative values", dense, {"--similarity", similarity, "--profile", "2"}},
      {"bootstrap, top", dense, {"--top", "30", "--bootstrap", "31", "--seed", "7", "--bootstrap-replicates",
                                 kOut + "/replicates.tsv"}},
      {"bootstrap of rows, a given similarity", dense, {"--bootstrap", "20", "--resample", "rows", "--similarity",
                                                        similarity, "-j", "2", "--bootstrap-replicates",
                                                        kOut + "/replicates.csv.gz"}},
      {"bootstrap above a threshold, fast", f3, {"--fast", "--min-abs-interaction", "1.7", "--bootstrap", "40",
                                                  "--seed", "12345678901"}},
      {"bootstrap of the walk alone, csv, gzip", wide, {"--only", "triples", "--top", "50", "--format", "csv",
                                                        "--compress", "gzip", "--bootstrap", "9",
                                                        "--bootstrap-replicates", kOut + "/replicates.tsv"}},
      {"bootstrap of the columns alone, rows, tidy", named(dense), {"--header", "--only", "columns", "--format",
                                                                    "tsv", "--bootstrap", "25", "--resample", "rows",
                                                                    "--level", "0.8"}},
      {"bootstrap of fewer replicates than processes", f3, {"--bootstrap", "2", "--bootstrap-replicates",
                                                             kOut + "/replicates.tsv"}},
      {"bootstrap of a cell that is no count", csv({{1, 2, 3}, {4, 5, 6}}) + "7,8.5,9\n", {"--bootstrap", "5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = dir_ / "input.csv";
    fs::remove(input);
    if (!c.input.empty()) write_file(input, c.input);
    std::vector<std::string> arguments = {input.string()};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const Outcome expected = run({INFODIV_CLI}, arguments, "infodiv");
    ASSERT_TRUE(expected.ending.exited()) << expected.ending.how();
    if (std::string_view(c.name).ends_with("no count")) {
      EXPECT_TRUE(expected.ending.err.starts_with("infodiv: error: Not a count at row 2, column 1: 8.5"))
          << expected.ending.err;
    }
    for (int processes : {1, 2, 3}) {
      SCOPED_TRACE(std::to_string(processes) + " processes");
      const Outcome o = run(mpirun(processes), arguments, "mpi" + std::to_string(processes), mpi_setup());
      EXPECT_EQ(o.ending.exit_status, expected.ending.exit_status) << o.ending.how();
      EXPECT_EQ(o.ending.err, expected.ending.err);
      ASSERT_EQ(o.files.size(), expected.files.size());
      for (std::size_t f = 0; f < o.files.size(); ++f) {
        EXPECT_EQ(o.files[f].first, expected.files[f].first);
        EXPECT_TRUE(o.files[f].second == expected.files[f].second) << o.files[f].first << " differs";
      }
    }
  }
}

// The job's process 0 holds after its first write of records until a stop
// signal arrives (INFODIV_TEST_HOLD, cli/signals.h), so that the tests below
// catch it in the middle of its file however fast the machine is.
fs::path hold_marker(const fs::path& folder) { return folder.parent_path() / (folder.filename().string() + ".held"); }

ChildSetup held_setup(const fs::path& folder) {
  ChildSetup setup = mpi_setup();
  setup.env.push_back("INFODIV_TEST_HOLD=" + hold_marker(folder).string());
  return setup;
}

// False when the job ended, or did not reach its hold within a minute.
bool wait_until_held(const fs::path& folder) {
  for (int i = 0; i < 12000 && !fs::exists(hold_marker(folder)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return fs::exists(hold_marker(folder));
}

// The processes of a job, by their rank (OMPI_COMM_WORLD_RANK in their
// environment): mpirun starts them on this machine as its children.
std::vector<std::pair<int, pid_t>> job_processes(pid_t mpirun_pid) {
  std::vector<std::pair<int, pid_t>> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = slurp(entry.path() / "stat").value_or("");
    const std::size_t after_name = stat.rfind(')');
    if (after_name == std::string::npos) continue;
    std::istringstream fields(stat.substr(after_name + 2));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    if (parent != mpirun_pid) continue;
    const std::string environment = slurp(entry.path() / "environ").value_or("");
    const std::size_t at = environment.find("OMPI_COMM_WORLD_RANK=");
    if (at == std::string::npos) continue;
    found.emplace_back(std::stoi(environment.substr(at + 21)), static_cast<pid_t>(std::stol(name)));
  }
  std::sort(found.begin(), found.end());
  return found;
}

// A process killed while the walk writes: mpirun ends the job with its own
// status, and the triple file holds whole records, the first ones of
// infodiv's file.
TEST_F(MpiRunTest, AKilledProcessLeavesWholeLines) {
  const fs::path input = dir_ / "input.csv";
  write_file(input, csv(random_cells(1000, 120, 50, 4)));
  const Outcome expected = run({INFODIV_CLI}, {input.string(), "--only", "triples"}, "infodiv");
  const std::string& all = expected.files.at(0).second;
  // Another process than the writing one: mpirun then stops process 0 with
  // SIGTERM, after its default wait, and process 0 ends between records. (A
  // SIGKILL of process 0 itself can cut its last write short at a page of the
  // file, as it can any program's; that no program can prevent.)
  for (int victim : {1, 2}) {
    SCOPED_TRACE("process " + std::to_string(victim) + " killed");
    const fs::path folder = dir_ / ("killed" + std::to_string(victim));
    fs::create_directories(folder);
    std::vector<std::string> command{INFODIV_MPIEXEC, "-q", "--oversubscribe", "-np", "3", INFODIV_MPI};
    command.insert(command.end(), {input.string(), "--only", "triples", "-j", "1", "--out-dir", folder.string()});
    ChildProcess job(command, held_setup(folder));
    ASSERT_TRUE(wait_until_held(folder)) << job.wait().how();
    const fs::path results = folder / "results.txt";
    std::vector<std::pair<int, pid_t>> processes;
    for (int i = 0; i < 200 && processes.size() < 3; ++i) {
      processes = job_processes(job.pid());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(processes.size(), 3u);
    ASSERT_EQ(::kill(processes[static_cast<std::size_t>(victim)].second, SIGKILL), 0);
    const ChildEnding& ending = job.wait();
    EXPECT_TRUE(ending.exited() && ending.exit_status != 0) << ending.how();
    const std::string written = slurp(results).value_or("");
    EXPECT_LT(written.size(), all.size());
    EXPECT_EQ(malformed_records(written, kTripleFields, kTripleDecimalFields), "");
    EXPECT_TRUE(all.compare(0, written.size(), written) == 0) << "not the first records of infodiv's file";
  }
}

// SIGTERM to mpirun reaches every process: the run stops at a record
// boundary as infodiv's does and says so; mpirun exits with its own status.
TEST_F(MpiRunTest, SigtermThroughMpirunStopsBetweenRecords) {
  const fs::path input = dir_ / "input.csv";
  write_file(input, csv(random_cells(1000, 120, 50, 4)));
  const Outcome expected = run({INFODIV_CLI}, {input.string(), "--only", "triples"}, "infodiv");
  const std::string& all = expected.files.at(0).second;
  const fs::path folder = dir_ / "stopped";
  fs::create_directories(folder);
  // mpirun's default wait before a SIGKILL gives the processes their second.
  ChildProcess job({INFODIV_MPIEXEC, "-q", "--oversubscribe", "-np", "3", INFODIV_MPI, input.string(), "--only",
                    "triples", "-j", "1", "--out-dir", folder.string()},
                   held_setup(folder));
  ASSERT_TRUE(wait_until_held(folder)) << job.wait().how();
  const fs::path results = folder / "results.txt";
  ASSERT_EQ(::kill(job.pid(), SIGTERM), 0);
  const ChildEnding& ending = job.wait();
  EXPECT_TRUE(ending.exited() && ending.exit_status != 0) << ending.how();
  // mpirun's event library may add warnings of its own as the job ends.
  EXPECT_TRUE(ending.err.starts_with("infodiv: interrupted\n")) << ending.err;
  EXPECT_EQ(ending.err.find("infodiv", 1), std::string::npos) << ending.err;
  const std::string written = slurp(results).value_or("");
  EXPECT_LT(written.size(), all.size());
  EXPECT_EQ(malformed_records(written, kTripleFields, kTripleDecimalFields), "");
  EXPECT_TRUE(all.compare(0, written.size(), written) == 0) << "not the first records of infodiv's file";
}

// A stop in the middle of the bootstrap, while process 0 holds after its
// first replicate (INFODIV_TEST_HOLD_PHASE): SIGTERM to mpirun stops it as it
// stops infodiv, with the notice that names what the files hold; a process
// killed there makes mpirun end the job. Either way the replicates file holds
// whole lines, the first of infodiv's file (4,000 columns: one replicate's
// lines fill more than a buffer of the file, so that they are out before the
// kill), and the interval file no interval.
TEST_F(MpiRunTest, StopsInTheBootstrapLeaveWholeLines) {
  const fs::path input = dir_ / "input.csv";
  write_file(input, csv(random_cells(40, 4000, 20, 6)));
  const std::vector<std::string> options = {"--only", "columns", "--bootstrap", "6", "--seed", "5",
                                            "-j",     "1",       "--format",    "tsv"};
  std::vector<std::string> arguments = {input.string(), "--bootstrap-replicates", kOut + "/replicates.tsv"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  const Outcome expected = run({INFODIV_CLI}, arguments, "infodiv");
  std::string all;
  for (const auto& [name, bytes] : expected.files) {
    if (name == "replicates.tsv") all = bytes;
  }
  ASSERT_FALSE(all.empty());
  struct Case {
    const char* name;
    int victim;  // the process killed, or 0: SIGTERM to mpirun
  };
  for (const Case& c : {Case{"SIGTERM to mpirun", 0}, Case{"process 1 killed", 1}, Case{"process 2 killed", 2}}) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir_ / ("stopped" + std::to_string(c.victim));
    fs::create_directories(folder);
    const fs::path replicates = folder / "replicates.tsv";
    std::vector<std::string> command{INFODIV_MPIEXEC, "-q", "--oversubscribe", "-np", "3", INFODIV_MPI,
                                     input.string(), "--bootstrap-replicates", replicates.string(),
                                     "--out-dir", folder.string()};
    command.insert(command.end(), options.begin(), options.end());
    ChildSetup setup = held_setup(folder);
    setup.env.emplace_back("INFODIV_TEST_HOLD_PHASE=bootstrap");
    ChildProcess job(command, setup);
    ASSERT_TRUE(wait_until_held(folder)) << job.wait().how();
    if (c.victim == 0) {
      ASSERT_EQ(::kill(job.pid(), SIGTERM), 0);
    } else {
      std::vector<std::pair<int, pid_t>> processes;
      for (int i = 0; i < 200 && processes.size() < 3; ++i) {
        processes = job_processes(job.pid());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ASSERT_EQ(processes.size(), 3u);
      ASSERT_EQ(::kill(processes[static_cast<std::size_t>(c.victim)].second, SIGKILL), 0);
    }
    const ChildEnding& ending = job.wait();
    EXPECT_TRUE(ending.exited() && ending.exit_status != 0) << ending.how();
    if (c.victim == 0) {
      EXPECT_TRUE(ending.err.starts_with("infodiv: The bootstrap stopped after 1 of 6 replicates: columns_ci.tsv "
                                         "hold the intervals written before the stop; " +
                                         replicates.string() + " holds replicates 0 to 0\ninfodiv: interrupted\n"))
          << ending.err;
    }
    const std::string written = slurp(replicates).value_or("");
    EXPECT_LT(written.size(), all.size());
    ASSERT_GT(std::count(written.begin(), written.end(), '\n'), 1);
    EXPECT_EQ(written.back(), '\n');
    EXPECT_TRUE(all.compare(0, written.size(), written) == 0) << "not the first lines of infodiv's file";
    const std::string header = "column\tmeasure\testimate\tlower\tupper\tdefined\n";
    EXPECT_TRUE(header.starts_with(slurp(folder / "columns_ci.tsv").value_or(""))) << "an interval before the stop";
  }
}

}  // namespace
}  // namespace infodiv::testing
