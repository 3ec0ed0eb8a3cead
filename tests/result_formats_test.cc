// The output options end to end: tidy tables against the record files in
// every mode, compressed files against uncompressed ones (also cut back by a
// failed write), --top and --min-abs-interaction, the notice before a very
// large triple file, a table too wide for memory, and the tidy tables as
// pandas reads them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/run_error.h"
#include "engine/analysis.h"
#include "engine/output.h"
#include "engine/run.h"
#include "input/plain_reader.h"
#include "input/decode.h"
#include "platform/platform.h"
#include "tests/child_process.h"
#include "tests/reliability_test_util.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;
using namespace infodiv;
using namespace infodiv::testing;

namespace {



std::vector<std::string> lines_of(std::string_view text, std::string_view end) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t stop = text.find(end, start);
    if (stop == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, stop - start));
    start = stop + end.size();
  }
  return lines;
}

double number(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
  return value;
}

// The records of a record file and the rows of a tidy table of the same run
// hold the same values: the tidy table's fields are the record's, the
// column file's without its repeated mean disparity, keyed by index here.
void expect_tidy_holds_the_records(const std::string& tidy, const std::string& records, char separator,
                                   bool triples) {
  ASSERT_EQ(tidy.find('\r'), std::string::npos);
  ASSERT_TRUE(tidy.ends_with('\n'));
  const std::vector<std::string> rows = lines_of(tidy, "\n");
  const std::vector<std::string> record_lines = lines_of(records, "\r\n");
  ASSERT_EQ(rows.size(), record_lines.size() + 1);  // the header
  EXPECT_EQ(split(rows[0], separator).size(), triples ? 11u : 14u);
  for (std::size_t r = 0; r < record_lines.size(); ++r) {
    const std::vector<std::string> row = split(rows[r + 1], separator);
    const std::vector<std::string> record = split(record_lines[r], ',');
    if (triples) {
      ASSERT_EQ(row.size(), 11u);
      for (std::size_t f = 0; f < 3; ++f) EXPECT_EQ(row[f], record[f]);
      for (std::size_t f = 3; f < 11; ++f) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(number(row[f])), std::bit_cast<std::uint64_t>(number(record[f])))
            << "line " << r + 2 << " field " << f + 1;
      }
    } else {
      ASSERT_EQ(row.size(), 14u);
      EXPECT_EQ(row[0], std::to_string(r));
      for (std::size_t f = 1; f < 14; ++f) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(number(row[f])), std::bit_cast<std::uint64_t>(number(record[f - 1])))
            << "line " << r + 2 << " field " << f + 1;
      }
    }
  }
}

class ResultFormatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/infodiv-formats-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override {
    result_file_faults = {};
    fs::remove_all(dir_);
  }

  fs::path input() const { return dir_ / "f3.txt"; }
  fs::path file(std::string_view name) const { return dir_ / name; }

  ChildEnding run(std::vector<std::string> args) {
    std::vector<std::string> command{INFODIV_CLI, input().string(), "--out-dir", dir_.string(), "-q"};
    command.insert(command.end(), args.begin(), args.end());
    return run_child(command);
  }
  // Runs with `args` in a folder of its own and returns its files' bytes.
  std::pair<std::optional<std::string>, std::optional<std::string>> files_of(std::vector<std::string> args,
                                                                             const char* triples, const char* columns) {
    fs::remove(file(triples));
    fs::remove(file(columns));
    const ChildEnding ending = run(std::move(args));
    EXPECT_EQ(ending.exit_status, 0) << ending.err;
    return {slurp(file(triples)), slurp(file(columns))};
  }

  fs::path dir_;
};

