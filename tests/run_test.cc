// End-to-end runs of the command line: the files left behind, exit status and
// the error line for every place where a run can stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/packed_input.h"
#include "tests/run_stops.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;
using namespace infodiv::testing;

namespace {

constexpr std::string_view kWorkedExample = "1,2,5\n3,0,1\n4,2,2\n";

struct Outcome {
  std::optional<int> status;  // the exit status; nullopt unless the program exited
  std::string stderr_text;
  std::optional<std::string> results, results2;
};

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/infodiv-run-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write_input(std::string_view text) { std::ofstream(dir_ / "f3.txt", std::ios::binary) << text; }

  Outcome run(const std::vector<std::string>& extra_args = {}) {
    std::vector<std::string> command{INFODIV_CLI, (dir_ / "f3.txt").string(), "--out-dir", dir_.string()};
    command.insert(command.end(), extra_args.begin(), extra_args.end());
    const ChildEnding ending = run_child(command);
    return {ending.exit_status, ending.err, slurp(dir_ / "results.txt"), slurp(dir_ / "results2.txt")};
  }

  fs::path dir_;
};

// The same stops as the reference's, in both modes, each with the files of an
// earlier run in place.
TEST_F(RunTest, StopsWithTheFilesThatTheRunLeaves) {
  for (const char* mode : {"", "--fast"}) {
    for (const RunStop& c : kRunStops) {
      SCOPED_TRACE(std::string(c.name) + " " + mode);
      fs::remove(dir_ / "f3.txt");
      if (c.input) write_input(*c.input);
      std::ofstream(dir_ / "results.txt") << "old\r\n";
      std::ofstream(dir_ / "results2.txt") << "old\r\n";
      const Outcome o = run(*mode == '\0' ? std::vector<std::string>{} : std::vector<std::string>{mode});
      if (c.error.empty()) {
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.stderr_text, "");
      } else {
        EXPECT_EQ(o.status, 1);
        // One error line, after at most one notice of a measure without a value.
        const std::size_t last = o.stderr_text.rfind('\n', o.stderr_text.size() - 2) + 1;
        EXPECT_TRUE(o.stderr_text.substr(last).starts_with("infodiv: error: " + std::string(c.error) + " at "))
            << o.stderr_text;
        if (last > 0) {
          EXPECT_TRUE(o.stderr_text.starts_with("infodiv: column ")) << o.stderr_text;
        }
        EXPECT_LE(std::count(o.stderr_text.begin(), o.stderr_text.end(), '\n'), 2);
      }
      EXPECT_EQ(o.results.has_value(), c.results_lines.has_value());
      EXPECT_EQ(line_count(o.results), c.results_lines);
      EXPECT_EQ(line_count(o.results2), c.results2_lines);
    }
  }
}

TEST_F(RunTest, ErrorsNameWhereTheyHappened) {
  write_input("1,2,3\n4,5\n");
  EXPECT_EQ(run().stderr_text,
            "infodiv: error: Subscript out of range at " + (dir_ / "f3.txt").string() + " line 2, field 3\n");
  write_input("1,2,3,\n4,5,6,\n");
  EXPECT_EQ(run().stderr_text, "infodiv: error: Division by zero at triple (0, 0, 3)\n");
  write_input("1,2,-1\n2,3,-1\n");
  EXPECT_EQ(run().stderr_text, "infodiv: error: Column total not positive at column 2\n");
}

TEST_F(RunTest, WorkedExampleWritesOneTripleAndThreeColumns) {
  write_input("1,2,5\n3,0,1\n4,2,2\n");
  const Outcome o = run();
  ASSERT_EQ(o.status, 0) << o.stderr_text;
  ASSERT_EQ(line_count(o.results), 1u);
  const std::vector<std::string> triple = record_fields(*o.results)[0];
  ASSERT_EQ(triple.size(), 11u);
  EXPECT_EQ(triple[0] + "," + triple[1] + "," + triple[2], "0,1,2");
  EXPECT_TRUE(triple[3].starts_with("-0.150295639")) << triple[3];
  EXPECT_EQ(triple[5], "1");  // H_j: column (2, 0, 2) is two halves, exactly one bit
  ASSERT_EQ(line_count(o.results2), 3u);
  for (const std::vector<std::string>& column : record_fields(*o.results2)) {
    ASSERT_EQ(column.size(), 14u);
    EXPECT_EQ(column[7], column[13]);  // the mean disparity, in both of its places
  }
}

