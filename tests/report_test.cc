// The HTML report end to end: pages that the command line writes, opened
// offline in headless Chromium, whose console must stay silent. The page
// writes what it drew into its #report-status element ("chart NAME marks N" or "chart NAME
// not-applicable", "errorbars NAME N" after a bootstrap, "error ..." for
// anything it caught, then "done"); the
// tests read that element from the DOM that Chromium dumps, and look for
// every column name as text in the page's list of columns.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/reliability_test_util.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;
using namespace infodiv::testing;

namespace {

constexpr std::string_view kChromium = "/usr/bin/chromium";

// What a page reported of itself.
struct PageStatus {
  std::map<std::string, std::string> charts;  // name -> "marks N" or "not-applicable"
  std::map<std::string, long> errorbars;      // name -> the interval rules drawn
  std::vector<std::string> errors;
  bool done = false;
  std::string dom;  // the whole DOM, serialized
};

// A text as the DOM's serialization writes a text node.
std::string as_dom_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/infodiv-report-XXXXXX";
    dir_ = mkdtemp(pattern);
    ASSERT_TRUE(fs::exists(kChromium)) << "needs Chromium at " << kChromium << " (./scripts/deps)";
  }
  void TearDown() override { fs::remove_all(dir_); }

  ChildEnding run(const fs::path& input, const fs::path& report, const std::vector<std::string>& options = {}) {
    std::vector<std::string> command{INFODIV_CLI, input.string(), "--out-dir", dir_.string(), "-q",
                                     "--report", report.string()};
    command.insert(command.end(), options.begin(), options.end());
    return run_child(command);
  }

  // Opens the page offline (every host name unresolvable, no proxy, no
  // background traffic) and reads what it reported of itself.
  PageStatus open(const fs::path& page) {
    ChildSetup setup;
    setup.out = Output::captured();
    const fs::path profile = dir_ / "chromium-profile";
    const ChildEnding browser = run_child(
        {std::string(kChromium), "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--host-resolver-rules=MAP * ~NOTFOUND", "--no-proxy-server", "--user-data-dir=" + profile.string(),
         "--enable-logging=stderr", "--v=0", "--virtual-time-budget=30000", "--dump-dom", "file://" + page.string()},
        setup);
    EXPECT_EQ(browser.exit_status, 0) << browser.how() << "\n" << browser.err;
    // The page logs nothing: a console line is an error the page could not
    // catch itself (a script that does not parse, a load that failed).
    EXPECT_EQ(browser.err.find(":CONSOLE"), std::string::npos) << browser.err;
    PageStatus status;
    status.dom = browser.out;
    const std::string open_tag = "<pre id=\"report-status\">";
    const std::size_t start = status.dom.find(open_tag);
    if (start == std::string::npos) {
      ADD_FAILURE() << "no #report-status in the DOM";
      return status;
    }
    const std::size_t end = status.dom.find("</pre>", start);
    std::istringstream lines(status.dom.substr(start + open_tag.size(), end - start - open_tag.size()));
    for (std::string line; std::getline(lines, line);) {
      if (line == "done") {
        status.done = true;
      } else if (line.rfind("chart ", 0) == 0) {
        const std::size_t space = line.find(' ', 6);
        status.charts[line.substr(6, space - 6)] = line.substr(space + 1);
      } else if (line.rfind("errorbars ", 0) == 0) {
        const std::size_t space = line.find(' ', 10);
        status.errorbars[line.substr(10, space - 10)] = std::stol(line.substr(space + 1));
      } else if (line.rfind("error ", 0) == 0) {
        status.errors.push_back(line.substr(6));
      }
    }
    return status;
  }

  fs::path dir_;
};

// The page finished without an error; the charts of each phase drew marks,
// or say that their phase did not run; every name is in the list of columns.
void expect_rendered(const PageStatus& page, bool triples, bool columns, const std::vector<std::string>& names) {
  EXPECT_TRUE(page.done) << "the page did not finish";
  EXPECT_TRUE(page.errors.empty()) << ::testing::PrintToString(page.errors);
  const std::vector<std::pair<std::string, bool>> charts = {
      {"diversity", columns}, {"aspects", columns}, {"lorenz", columns},
      {"histogram", triples}, {"pair-entropy", triples}, {"pair-interaction", triples}};
  for (const auto& [chart, drawn] : charts) {
    SCOPED_TRACE(chart);
    const auto found = page.charts.find(chart);
    ASSERT_NE(found, page.charts.end()) << "no status for the chart";
    if (!drawn) {
      EXPECT_EQ(found->second, "not-applicable");
    } else {
      ASSERT_EQ(found->second.rfind("marks ", 0), 0u) << found->second;
      EXPECT_GT(std::stol(found->second.substr(6)), 0) << "the chart drew no marks";
    }
  }
  for (const std::string& name : names) {
    EXPECT_NE(page.dom.find("<li>" + as_dom_text(name) + "</li>"), std::string::npos) << "missing name " << name;
  }
}