// Every format in both modes, with and without --only: the tidy tables hold
// the record files' values, and --only writes its own file alone.
TEST_F(ResultFormatsTest, TidyTablesHoldTheRecordValuesInEveryMode) {
  write_file(input(), slurp(INFODIV_EXAMPLES "/f3.txt").value());
  for (const char* mode : {"exact", "fast"}) {
    std::vector<std::string> base;
    if (std::string_view(mode) == "fast") base.push_back("--fast");
    const auto [records, records2] = files_of(base, "results.txt", "results2.txt");
    ASSERT_TRUE(records && records2);
    for (const char* format : {"tsv", "csv"}) {
      const char separator = std::string_view(format) == "tsv" ? '\t' : ',';
      const std::string triples = std::string("triples.") + format, columns = std::string("columns.") + format;
      for (const char* only : {"", "triples", "columns"}) {
        SCOPED_TRACE(std::string(mode) + " " + format + " --only " + only);
        std::vector<std::string> args = base;
        args.insert(args.end(), {"--format", format});
        if (*only != '\0') args.insert(args.end(), {"--only", only});
        const auto [tidy, tidy2] = files_of(args, triples.c_str(), columns.c_str());
        EXPECT_EQ(tidy.has_value(), std::string_view(only) != "columns");
        EXPECT_EQ(tidy2.has_value(), std::string_view(only) != "triples");
        if (tidy) expect_tidy_holds_the_records(*tidy, *records, separator, true);
        if (tidy2) expect_tidy_holds_the_records(*tidy2, *records2, separator, false);
      }
    }
  }
}

// Several members per file (a few MB of text, flushed per MiB), each format,
// both compressions, with the options that change what is written.
TEST_F(ResultFormatsTest, CompressedFilesDecompressToTheUncompressedOnes) {
  write_file(input(), random_matrix(45, 12, 5, "\n"));
  struct Case {
    std::vector<std::string> args;
    const char *triples, *columns;
  };
  const Case cases[] = {
      {{}, "results.txt", "results2.txt"},
      {{"--format", "tsv", "--fast"}, "triples.tsv", "columns.tsv"},
      {{"--format", "csv", "--top", "500"}, "triples.csv", "columns.csv"},
      {{"--min-abs-interaction", "0.01", "--only", "triples"}, "results.txt", "results2.txt"},
  };
  for (const Case& c : cases) {
    const auto [plain, plain2] = files_of(c.args, c.triples, c.columns);
    for (const char* compression : {"gzip", "zstd"}) {
      SCOPED_TRACE(std::string(c.triples) + " " + ::testing::PrintToString(c.args) + " " + compression);
      const std::string suffix = std::string_view(compression) == "gzip" ? ".gz" : ".zst";
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"--compress", compression});
      const auto [packed, packed2] = files_of(args, (c.triples + suffix).c_str(), (c.columns + suffix).c_str());
      ASSERT_EQ(packed.has_value(), plain.has_value());
      ASSERT_EQ(packed2.has_value(), plain2.has_value());
      if (plain) {
        EXPECT_LT(packed->size(), plain->size());
        EXPECT_EQ(decode_input(*packed, kNoByteLimit, "packed"), *plain);
      }
      if (plain2) {
        EXPECT_EQ(decode_input(*packed2, kNoByteLimit, "packed"), *plain2);
      }
    }
  }
}

// The seam fails the triple file's writes: its first member is written
// whole, the second cut short and then refused. What is left is the first
// member, which decompresses to complete lines: the start of the full file.
TEST_F(ResultFormatsTest, FailedWriteLeavesTheLastCompleteMember) {
  write_file(input(), random_matrix(56, 12, 9, "\n"));
  for (const Compression compression : {Compression::Gzip, Compression::Zstd}) {
    for (const OutputFormat format : {OutputFormat::Records, OutputFormat::Tsv}) {
      RunOptions options;
      options.output.format = format;
      const RunPaths plain_paths = output_paths_in(input(), dir_, options.output);
      run_analysis(plain_paths, options);
      const std::string full = slurp(plain_paths.results).value();
      ASSERT_GT(full.size(), std::size_t{3} << 20) << "three members at least";

      options.output.compression = compression;
      const RunPaths paths = output_paths_in(input(), dir_, options.output);
      SCOPED_TRACE(paths.results.filename().string());
      std::size_t writes = 0, first_member = 0;
      result_file_faults.write = [&](std::size_t& bytes) -> std::optional<ErrorKind> {
        ++writes;
        if (writes == 1) first_member = bytes;
        if (writes == 2) bytes /= 2;
        return writes == 3 ? std::optional(ErrorKind::DiskFull) : std::nullopt;
      };
      std::optional<RunError> error;
      try {
        run_analysis(paths, options);
      } catch (const RunError& e) {
        error = e;
      }
      result_file_faults = {};
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(std::string(error->what()), "Disk full at " + paths.results.string());
      const std::string left = slurp(paths.results).value();
      EXPECT_EQ(left.size(), first_member);
      const std::string text = decode_input(left, kNoByteLimit, "left");
      EXPECT_GT(text.size(), 0u);
      EXPECT_EQ(text, complete_prefix(full, text.size()));
    }
  }
}