TEST_F(RunTest, OnlyOnePhaseLeavesTheOtherFileAsItIs) {
  write_input("1,2,5\n3,0,1\n4,2,2\n2,2,1\n");
  const Outcome both = run();
  ASSERT_EQ(both.status, 0) << both.stderr_text;
  for (const char* mode : {"", "--fast"}) {
    SCOPED_TRACE(mode);
    const auto with_mode = [mode](std::vector<std::string> args) {
      if (*mode != '\0') args.insert(args.begin(), mode);
      return args;
    };
    std::ofstream(dir_ / "results2.txt") << "old\r\n";
    Outcome o = run(with_mode({"--only", "triples"}));
    EXPECT_EQ(o.status, 0) << o.stderr_text;
    EXPECT_EQ(o.results2, "old\r\n");
    EXPECT_EQ(line_count(o.results), 1u);
    if (*mode == '\0') {
      EXPECT_EQ(o.results, both.results);
    }

    fs::remove(dir_ / "results.txt");
    o = run(with_mode({"--only", "columns"}));
    EXPECT_EQ(o.status, 0) << o.stderr_text;
    EXPECT_FALSE(o.results.has_value());
    EXPECT_EQ(line_count(o.results2), 3u);
    if (*mode == '\0') {
      EXPECT_EQ(o.results2, both.results2);
    }
  }
  // The column phase keeps its stop for fewer than three columns; the
  // triple walk alone has nothing to do.
  write_input("1,2\n3,4\n");
  EXPECT_TRUE(run({"--only", "columns"}).stderr_text.starts_with("infodiv: error: Subscript out of range at "));
  fs::remove(dir_ / "results2.txt");
  Outcome o = run({"--only", "triples"});
  EXPECT_EQ(o.status, 0);
  EXPECT_FALSE(o.results.has_value());
  EXPECT_FALSE(o.results2.has_value());
}

TEST_F(RunTest, FastModeWritesTheSameRecordsUpToRounding) {
  write_input("1,2,5,0.5\n3,0,1,7\n4,2,2,1e-3\n2,-1,1,2\n");
  const Outcome exact = run();
  const Outcome fast = run({"--fast"});
  ASSERT_EQ(exact.status, 0) << exact.stderr_text;
  ASSERT_EQ(fast.status, 0) << fast.stderr_text;
  for (const auto& [exact_file, fast_file] :
       {std::pair(exact.results, fast.results), std::pair(exact.results2, fast.results2)}) {
    const auto exact_records = record_fields(exact_file.value_or(""));
    const auto fast_records = record_fields(fast_file.value_or(""));
    ASSERT_EQ(fast_records.size(), exact_records.size());
    EXPECT_GT(exact_records.size(), 0u);
    for (std::size_t r = 0; r < exact_records.size(); ++r) {
      ASSERT_EQ(fast_records[r].size(), exact_records[r].size());
      for (std::size_t f = 0; f < exact_records[r].size(); ++f) {
        const double e = std::stod(exact_records[r][f]);
        EXPECT_NEAR(std::stod(fast_records[r][f]), e, 1e-12 * std::max(1.0, std::fabs(e)))
            << "line " << r + 1 << ", field " << f + 1;
      }
    }
  }
}

