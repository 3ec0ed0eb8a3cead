// End-to-end runs of the command line with --bootstrap: the files it adds,
// the files it leaves as they are, its stops and its reproducibility.
#include <gtest/gtest.h>

#include <signal.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/child_process.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;
using namespace infodiv::testing;

namespace {

// A named table of counts: five columns, eight rows, zeros in places, so
// that some replicates leave a column with one positive row (a mean over no
// pair: an undefined replicate).
constexpr std::string_view kCounts =
    ",soil,peat,sand,clay,loam\n"
    "r1,12,0,3,40,1\n"
    "r2,5,7,0,22,0\n"
    "r3,0,1,9,13,2\n"
    "r4,30,2,1,0,0\n"
    "r5,2,0,0,8,0\n"
    "r6,9,15,4,3,0\n"
    "r7,1,0,6,19,0\n"
    "r8,4,3,2,7,0\n";

class BootstrapRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/infodiv-bootstrap-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path input() const { return dir_ / "counts.csv"; }
  void write_input(std::string_view text) const { std::ofstream(input(), std::ios::binary) << text; }

  std::vector<std::string> command(const fs::path& out, const std::vector<std::string>& extra) const {
    std::vector<std::string> argv{INFODIV_CLI, input().string(), "--header", "--row-names", "--out-dir",
                                  out.string(), "-q"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
  }

  // Runs into a fresh folder `name` and returns it.
  fs::path run_ok(const std::string& name, const std::vector<std::string>& extra) const {
    const fs::path out = dir_ / name;
    fs::create_directories(out);
    const ChildEnding ending = run_child(command(out, extra));
    EXPECT_EQ(ending.exit_status, 0) << ending.err;
    return out;
  }

  fs::path dir_;
};

std::map<std::string, std::string> files_in(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = slurp(entry.path()).value();
  }
  return files;
}

// Without --bootstrap, and with it in every combination of its options, the
// result files keep their bytes; the bootstrap only adds its own files.
TEST_F(BootstrapRunTest, ResultFilesKeepTheirBytes) {
  write_input(kCounts);
  for (const std::vector<std::string>& format : {std::vector<std::string>{}, {"--format", "tsv"}}) {
    SCOPED_TRACE(format.empty() ? "records" : "tsv");
    const std::string tag = format.empty() ? "records" : "tsv";
    const auto plain = files_in(run_ok(tag + "-plain", format));
    EXPECT_EQ(plain.size(), 2u);
    const std::vector<std::vector<std::string>> options = {
        // the options that --bootstrap brings
        {"--bootstrap", "15"},
        {"--bootstrap", "15", "--seed", "12345678901"},
        {"--bootstrap", "15", "--level", "0.8"},
        {"--bootstrap", "15", "--resample", "rows"},
        {"--bootstrap", "15", "--bootstrap-replicates", (dir_ / (tag + "-replicates.csv.gz")).string()},
    };
    int index = 0;
    for (std::vector<std::string> args : options) {
      SCOPED_TRACE(args[args.size() - 1]);
      args.insert(args.end(), format.begin(), format.end());
      const auto with = files_in(run_ok(tag + "-" + std::to_string(index++), args));
      EXPECT_EQ(with.size(), 4u);
      for (const auto& [name, bytes] : plain) EXPECT_EQ(with.at(name), bytes) << name;
      EXPECT_EQ(with.count("columns_ci.tsv") + with.count("triples_ci.tsv"), 2u);
    }
  }
}