// The record lines of `text` (CR LF) with |interaction information|, the
// fourth field, at least `threshold`; or under `top` the `top` strongest,
// the earlier of equal strength, in their order.
std::string kept_lines(const std::string& text, std::optional<double> threshold, std::size_t top) {
  std::vector<std::string> lines = lines_of(text, "\r\n");
  std::vector<std::size_t> order;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    if (!threshold || std::fabs(number(split(lines[l], ',')[3])) >= *threshold) order.push_back(l);
  }
  if (top > 0) {
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return std::fabs(number(split(lines[a], ',')[3])) > std::fabs(number(split(lines[b], ',')[3]));
    });
    order.resize(std::min(order.size(), top));
    std::sort(order.begin(), order.end());
  }
  std::string kept;
  for (std::size_t l : order) kept += lines[l] + "\r\n";
  return kept;
}

TEST_F(ResultFormatsTest, TopAndThresholdKeepTheirTriplesAndNoColumnChanges) {
  write_file(input(), random_matrix(12, 8, 3, "\n"));
  for (const char* mode : {"", "--fast"}) {
    std::vector<std::string> base;
    if (*mode != '\0') base.push_back(mode);
    const auto [all, all2] = files_of(base, "results.txt", "results2.txt");
    struct Case {
      std::vector<std::string> args;
      std::optional<double> threshold;
      std::size_t top;
    };
    const Case cases[] = {
        {{"--top", "7"}, std::nullopt, 7},
        {{"--top", "100000"}, std::nullopt, 100000},
        {{"--min-abs-interaction", "0.2"}, 0.2, 0},
        {{"--min-abs-interaction", "0.2", "--top", "3"}, 0.2, 3},
        {{"--top", "7", "--only", "triples"}, std::nullopt, 7},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(mode) + " " + ::testing::PrintToString(c.args));
      std::vector<std::string> args = base;
      args.insert(args.end(), c.args.begin(), c.args.end());
      const auto [kept, kept2] = files_of(args, "results.txt", "results2.txt");
      const std::string expected = kept_lines(*all, c.threshold, c.top);
      EXPECT_EQ(kept, expected);
      EXPECT_GT(line_count(kept), 0u);
      if (c.args.back() != "triples") {
        EXPECT_EQ(kept2, all2);
      }
      // The tidy table keeps the same triples.
      args.insert(args.end(), {"--format", "tsv"});
      const auto [tidy, tidy2] = files_of(args, "triples.tsv", "columns.tsv");
      expect_tidy_holds_the_records(tidy.value(), expected, '\t', true);
    }
  }
}

// A walk that stops at (1, 1, 8) after 28 records, and one interrupted: under
// --top, the strongest of the triples before the stop are written.
TEST_F(ResultFormatsTest, TopUnderAStopWritesTheStrongestBeforeIt) {
  // Columns (1, 2), column 1 (1, 0), column 8 (-1, -1): S_1 + S_1 + S_8 = 0.
  write_file(input(), "1,1,1,1,1,1,1,1,-1\n2,0,2,2,2,2,2,2,-1\n");
  for (const char* mode : {"", "--fast"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> base;
    if (*mode != '\0') base.push_back(mode);
    ChildEnding all = run(base);
    EXPECT_EQ(all.err, "infodiv: error: Division by zero at triple (1, 1, 8)\n");
    const std::string records = slurp(file("results.txt")).value();
    EXPECT_EQ(line_count(records), 28u);
    base.insert(base.end(), {"--top", "5"});
    const ChildEnding top = run(base);
    EXPECT_EQ(top.err, all.err);
    EXPECT_EQ(slurp(file("results.txt")), kept_lines(records, std::nullopt, 5));
  }

  // An interruption once 300 triples have been accepted: the walk stops at
  // its next poll, before the next unit.
  write_file(input(), random_matrix(20, 6, 13, "\n"));
  RunOptions options;
  options.threads = 2;
  options.only = Phases::TriplesOnly;
  run_analysis(paths_in(input(), dir_), options);
  const std::string records = slurp(file("results.txt")).value();
  std::atomic<bool> interrupted{false};
  std::uint64_t accepted = 0;
  options.output.top = 10;
  options.control.interrupted = &interrupted;
  options.control.progress = [&](std::string_view phase, std::uint64_t done, std::uint64_t) {
    if (phase != "triples" || interrupted) return;
    accepted = done;
    if (done >= 300) interrupted = true;
  };
  try {
    run_analysis(paths_in(input(), dir_), options);
    ADD_FAILURE() << "not interrupted";
  } catch (const RunError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Interrupted);
  }
  ASSERT_GE(accepted, 300u);
  ASSERT_LT(accepted, 1140u);
  const std::vector<std::string> lines = lines_of(records, "\r\n");
  std::string before;
  for (std::size_t l = 0; l < accepted; ++l) before += lines[l] + "\r\n";
  EXPECT_EQ(slurp(file("results.txt")), kept_lines(before, std::nullopt, 10));
}