TEST_F(RunTest, UsageErrorsExitTwo) {
  write_input(kWorkedExample);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--no-such-option"},
           {"--decimal-comma"},  // ',' cannot be both the separator and the decimal mark
           {"--sep", ",", "--decimal-comma"},
           {"--sep", "x"},
           {"--sep", "."},
           {"--max-input-bytes", "0"},
           {"--undefined", "nan"},  // the record files keep their stop
           {"--undefined", "nan", "--format", "records"},
           {"--undefined", "zero", "--format", "tsv"},
       }) {
    SCOPED_TRACE(args[0] + " " + args.back());
    const Outcome o = run(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.stderr_text.find(args[0]), std::string::npos) << o.stderr_text;
    EXPECT_EQ(o.results.value_or(""), "");
    EXPECT_EQ(o.results2.value_or(""), "");  // nothing is touched
  }
  EXPECT_EQ(run_child({INFODIV_CLI, "--help"}).exit_status, 0);
}

// A site x species table: the bundled example's counts with a fraction added
// to some (so that the decimal mark matters), its site and species names, one
// of them holding a quote and a comma.
struct SiteTable {
  std::vector<std::string> species, sites;
  std::vector<std::vector<std::string>> counts;  // [site][species], '.' as the decimal mark
};

SiteTable site_table() {
  SiteTable table;
  const std::vector<std::vector<std::string>> lines = record_fields(slurp(INFODIV_EXAMPLES "/f3.txt").value());
  for (std::size_t s = 0; s < lines.size(); ++s) {
    table.sites.push_back("S" + std::to_string(s + 1));
    std::vector<std::string>& counts = table.counts.emplace_back(lines[s]);
    for (std::size_t t = 0; t < counts.size(); ++t) {
      if ((s + t) % 3 == 0 && counts[t] != "0") counts[t] += ".25";
    }
  }
  for (std::size_t t = 0; t < lines[0].size(); ++t) table.species.push_back("taxon " + std::to_string(t + 1));
  table.species[1] = "Baetis \"rhodani\", larvae";
  return table;
}

struct Layout {
  char separator = ',';
  bool decimal_comma = false;
  bool names = true;        // a header line and a row-name field, names quoted as in RFC 4180
  bool transposed = false;  // one line per species
};

std::string text_of(const SiteTable& table, const Layout& layout) {
  const auto quoted = [](std::string_view name) {
    std::string out = "\"";
    for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
  };
  const auto number = [&](std::string count) {
    if (layout.decimal_comma) std::replace(count.begin(), count.end(), '.', ',');
    return count;
  };
  const auto line = [&](const std::vector<std::string>& fields) {
    std::string out;
    for (const std::string& field : fields) out += (out.empty() ? "" : std::string(1, layout.separator)) + field;
    return out + "\n";
  };
  const std::vector<std::string>& line_names = layout.transposed ? table.species : table.sites;
  const std::vector<std::string>& field_names = layout.transposed ? table.sites : table.species;
  std::string text;
  if (layout.names) {
    std::vector<std::string> header{quoted(layout.transposed ? "taxon" : "site")};
    for (const std::string& name : field_names) header.push_back(quoted(name));
    text += line(header);
  }
  for (std::size_t l = 0; l < line_names.size(); ++l) {
    std::vector<std::string> fields;
    if (layout.names) fields.push_back(quoted(line_names[l]));
    for (std::size_t f = 0; f < field_names.size(); ++f) {
      fields.push_back(number(layout.transposed ? table.counts[f][l] : table.counts[l][f]));
    }
    text += line(fields);
  }
  return text;
}