// Also: the result files are the golden ones, byte for byte, report or not.
TEST_F(ReportTest, BundledExampleRendersEverySection) {
  const fs::path page = dir_ / "f3.html";
  const ChildEnding ran = run(fs::path(INFODIV_EXAMPLES) / "f3.txt", page);
  ASSERT_EQ(ran.exit_status, 0) << ran.err;
  for (const char* file : {"results.txt", "results2.txt"}) {
    EXPECT_EQ(slurp(dir_ / file), slurp(fs::path(INFODIV_GOLDEN) / file)) << file;
  }
  const PageStatus status = open(page);
  expect_rendered(status, true, true, {"0", "1", "2", "3", "4", "5", "6", "7"});
  // Every interaction information of the example is positive: both tables
  // are headed by the end of the ranking they hold, and no row is called
  // synergistic.
  EXPECT_NE(status.dom.find(">The 20 triples of lowest interaction information<"), std::string::npos);
  EXPECT_NE(status.dom.find(">The 20 triples of highest interaction information<"), std::string::npos);
  EXPECT_NE(status.dom.find("<td>redundant</td>"), std::string::npos);
  EXPECT_EQ(status.dom.find("<td>synergistic</td>"), std::string::npos);
}

// Names with markup, quotes, a script end and a comment start, and text
// beyond ASCII, come out as text; an input name with a byte that is not
// UTF-8 shows U+FFFD. Nothing of it becomes an element.
TEST_F(ReportTest, HostileNamesStayText) {
  const std::vector<std::string> names = {"<b>x</b>", "a&b", "\"q\"", "</script><script>alert(1)</script>",
                                          "<!--", "Z\xC3\xBCrich", "t\xC3\xA4xon \xE6\x9D\xB1"};
  std::string table = "site,\"<b>x</b>\",a&b,\"\"\"q\"\"\",</script><script>alert(1)</script>,<!--,"
                      "Z\xC3\xBCrich,t\xC3\xA4xon \xE6\x9D\xB1\n";
  const std::vector<std::string> rows = {"s1,1,2,0,4,1,3,2", "s2,3,1,5,0,2,2,1", "s3,0,4,2,2,6,1,1",
                                         "s4,2,2,3,1,1,5,4", "s5,5,0,1,3,2,2,3"};
  for (const std::string& row : rows) table += row + "\n";
  const fs::path input = dir_ / "named \xFF table.csv";
  write_file(input, table);
  for (const std::string format : {"records", "csv"}) {
    SCOPED_TRACE(format);
    const fs::path page = dir_ / (format + ".html");
    const ChildEnding ran = run(input, page, {"--header", "--row-names", "--format", format});
    ASSERT_EQ(ran.exit_status, 0) << ran.err;
    const PageStatus status = open(page);
    expect_rendered(status, true, true, names);
    EXPECT_EQ(status.dom.find("<b>x</b>"), std::string::npos);
    EXPECT_EQ(status.dom.find("<script>alert(1)"), std::string::npos);
    EXPECT_NE(status.dom.find("named \xEF\xBF\xBD table.csv"), std::string::npos);  // U+FFFD
  }
}

TEST_F(ReportTest, SectionsOfAPhaseNotRunSaySo) {
  const fs::path input = fs::path(INFODIV_EXAMPLES) / "f3.txt";
  for (const bool triples : {true, false}) {
    SCOPED_TRACE(triples ? "--only triples" : "--only columns");
    const fs::path page = dir_ / "only.html";
    ASSERT_EQ(run(input, page, {"--only", triples ? "triples" : "columns", "--fast"}).exit_status, 0);
    const PageStatus status = open(page);
    expect_rendered(status, triples, !triples, {"0", "7"});
    EXPECT_NE(status.dom.find(triples ? "the run had --only triples" : "the run had --only columns"),
              std::string::npos);
  }
}

// Under --top and --min-abs-interaction the triple file keeps few triples,
// while the report counts all 56 of the example.
TEST_F(ReportTest, CountsEveryTripleWhateverTheFileKeeps) {
  const fs::path page = dir_ / "top.html";
  ASSERT_EQ(run(fs::path(INFODIV_EXAMPLES) / "f3.txt", page, {"--top", "3", "--min-abs-interaction", "1.9"})
                .exit_status,
            0);
  EXPECT_EQ(line_count(slurp(dir_ / "results.txt")), 3u);
  const PageStatus status = open(page);
  expect_rendered(status, true, true, {});
  EXPECT_NE(status.dom.find("The interaction information of all 56 triples"), std::string::npos);
  EXPECT_NE(status.dom.find("the charts and tables of this report count every triple"), std::string::npos);
}