// 845 columns write 100,201,790 records: one notice, then the run goes on
// (and stops at once on its zero column); under --top no notice.
TEST_F(ResultFormatsTest, VeryLargeTripleFileGetsOneNoticeFirst) {
  std::string line;
  for (int c = 0; c < 845; ++c) line += c == 0 ? "1" : c == 844 ? ",0" : ",1";
  write_file(input(), line + "\n" + line + "\n");
  const std::string stop = "infodiv: error: Division by zero at triple (0, 0, 844)\n";
  EXPECT_EQ(run({}).err, "infodiv: results.txt: 100201790 triple records, about 16 GB. --top K writes only the K "
                         "strongest; a table whose lines are its columns (taxa as lines) turns with --transpose\n" +
                             stop);
  EXPECT_EQ(run({"--top", "10"}).err, stop);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// `command` run in 1 GB of address space, so that a table too large for
// memory fails its allocation on any machine.
std::vector<std::string> in_1_gb_of_address_space(std::vector<std::string> command) {
  command.insert(command.begin(), {"/bin/sh", "-c", "ulimit -v 1000000 && exec \"$@\"", "sh"});
  return command;
}

// The pair tables of 20,000 columns need 3.6 GB (exact) or 3.2 GB (fast):
// in 1 GB of address space the run stops with that, before any visit.
TEST_F(ResultFormatsTest, TableTooWideForMemoryNamesWhatItNeeds) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
  std::string line;
  for (int c = 0; c < 20000; ++c) line += c == 0 ? "1" : ",1";
  write_file(input(), line + "\n" + line + "\n" + line + "\n");
  for (const char* mode : {"", "--fast"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> command = in_1_gb_of_address_space(
        {INFODIV_CLI, input().string(), "--out-dir", dir_.string(), "-q", "-j", "1", "--top", "1"});
    if (*mode != '\0') command.push_back(mode);
    const ChildEnding ending = run_child(command);
    EXPECT_EQ(ending.exit_status, 1) << ending.how();
    EXPECT_EQ(ending.err, std::string("infodiv: error: Table too wide at 20000 columns (the triple walk's pair tables "
                                      "need ") +
                              (*mode == '\0' ? "3.6" : "3.2") + " GB)\n");
    EXPECT_EQ(slurp(file("results.txt")), "");
  }
}

// The rows' similarity is held square: too many rows for memory stop the run
// before its phases, naming what it would need.
TEST_F(ResultFormatsTest, SimilarityTooLargeForMemoryNamesWhatItNeeds) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
  std::string text;
  for (int r = 0; r < 20000; ++r) text += "1,2,3\n";
  write_file(input(), text);
  const ChildEnding ending = run_child(in_1_gb_of_address_space({INFODIV_CLI, input().string(), "--out-dir",
                                                                  dir_.string(), "-q", "-j", "1", "--write-similarity",
                                                                  file("s.tsv").string()}));
  EXPECT_EQ(ending.exit_status, 1) << ending.how();
  EXPECT_EQ(ending.err, "infodiv: error: Out of memory at the rows' similarity of 20000 rows (it needs 3.2 GB)\n");
  EXPECT_EQ(slurp(file("results.txt")), "");
}

// The bundled example with names that trip readers up, written as the run
// writes the tidy tables.
std::vector<std::string> hard_names() {
  return {"Baetis", "NA", "007", "Gammarus, juv.", "say \"hi\"", "", "K\xC3\xB6rper", " spaced "};
}