// With the right options, the table with names, other separators, decimal
// commas, compressed, in UTF-16, transposed or from standard input gives the
// record files of the plain numeric matrix.
TEST_F(RunTest, TablesGiveTheRecordsOfThePlainMatrix) {
  const SiteTable table = site_table();
  const std::string csv = text_of(table, {});
  const std::string semicolons = text_of(table, {';', true});
  const std::vector<std::string> names = {"--header", "--row-names"};
  const auto with_names = [&](std::vector<std::string> args) {
    args.insert(args.begin(), names.begin(), names.end());
    return args;
  };
  struct Case {
    std::string name, input;
    std::vector<std::string> args;
    std::string err;  // {in} standing for the input path
    bool from_standard_input = false;
  };
  std::vector<Case> cases = {
      // name, input, options, stderr
      {"header and row names", csv, names, ""},
      {"';' and decimal commas", semicolons, with_names({"--sep", ";", "--decimal-comma"}), ""},
      {"tabs", text_of(table, {'\t'}), with_names({"--sep", "tab"}), ""},
      {"separator picked", semicolons, with_names({"--sep", "auto", "--decimal-comma"}),
       "infodiv: --sep auto: ';' separates the fields of {in}\n"},
      {"strict", csv, with_names({"--strict"}), ""},
      {"gzip", gzip(csv), names, ""},
      {"gzip without names", gzip(text_of(table, {.names = false})), {}, ""},
      {"UTF-16", utf16le_with_bom(csv), names, ""},
      {"transposed", text_of(table, {.transposed = true}), with_names({"--transpose"}), ""},
      {"standard input", gzip(csv), names, "", true},
  };
  if (infodiv::compression_supported(infodiv::Compression::Zstd)) {
    cases.push_back({"zstd", zstd(semicolons), with_names({"--sep", ";", "--decimal-comma"}), ""});
  }
  for (const char* mode : {"", "--fast"}) {
    const auto with_mode = [mode](std::vector<std::string> args) {
      if (*mode != '\0') args.push_back(mode);
      return args;
    };
    write_input(text_of(table, {.names = false}));
    const Outcome plain = run(with_mode({}));
    ASSERT_EQ(plain.status, 0) << plain.stderr_text;
    ASSERT_EQ(line_count(plain.results2), table.species.size());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " " + mode);
      fs::remove(dir_ / "results.txt");
      fs::remove(dir_ / "results2.txt");
      write_input(c.input);
      Outcome o;
      if (c.from_standard_input) {
        std::string command = "exec '" INFODIV_CLI "' - --out-dir '" + dir_.string() + "'";
        for (const std::string& arg : with_mode(c.args)) command += " " + arg;
        const ChildEnding ending = run_child({"/bin/sh", "-c", command + " < '" + (dir_ / "f3.txt").string() + "'"});
        o = {ending.exit_status, ending.err, slurp(dir_ / "results.txt"), slurp(dir_ / "results2.txt")};
      } else {
        o = run(with_mode(c.args));
      }
      std::string err = c.err;
      if (const std::size_t at = err.find("{in}"); at != std::string::npos) err.replace(at, 4, (dir_ / "f3.txt").string());
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(o.stderr_text, err);
      EXPECT_EQ(o.results, plain.results);
      EXPECT_EQ(o.results2, plain.results2);
    }
  }
  // The bundled example with its names gives the example's files.
  const ChildEnding named = run_child({INFODIV_CLI, INFODIV_EXAMPLES "/f3-named.csv", "--header", "--row-names",
                                       "--out-dir", dir_.string()});
  ASSERT_EQ(named.exit_status, 0) << named.err;
  const std::optional<std::string> named_results = slurp(dir_ / "results.txt");
  const std::optional<std::string> named_results2 = slurp(dir_ / "results2.txt");
  fs::copy_file(INFODIV_EXAMPLES "/f3.txt", dir_ / "f3.txt", fs::copy_options::overwrite_existing);
  const Outcome plain = run();
  EXPECT_EQ(named_results, plain.results);
  EXPECT_EQ(named_results2, plain.results2);
}