TEST_F(BootstrapRunTest, OptionsWithoutBootstrapAreUsageErrors) {
  write_input(kCounts);
  const std::vector<std::vector<std::string>> cases = {
      {"--seed", "3"},
      {"--level", "0.9"},
      {"--resample", "rows"},
      {"--bootstrap-replicates", "r.tsv"},
      {"--bootstrap", "0"},
      {"--bootstrap", "10", "--level", "1"},
      {"--bootstrap", "10", "--level", "x"},
      {"--bootstrap", "10", "--resample", "cells"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const ChildEnding ending = run_child(command(dir_, args));
    EXPECT_EQ(ending.exit_status, 2) << ending.err;
    EXPECT_FALSE(fs::exists(dir_ / "columns_ci.tsv"));
  }
}

// The table's lines as fields split by `separator`, the header dropped.
std::vector<std::vector<std::string>> rows_of(const std::string& text, char separator) {
  std::vector<std::vector<std::string>> rows;
  std::size_t start = text.find('\n') + 1;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    rows.push_back(split(std::string_view(text).substr(start, end - start), separator));
    start = end + 1;
  }
  return rows;
}

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// The stated rule, written out again here: over the defined values sorted,
// h = (B - 1) q, k = floor(h), v_k + (h - k) (v_{k+1} - v_k).
double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const double h = static_cast<double>(v.size() - 1) * q;
  const double k = std::floor(h);
  const auto at = static_cast<std::size_t>(k);
  return at + 1 < v.size() ? v[at] + (h - k) * (v[at + 1] - v[at]) : v[at];
}

// Every interval of columns_ci.tsv follows from the replicates file by the
// stated rule, to the bit; its estimates are the values of columns.tsv.
TEST_F(BootstrapRunTest, ReplicatesFileReproducesTheIntervals) {
  write_input(kCounts);
  for (const std::string resample : {"counts", "rows"}) {
    SCOPED_TRACE(resample);
    const fs::path out = run_ok(resample, {"--format", "tsv", "--bootstrap", "40", "--level", "0.9", "--resample",
                                           resample, "--bootstrap-replicates", (dir_ / "replicates.tsv").string()});
    const double level = 0.9;  // q = (1 - L) / 2 and (1 + L) / 2 in doubles, as docs/bootstrap.md says
    std::map<std::pair<std::string, std::string>, std::vector<double>> replicates;
    std::size_t lines = 0;
    for (const auto& f : rows_of(slurp(dir_ / "replicates.tsv").value(), '\t')) {
      ASSERT_EQ(f.size(), 4u);
      EXPECT_EQ(f[0], std::to_string(lines++ / 65));  // 5 columns x 13 measures per replicate
      if (f[3] != "NaN") replicates[{f[1], f[2]}].push_back(std::strtod(f[3].c_str(), nullptr));
    }
    EXPECT_EQ(lines, 40u * 65);

    const auto columns = rows_of(slurp(out / "columns.tsv").value(), '\t');
    const std::string header = slurp(out / "columns.tsv").value().substr(0, slurp(out / "columns.tsv")->find('\n'));
    const std::vector<std::string> names = split(header, '\t');
    const auto intervals = rows_of(slurp(out / "columns_ci.tsv").value(), '\t');
    ASSERT_EQ(intervals.size(), 65u);
    bool some_undefined = false;
    for (const auto& f : intervals) {
      SCOPED_TRACE(f[0] + " " + f[1]);
      ASSERT_EQ(f.size(), 6u);
      const std::vector<double>& v = replicates[{f[0], f[1]}];
      EXPECT_EQ(f[5], std::to_string(v.size()));
      some_undefined |= v.size() < 40;
      ASSERT_FALSE(v.empty());
      EXPECT_EQ(bits(std::strtod(f[3].c_str(), nullptr)), bits(quantile(v, (1 - level) / 2)));
      EXPECT_EQ(bits(std::strtod(f[4].c_str(), nullptr)), bits(quantile(v, (1 + level) / 2)));
      const auto column = std::find_if(columns.begin(), columns.end(), [&](const auto& row) { return row[0] == f[0]; });
      const auto field = std::find(names.begin(), names.end(), f[1]);
      ASSERT_TRUE(column != columns.end() && field != names.end());
      EXPECT_EQ(f[2], (*column)[static_cast<std::size_t>(field - names.begin())]);
    }
    if (resample == "counts") {
      EXPECT_TRUE(some_undefined);
    }

    const auto triples = rows_of(slurp(out / "triples_ci.tsv").value(), '\t');
    const auto walk = rows_of(slurp(out / "triples.tsv").value(), '\t');
    ASSERT_EQ(triples.size(), walk.size());
    for (std::size_t t = 0; t < triples.size(); ++t) {
      ASSERT_EQ(triples[t].size(), 7u);
      EXPECT_EQ(std::vector(triples[t].begin(), triples[t].begin() + 4), std::vector(walk[t].begin(), walk[t].begin() + 4));
      const double lower = std::stod(triples[t][4]), upper = std::stod(triples[t][5]), share = std::stod(triples[t][6]);
      EXPECT_LE(lower, upper);
      EXPECT_TRUE(share >= 0 && share <= 1);
    }
  }
}