void write_tidy_tables(const fs::path& dir, OutputFormat format, const std::vector<std::string>& names) {
  const std::string text = slurp(INFODIV_EXAMPLES "/f3.txt").value();
  const DataMatrix matrix = load_data_matrix(text, *plain_columns(text), "f3.txt");
  OutputOptions output;
  output.format = format;
  const RunPaths paths = output_paths_in("f3.txt", dir, output);
  ResultFile triples = open_triple_file(paths.results, output);
  TripleOutput triple_output(triples, output, names, matrix.columns());
  analyze_triple_phase(matrix, {}, triple_output.sink());
  triples.close();
  ResultFile columns = open_column_file(paths.results2, output);
  analyze_column_phase(matrix, matrix.columns(), {}, column_output(columns, output, names, matrix.columns()));
  columns.close();
}

// The README's block of `language`, the first after `after`.
std::string readme_block(std::string_view language, std::string_view after) {
  const std::string readme = slurp(INFODIV_SOURCE "/README.md").value();
  const std::size_t from = readme.find(after);
  EXPECT_NE(from, std::string::npos) << after;
  const std::string fence = "```" + std::string(language) + "\n";
  const std::size_t begin = readme.find(fence, from);
  if (begin == std::string::npos) return "";
  const std::size_t end = readme.find("```", begin + fence.size());
  return readme.substr(begin + fence.size(), end - (begin + fence.size()));
}

// The README shows the first lines of both tables of the named example.
TEST_F(ResultFormatsTest, ReadmeShowsTheTidyTablesOfTheNamedExample) {
  const std::string named = slurp(INFODIV_EXAMPLES "/f3-named.csv").value();
  std::vector<std::string> names = split(named.substr(0, named.find('\n')), ',');
  names.erase(names.begin());
  write_tidy_tables(dir_, OutputFormat::Tsv, names);
  const auto first_lines = [](const std::string& text) {
    return text.substr(0, text.find('\n', text.find('\n') + 1) + 1);
  };
  const std::string readme = slurp(INFODIV_SOURCE "/README.md").value();
  EXPECT_NE(readme.find("```\n" + first_lines(slurp(dir_ / "triples.tsv").value()) + "```\n"), std::string::npos);
  EXPECT_NE(readme.find("```\n" + first_lines(slurp(dir_ / "columns.tsv").value()) + "```\n"), std::string::npos);
}

// Four sites: Caenis is seen at one site alone (no pair of sites, so its
// mean disparity is 0/0) and Gammarus at none (a total of 0). The triple
// walk stops at a column of total 0, so the column phase runs alone.
constexpr std::string_view kRareSpecies =
    "site,Baetis,Hydra,Caenis,Gammarus\n"
    "s1,1,2,0,0\n"
    "s2,2,1,3,0\n"
    "s3,0,4,0,0\n"
    "s4,5,1,0,0\n";