// Under --undefined nan the columns with a measure without a value (one
// seen at one site alone, one at none) stay in the table and out of the
// charts, and the page says how many it left out.
TEST_F(ReportTest, ColumnsWithoutAValueAreLeftOutOfTheCharts) {
  const fs::path input = dir_ / "rare.csv";
  write_file(input, "site,Baetis,Hydra,Caenis,Gammarus,Asellus\ns1,1,2,0,0,3\ns2,2,1,3,0,1\ns3,0,4,0,0,2\n"
                    "s4,5,1,0,0,1\n");
  const fs::path page = dir_ / "rare.html";
  const ChildEnding ran =
      run(input, page, {"--header", "--row-names", "--only", "columns", "--format", "tsv", "--undefined", "nan"});
  ASSERT_EQ(ran.exit_status, 0) << ran.err;
  const PageStatus status = open(page);
  expect_rendered(status, false, true, {"Baetis", "Caenis", "Gammarus"});
  EXPECT_NE(status.dom.find("2 columns are left out of the charts: each has a measure without a value"),
            std::string::npos);
  EXPECT_NE(status.dom.find("title=\"NaN\">NaN</td>"), std::string::npos);
  EXPECT_EQ(status.dom.find("1 column is left out"), std::string::npos);
}

// Occurrences of `word` in `text`.
std::size_t count_of(std::string_view text, std::string_view word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

// After --bootstrap the summary says what the intervals are; the chart of
// the measures draws one interval rule per charted measure (7) of each
// column that has one; the triple tables gain an interval and a negative
// share per row, save for the triples that the triple file lacks (--top 3
// keeps the 3 highest of the example's 56, all positive). Without
// --bootstrap, or for a phase that did not run, there is none of it.
TEST_F(ReportTest, BootstrapIntervalsInChartsAndTables) {
  const fs::path f3 = fs::path(INFODIV_EXAMPLES) / "f3.txt";
  const fs::path rare = dir_ / "rare.csv";
  write_file(rare, "site,Baetis,Hydra,Caenis,Gammarus,Asellus\ns1,1,2,0,0,3\ns2,2,1,3,0,1\ns3,0,4,0,0,2\n"
                   "s4,5,1,0,2,1\n");
  const std::vector<std::string> rare_options = {"--header", "--row-names", "--format", "tsv", "--undefined", "nan"};
  struct Case {
    fs::path input;
    std::vector<std::string> options;
    std::string intervals;  // the summary's line; empty: no bootstrap
    long errorbars;         // -1: no status line
    std::size_t lacked;     // the table rows of a triple that the triple file lacks
  };
  const std::string counts_seed_1 =
      "replicates (--bootstrap), resampling each column's counts, multinomial (--resample counts), seed 1";
  const std::vector<Case> cases = {
      {f3, {"--bootstrap", "50", "--seed", "9", "--level", "0.9"},
       "bootstrap percentile intervals at level 0.9: 50 replicates (--bootstrap), resampling each column's counts, "
       "multinomial (--resample counts), seed 9",
       8 * 7, 0},
      {f3, {"--bootstrap", "20", "--resample", "rows", "--top", "3", "--seed", "18446744073709551615"},
       "20 replicates (--bootstrap), resampling the rows with replacement (--resample rows), seed "
       "18446744073709551615",
       8 * 7, 17 + 20},
      // Columns with a measure without a value (Caenis and Gammarus, each
      // at one site) are left out of the chart with their intervals.
      {rare, {"--bootstrap", "30"}, "30 " + counts_seed_1, 3 * 7, 0},
      // A phase that did not run has no intervals to show.
      {f3, {"--bootstrap", "20", "--only", "triples"}, "20 " + counts_seed_1, -1, 0},
      {f3, {"--bootstrap", "20", "--only", "columns"}, "20 " + counts_seed_1, 8 * 7, 0},
      {f3, {}, "", -1, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> options = c.options;
    if (c.input == rare) options.insert(options.end(), rare_options.begin(), rare_options.end());
    SCOPED_TRACE(::testing::PrintToString(options));
    const fs::path page = dir_ / "bootstrap.html";
    const ChildEnding ran = run(c.input, page, options);
    ASSERT_EQ(ran.exit_status, 0) << ran.err;
    const PageStatus status = open(page);
    const auto only = std::find(options.begin(), options.end(), "--only");
    const bool triples = only == options.end() || only[1] == "triples";
    expect_rendered(status, triples, only == options.end() || only[1] == "columns", {});
    const bool bootstrap = !c.intervals.empty();
    EXPECT_EQ(status.dom.find("<dt>Intervals</dt>") != std::string::npos, bootstrap);
    if (bootstrap) {
      EXPECT_NE(status.dom.find(c.intervals + "; the intervals of columns_ci and triples_ci</dd>"), std::string::npos);
    }
    if (c.errorbars >= 0) {
      ASSERT_TRUE(status.errorbars.contains("diversity"));
      EXPECT_EQ(status.errorbars.at("diversity"), c.errorbars);
    } else {
      EXPECT_TRUE(status.errorbars.empty());
    }
    EXPECT_EQ(count_of(status.dom, "<th>negative share</th>"), bootstrap && triples ? 2u : 0u);
    EXPECT_EQ(count_of(status.dom, ">not in the triple file</td>"), c.lacked);
  }
}

// A run that stops writes no report, removes an old one, and says so before
// its error line.
TEST_F(ReportTest, StoppedRunLeavesNoReport) {
  std::string text;
  for (int row = 0; row < 50; ++row) text += "1,2,3,4\n";
  text += "1,2\n";  // a short line stops the load
  write_file(dir_ / "short.txt", text);
  const fs::path page = dir_ / "stopped.html";
  write_file(page, "an old report");
  const ChildEnding ran = run(dir_ / "short.txt", page);
  EXPECT_EQ(ran.exit_status, 1);
  EXPECT_FALSE(fs::exists(page));
  EXPECT_EQ(ran.err, "infodiv: no report: the run did not end normally (" + page.string() +
                         " not written)\ninfodiv: error: Subscript out of range at " + (dir_ / "short.txt").string() +
                         " line 51, field 3\n");
}

}  // namespace

// A report path that names the input or a result file stops the run before
// it deletes or writes anything, so that no file is lost.
TEST_F(ReportTest, ReportPathThatWouldReplaceAFileStopsFirst) {
  const fs::path input = dir_ / "input.txt";
  write_file(input, "1,2,3\n4,5,6\n7,8,10\n");
  for (const fs::path& named : {input, dir_ / "results.txt", dir_ / "results2.txt"}) {
    SCOPED_TRACE(named.string());
    write_file(dir_ / "results.txt", "kept\r\n");
    write_file(dir_ / "results2.txt", "kept\r\n");
    const auto before = slurp(named);
    const ChildEnding ran = run(input, dir_ / "." / named.filename());
    EXPECT_EQ(ran.exit_status, 1);
    EXPECT_EQ(ran.err, "infodiv: no report: the run did not end normally (" + (dir_ / "." / named.filename()).string() +
                           " not written)\ninfodiv: error: The report would replace " + named.string() +
                           "; name another file\n");
    EXPECT_EQ(slurp(named), before);
  }
}

// With --profile the page draws every column's profile (the highlighted ones
// at least; a column of zeros left out and counted), and with --similarity
// its summary names the similarity used; without, it names the cosine and
// the profile section says why it is empty.
TEST_F(ReportTest, ProfilesChartAndTheSimilarityUsed) {
  const fs::path input = dir_ / "sites.csv";
  write_file(input, "site,a,b,c,zero\ns1,1,2,0,0\ns2,3,1,5,0\ns3,0,4,2,0\ns4,2,2,3,0\n");
  write_file(dir_ / "map.tsv", "\ts1\ts2\ts3\ts4\ns1\t1\t0.5\t0.25\t0\ns2\t0.5\t1\t0.5\t0.25\n"
                               "s3\t0.25\t0.5\t1\t0.5\ns4\t0\t0.25\t0.5\t1\n");
  const fs::path page = dir_ / "profiles.html";
  ASSERT_EQ(run(input, page, {"--header", "--row-names", "--format", "tsv", "--undefined", "nan", "--only",
                              "columns", "--similarity", (dir_ / "map.tsv").string(), "--profile", "0,1,2,inf"})
                .exit_status,
            0);
  PageStatus status = open(page);
  expect_rendered(status, false, true, {"a", "b", "c", "zero"});
  ASSERT_EQ(status.charts["profiles"].rfind("marks ", 0), 0u) << status.charts["profiles"];
  EXPECT_GT(std::stol(status.charts["profiles"].substr(6)), 0);
  EXPECT_NE(status.dom.find("given: " + (dir_ / "map.tsv").string() + " (--similarity)"), std::string::npos);
  EXPECT_NE(status.dom.find("1 column is left out of the chart"), std::string::npos);

  ASSERT_EQ(run(fs::path(INFODIV_EXAMPLES) / "f3.txt", page, {"--only", "columns"}).exit_status, 0);
  status = open(page);
  EXPECT_EQ(status.charts["profiles"], "not-applicable");
  EXPECT_NE(status.dom.find("the cosine of the rows (computed from the table)"), std::string::npos);
  EXPECT_NE(status.dom.find("the run had no --profile"), std::string::npos);
}