// Notices come on stderr before any error line, and change nothing.
TEST_F(RunTest, NoticesComeBeforeTheErrorLine) {
  write_input("site,a,b\nx,1,2\ny,3,0\n");
  const std::string in = (dir_ / "f3.txt").string();
  EXPECT_EQ(run().stderr_text, "infodiv: " + in +
                                   " line 1, field 1 holds text where a number is expected (\"site\", read as 0); "
                                   "give --header if the first line names the columns\n"
                                   "infodiv: error: Division by zero at triple (0, 0, 0)\n");
  write_input("1;2;3\n4;5;6\n");
  const Outcome o = run({"--sep", "auto", "--strict", "--only", "triples"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.stderr_text, "infodiv: --sep auto: ';' separates the fields of " + in + "\n");
  EXPECT_EQ(line_count(o.results), 1u);
}

}  // namespace

namespace {

// The similarity that a run writes, given back, gives the same result files
// in the exact mode; --fast with it runs the exact column phase.
TEST_F(RunTest, WrittenSimilarityGivenBackGivesTheSameFiles) {
  std::string text = "r,a,b,c,d\n";
  for (int r = 0; r < 12; ++r) {
    text.append("row").append(std::to_string(r));
    for (int c = 0; c < 4; ++c) {
      text.push_back(',');
      text.append(std::to_string(((r * 7 + c * 5) % 11) - (c == 3 ? 3 : 0))).append(".25");
    }
    text.push_back('\n');
  }
  struct Case {
    std::string input;
    std::vector<std::string> options;
    std::string file;
  };
  const Case cases[] = {{"1,2,5\n3,0,1\n4,2,2\n0,1,1\n", {}, "s.tsv"},
                        {text, {"--header", "--row-names"}, "s.csv.gz"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    write_input(c.input);
    const std::string s = (dir_ / c.file).string();
    auto with = [&](std::vector<std::string> extra) {
      extra.insert(extra.end(), c.options.begin(), c.options.end());
      return run(extra);
    };
    const Outcome plain = with({"--write-similarity", s});
    ASSERT_EQ(plain.status, 0) << plain.stderr_text;
    const Outcome given = with({"--similarity", s});
    ASSERT_EQ(given.status, 0) << given.stderr_text;
    EXPECT_EQ(given.results, plain.results);
    EXPECT_EQ(given.results2, plain.results2);
    const Outcome fast = with({"--similarity", s, "--fast"});
    ASSERT_EQ(fast.status, 0) << fast.stderr_text;
    EXPECT_EQ(fast.results2, plain.results2);
  }
}

// A similarity file that cannot serve the input stops the run before any
// record is written, naming the file and what is wrong in it.
TEST_F(RunTest, UnusableSimilarityFilesStopWithANamedError) {
  write_input("r,a,b,c\nx,1,2,5\ny,3,0,1\nz,4,2,2\n");
  const std::vector<std::string> names = {"--header", "--row-names"};
  struct Case {
    const char* name;
    std::string file;
    const char* error;  // after the file's path
    std::vector<std::string> options = {};
  };
  const Case cases[] = {
      {"a bomb under the byte limit", gzip(std::string(4'000'000, '0')), "Input too large at {s} (more than 1000000 bytes)",
       {"--max-input-bytes", "1000000"}},
      {"a row of the input missing", ",x,y\nx,1,0\ny,0,1\n", "Missing row at {s}: row \"z\" of the input"},
      {"a pair missing from the long form", "row_a,row_b,similarity\nx,y,0.5\nx,z,0.25\n",
       "Missing pair at {s}: rows \"y\" and \"z\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / "s.csv";
    std::ofstream(file, std::ios::binary) << c.file;
    fs::remove(dir_ / "results.txt");
    fs::remove(dir_ / "results2.txt");
    std::vector<std::string> options = names;
    options.insert(options.end(), {"-q", "--similarity", file.string()});
    options.insert(options.end(), c.options.begin(), c.options.end());
    const Outcome o = run(options);
    std::string expected = c.error;
    expected.replace(expected.find("{s}"), 3, file.string());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.stderr_text, "infodiv: error: " + expected + "\n");
    EXPECT_EQ(o.results.value_or(""), "");
    EXPECT_EQ(o.results2.value_or(""), "");
  }
}

}  // namespace