// Without --undefined the run stops at Caenis, saying why first; with
// --undefined nan each undefined measure is NaN, every other field is the
// value that a run without the column writes, and the columns before it
// are the default run's lines, in both modes and both tidy formats. The
// README shows the notice.
TEST_F(ResultFormatsTest, UndefinedMeasuresAreNaNOrAStopThatSaysWhy) {
  write_file(input(), kRareSpecies);
  const std::vector<std::string> table = {"--header", "--row-names", "--only", "columns", "-j", "2"};
  // column             the fields after the key, "NaN" where the measure has no value
  const std::vector<std::pair<std::string, std::vector<std::string>>> undefined = {
      {"Caenis", {"NaN", "NaN", "1", "0", "0", "0", "0.25", "NaN", "0.75", "1", "3", "1", "0"}},
      {"Gammarus", {"NaN", "NaN", "NaN", "NaN", "NaN", "NaN", "0", "NaN", "NaN", "NaN", "0", "0", "0"}},
  };
  for (const char* mode : {"exact", "fast"}) {
    for (const char* format : {"tsv", "csv"}) {
      SCOPED_TRACE(std::string(mode) + " " + format);
      const char separator = std::string_view(format) == "tsv" ? '\t' : ',';
      const std::string columns = std::string("columns.") + format;
      std::vector<std::string> args = table;
      args.insert(args.end(), {"--format", format});
      if (std::string_view(mode) == "fast") args.push_back("--fast");

      const ChildEnding stopped = run(args);
      EXPECT_EQ(stopped.exit_status, 1);
      EXPECT_EQ(stopped.err,
                "infodiv: column 2 (\"Caenis\") is positive in 1 row, so no pair of rows qualifies and its mean "
                "disparity (a mean over those pairs) has no value; --undefined nan --format tsv writes such a "
                "measure as NaN and goes on\n"
                "infodiv: error: Division by zero at column 2\n");
      EXPECT_NE(slurp(INFODIV_SOURCE "/README.md").value().find("```\n" + stopped.err + "```\n"), std::string::npos);
      const std::vector<std::string> before = lines_of(slurp(file(columns)).value(), "\n");

      args.insert(args.end(), {"--undefined", "nan"});
      const ChildEnding ended = run(args);
      EXPECT_EQ(ended.exit_status, 0) << ended.err;
      EXPECT_EQ(ended.err, "");
      const std::vector<std::string> rows = lines_of(slurp(file(columns)).value(), "\n");
      ASSERT_EQ(rows.size(), 5u);  // the header, four columns
      ASSERT_EQ(before.size(), 3u);
      for (std::size_t r = 0; r < 3; ++r) EXPECT_EQ(rows[r], before[r]);
      for (std::size_t u = 0; u < undefined.size(); ++u) {
        std::vector<std::string> expected = undefined[u].second;
        expected.insert(expected.begin(), undefined[u].first);
        EXPECT_EQ(split(rows[3 + u], separator), expected);
      }
    }
  }
}

// The notice names the column (by name where the table has one) and the
// cause; other stops get none.
TEST_F(ResultFormatsTest, UndefinedMeasureNoticeSaysWhichColumnAndWhy) {
  struct Case {
    std::string_view input;
    std::vector<std::string> args;
    std::string notice;  // before the error line; empty for none
  };
  const std::string hint = "; --undefined nan --format tsv writes such a measure as NaN and goes on\n";
  const std::vector<Case> cases = {
      {"a,b,zero\n1,2,0\n3,1,0\n", {"--header", "--only", "columns"},
       "infodiv: column 2 (\"zero\") has a total of 0, so it has no proportions and none of the measures built "
       "on them has a value" + hint},
      {"1,0,2\n2,3,1\n", {}, "infodiv: column 1 is positive in 1 row, so no pair of rows qualifies and its mean "
                             "disparity (a mean over those pairs) has no value" + hint},
      {"1,2,3\n", {}, "infodiv: column 0 is one row long, so its corrected Gini (n / (n - 1) times Gini) has no "
                      "value" + hint},
      {"1,2,-1\n2,3,-1\n", {}, ""},  // a negative total is no undefined measure
      {"1,2,3\n1e-100,0,0\n1e-100,0,0\n", {}, ""},  // a row similarity's stop
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    write_file(input(), c.input);
    const ChildEnding ending = run(c.args);
    EXPECT_EQ(ending.exit_status, 1);
    const std::size_t error = ending.err.find("infodiv: error: ");
    EXPECT_EQ(ending.err.substr(0, error), c.notice);
  }
}