// The same seed gives the same bytes on one thread and on two; another seed
// gives other intervals. The triples written under --top are those whose
// intervals come.
TEST_F(BootstrapRunTest, SameSeedSameBytesForAnyThreadCount) {
  write_input(kCounts);
  for (const std::string resample : {"counts", "rows"}) {
    SCOPED_TRACE(resample);
    auto run = [&](const std::string& name, const std::string& jobs, const std::string& seed) {
      const fs::path out = run_ok(resample + name, {"-j", jobs, "--bootstrap", "30", "--seed", seed, "--top", "4",
                                                    "--resample", resample, "--bootstrap-replicates",
                                                    (dir_ / (resample + name + ".tsv")).string()});
      auto files = files_in(out);
      files["replicates"] = slurp(dir_ / (resample + name + ".tsv")).value();
      return files;
    };
    const auto one = run("j1", "1", "7");
    EXPECT_EQ(one, run("j2", "2", "7"));
    EXPECT_NE(one.at("columns_ci.tsv"), run("seed", "2", "8").at("columns_ci.tsv"));
    EXPECT_EQ(std::count(one.at("triples_ci.tsv").begin(), one.at("triples_ci.tsv").end(), '\n'), 5);
  }
}

TEST_F(BootstrapRunTest, CellThatIsNoCountStopsTheRun) {
  std::string text(kCounts);
  text.replace(text.find(",7,0,22"), 2, ",7.5");
  write_input(text);
  const ChildEnding ending = run_child(command(dir_, {"--bootstrap", "10"}));
  EXPECT_EQ(ending.exit_status, 1);
  EXPECT_EQ(ending.err,
            "infodiv: error: Not a count at row 1 (\"r2\"), column 1 (\"peat\"): 7.5 is not a non-negative integer,"
            " which --resample counts draws; --resample rows takes any numbers\n");
  // Rows draws any numbers.
  EXPECT_EQ(run_child(command(dir_, {"--bootstrap", "10", "--resample", "rows"})).exit_status, 0);
}

// A stop in the middle of the replicates (held there by the test seam, so
// that it comes while replicates remain on any machine): the run says which
// files hold what, and every file holds complete lines only.
TEST_F(BootstrapRunTest, StopNamesTheFilesAndLeavesCompleteLines) {
  write_input(kCounts);
  const fs::path held = dir_ / "held";
  const fs::path replicates = dir_ / "replicates.tsv";
  ChildSetup setup;
  setup.env.push_back("INFODIV_TEST_HOLD=" + held.string());
  setup.env.emplace_back("INFODIV_TEST_HOLD_PHASE=bootstrap");
  // One worker: the hold comes at the first replicate's progress, once it is written.
  ChildProcess child(command(dir_, {"-j", "1", "--format", "tsv", "--bootstrap", "50", "--bootstrap-replicates",
                                    replicates.string()}),
                     setup);
  for (int i = 0; i < 12000 && !fs::exists(held); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(fs::exists(held)) << child.wait().how();
  ASSERT_EQ(::kill(child.pid(), SIGINT), 0);
  const ChildEnding& ending = child.wait();
  EXPECT_EQ(ending.exit_status, 128 + SIGINT) << ending.how();
  EXPECT_EQ(ending.err, "infodiv: The bootstrap stopped after 1 of 50 replicates: columns_ci.tsv, triples_ci.tsv "
                        "hold the intervals written before the stop; " +
                            replicates.string() + " holds replicates 0 to 0\ninfodiv: interrupted\n");
  EXPECT_EQ(slurp(dir_ / "columns_ci.tsv"), "column\tmeasure\testimate\tlower\tupper\tdefined\n");
  const std::string written = slurp(replicates).value();
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1 + 65);
  EXPECT_EQ(written.back(), '\n');
}

}  // namespace