// pandas reads both tables with the README's lines and gets every name back
// unchanged: "NA" stays text, "007" keeps its zeros, quotes and commas
// survive, and every value is the double that was written.
TEST_F(ResultFormatsTest, TidyTablesLoadInPandasWithTheirNamesUnchanged) {
  // The first python3 with pandas: the one on the PATH, else the system's
  // (where scripts/deps installs pandas).
  const ChildEnding found = run_shell(
      "for p in python3 /usr/bin/python3; do $p -c 'import pandas' 2>/dev/null && exec echo $p; done");
  ASSERT_FALSE(found.out.empty()) << "needs python3 with pandas (scripts/deps python)";
  const std::string python = found.out.substr(0, found.out.find('\n'));
  const std::string reading = readme_block("python", "In pandas");
  ASSERT_NE(reading.find("pd.read_csv(\"triples.tsv\", sep=\"\\t\", quoting=csv.QUOTE_NONE, "), std::string::npos)
      << reading;
  for (const OutputFormat format : {OutputFormat::Tsv, OutputFormat::Csv}) {
    const bool tsv = format == OutputFormat::Tsv;
    SCOPED_TRACE(tsv ? "tsv" : "csv");
    std::vector<std::string> names = hard_names();
    if (tsv) names[5] = "\"quoted\" start";  // TSV quotes nothing, so a leading quote is text
    write_tidy_tables(dir_, format, names);
    // For CSV, as the README says: without `sep` and `quoting`.
    std::string script = reading;
    if (!tsv) {
      for (std::size_t at; (at = script.find("sep=\"\\t\", quoting=csv.QUOTE_NONE, ")) != std::string::npos;) {
        script.erase(at, std::string_view("sep=\"\\t\", quoting=csv.QUOTE_NONE, ").size());
      }
      for (std::size_t at; (at = script.find(".tsv")) != std::string::npos;) script.replace(at, 4, ".csv");
    }
    // Then one line per key of both tables, and a few values.
    script +=
        "import sys\n"
        "out = list(columns['column']) + list(triples['column_i']) + list(triples['column_k'])\n"
        "out += [str(len(triples)), repr(columns['rao_q'][0]), str(columns['pair_count'].dtype)]\n"
        "sys.stdout.buffer.write(('\\n'.join(out) + '\\n').encode('utf-8'))\n";
    write_file(dir_ / "read.py", script);
    const ChildEnding ending = run_shell("cd '" + dir_.string() + "' && " + python + " read.py");
    ASSERT_EQ(ending.exit_status, 0) << script;
    const std::vector<std::string> got = lines_of(ending.out, "\n");
    ASSERT_EQ(got.size(), 8u + 56 + 56 + 3);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 8), names);
    EXPECT_EQ(got[8], names[0]);       // (0, 1, 2)
    EXPECT_EQ(got[8 + 55], names[5]);  // (5, 6, 7)
    EXPECT_EQ(got[8 + 56], names[2]);
    EXPECT_EQ(got[8 + 56 + 55], names[7]);
    EXPECT_EQ(got[120], "56");
    EXPECT_EQ(got[121], "0.14804924693029609");  // the double written (pandas' default parser misses it)
    EXPECT_EQ(got[122], "int64");
  }
}

}  // namespace

namespace {

// The rows of a tidy table as fields, its header first.
std::vector<std::vector<std::string>> tidy_rows(const std::string& text, char separator) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : lines_of(text, "\n")) {
    if (!line.empty()) rows.push_back(split(line, separator));
  }
  return rows;
}

}  // namespace

// The bundled example's profiles against its column table: hill(0) =
// positive_count, hill(1) = 2^entropy and hill_similarity(2) =
// rao_q_equivalent for every column to rounding, hill_similarity <= hill <=
// positive_count, both never increasing in q; the same bytes in both modes
// and on any thread count; the file named by the format, compressed as asked.
TEST_F(ResultFormatsTest, ProfilesOfTheBundledExampleHoldTheirIdentities) {
  write_file(input(), slurp(INFODIV_EXAMPLES "/f3-named.csv").value());
  const std::vector<std::string> args = {"--header", "--row-names", "--only", "columns", "--format", "tsv",
                                         "--profile", "0,0.5,1,2,inf"};
  auto [profiles, columns] = files_of(args, "profiles.tsv", "columns.tsv");
  const auto rows = tidy_rows(profiles.value(), '\t');
  const auto column_rows = tidy_rows(columns.value(), '\t');
  ASSERT_EQ(rows[0], (std::vector<std::string>{"column", "q", "hill", "hill_similarity"}));
  ASSERT_EQ(column_rows.size(), 9u);
  ASSERT_EQ(rows.size(), 1 + 8 * 5u);
  const std::vector<std::string>& header = column_rows[0];
  auto field = [&](std::size_t c, std::string_view name) {
    return number(column_rows[c + 1][static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                                             header.begin())]);
  };
  constexpr double kRelative = 1e-13;
  for (std::size_t c = 0; c < 8; ++c) {
    SCOPED_TRACE(column_rows[c + 1][0]);
    double hill[5], similar[5];
    for (std::size_t i = 0; i < 5; ++i) {
      const std::vector<std::string>& row = rows[1 + c * 5 + i];
      ASSERT_EQ(row[0], column_rows[c + 1][0]);
      EXPECT_EQ(row[1], (std::vector<std::string>{"0", "0.5", "1", "2", "inf"}[i]));
      hill[i] = number(row[2]);
      similar[i] = number(row[3]);
      EXPECT_LE(similar[i], hill[i] * (1 + kRelative));
      EXPECT_LE(hill[i], field(c, "positive_count") * (1 + kRelative));
      if (i > 0) {
        EXPECT_LE(hill[i], hill[i - 1] * (1 + kRelative));
        EXPECT_LE(similar[i], similar[i - 1] * (1 + kRelative));
      }
    }
    EXPECT_EQ(hill[0], field(c, "positive_count"));
    EXPECT_NEAR(hill[2], std::exp2(field(c, "entropy")), kRelative * hill[2]);
    EXPECT_NEAR(similar[3], field(c, "rao_q_equivalent"), kRelative * similar[3]);
  }

  std::vector<std::string> other = args;
  other.insert(other.end(), {"--fast", "-j", "1"});
  EXPECT_EQ(files_of(other, "profiles.tsv", "columns.tsv").first, profiles);
  other = {"--header", "--row-names", "--profile", "0,0.5,1,2,inf", "-j", "2", "--compress", "gzip"};
  const std::optional<std::string> packed = files_of(other, "profiles.tsv.gz", "results2.txt.gz").first;
  ASSERT_TRUE(packed);
  EXPECT_EQ(decode_input(*packed, kNoByteLimit, "packed"), profiles);
  other = {"--header", "--row-names", "--format", "csv", "--profile", "0,0.5,1,2,inf"};
  const std::optional<std::string> csv = files_of(other, "profiles.csv", "columns.csv").first;
  std::string tsv = profiles.value();
  std::replace(tsv.begin(), tsv.end(), '\t', ',');
  EXPECT_EQ(csv, tsv);
}

// Every stop of --profile on the command line: the orders, a negative cell
// or similarity; and a column without proportions, NaN under --undefined nan
// (the column phase's stop comes first without it).
TEST_F(ResultFormatsTest, ProfileStopsAreNamed) {
  write_file(file("negative.tsv"), "\ta\tb\na\t1\t-0.25\nb\t-0.25\t1\n");
  struct Case {
    std::string_view input;
    std::vector<std::string> args;
    int exit_status;
    std::string err;  // the first line of a usage error, else the last
  };
  const std::string similarity = file("negative.tsv").string();
  const std::vector<Case> cases = {
      // input                  arguments                                  exit  last line of stderr
      {"1,2\n3,4\n", {"--profile", "0,x"}, 2, "--profile: 'x' in '0,x' is not an order: a number >= 0, or inf"},
      {"1,2\n3,4\n", {"--profile", "2,1,2"}, 2, "--profile: '2,1,2': order 3 of the profile is order 1 again"},
      {"1,2\n3,4\n", {"--profile", "-0.5"}, 2, "--profile: '-0.5' in '-0.5' is not an order: a number >= 0, or inf"},
      {"1,5,1\n2,-2,3\n3,4,1\n", {"--only", "columns", "--profile", "2"}, 1,
       "infodiv: error: Negative cell at column 1, row 1 (-2)"},
      {"a,1,5,1\nb,1,5,1\n", {"--row-names", "--only", "columns", "--similarity", similarity, "--profile", "2"}, 1,
       "infodiv: error: Negative similarity at rows 0 and 1 (-0.25)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " " + c.args[c.args.size() - 1]);
    write_file(input(), c.input);
    const ChildEnding ending = run(c.args);
    EXPECT_EQ(ending.exit_status, c.exit_status);
    const std::vector<std::string> lines = lines_of(ending.err, "\n");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(c.exit_status == 2 ? lines.front() : lines.back(), c.err);
  }
  write_file(input(), "1,0,1\n2,0,2\n");  // rows of cosine 1
  ASSERT_EQ(run({"--only", "columns", "--profile", "0,inf", "--format", "tsv", "--undefined", "nan"}).exit_status, 0);
  EXPECT_EQ(slurp(file("profiles.tsv")),
            "column\tq\thill\thill_similarity\n0\t0\t2\t1\n0\tinf\t1.5\t1\n1\t0\tNaN\tNaN\n1\tinf\tNaN\tNaN\n"
            "2\t0\t2\t1\n2\tinf\t1.5\t1\n");
}
