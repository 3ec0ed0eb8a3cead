#include "engine/report_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <string>
#include <vector>

#include "engine/output_fields.h"

namespace infodiv {
namespace {

std::string json(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

// Occurrences of `word` in `text`, whatever the letters' case.
std::size_t count_folded(std::string_view text, std::string_view word) {
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(), [](unsigned char c) { return std::tolower(c); });
  std::size_t count = 0;
  for (std::size_t at = folded.find(word); at != std::string::npos; at = folded.find(word, at + 1)) ++count;
  return count;
}

TEST(ReportPageTest, JsonStringsAreSafeInAScriptElement) {
  struct Case {
    std::string_view text, json;
  };
  // text   JSON
  const std::vector<Case> cases = {
      {"plain name", R"("plain name")"},
      {"<b>x</b>", R"("\u003cb\u003ex\u003c/b\u003e")"},
      {"a&b", R"("a\u0026b")"},
      {"\"q\"", R"("\"q\"")"},
      {"</script><script>alert(1)</script>", R"("\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e")"},
      {"<!--", R"("\u003c!--")"},
      {"back\\slash", R"("back\\slash")"},
      {"tab\tline\nreturn\r", R"("tab\tline\nreturn\r")"},
      {std::string_view("nul\0bell\x07", 9), R"("nul\u0000bell\u0007")"},
      {"Z\xC3\xBCrich \xE6\x9D\xB1 \xF0\x9F\x98\x80", "\"Z\xC3\xBCrich \xE6\x9D\xB1 \xF0\x9F\x98\x80\""},
      {"line\xE2\x80\xA8para\xE2\x80\xA9", R"("line\u2028para\u2029")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(json(c.text), c.json);
  }
}

TEST(ReportPageTest, InvalidUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string_view text, json;
  };
  // bytes   JSON: one U+FFFD per maximal invalid subpart
  const std::vector<Case> cases = {
      {"a\xFF" "b", R"("a\ufffdb")"},
      {"\xC3", R"("\ufffd")"},                          // cut-off two-byte sequence
      {"\xE2\x82", R"("\ufffd")"},                      // cut-off three-byte sequence
      {"\xE2\x82" "A", R"("\ufffdA")"},
      {"\xC0\xAF", R"("\ufffd\ufffd")"},                // overlong
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},      // a surrogate
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // beyond U+10FFFF
      {"\x80\xBF", R"("\ufffd\ufffd")"},                // lone continuation bytes
      {"\xF0\x9F\x98", R"("\ufffd")"},                  // cut-off four-byte sequence
      {"\xE0\x9F\x80", R"("\ufffd\ufffd\ufffd")"},      // overlong three-byte form
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(json(c.text), c.json);
  }
}

TEST(ReportPageTest, ScriptTextCannotEndItsElement) {
  struct Case {
    std::string_view source, text;
  };
  // source   as inlined
  const std::vector<Case> cases = {
      {R"(s="</script>")", R"(s="<\/script>")"},
      {R"(s="</SCRIPT ")", R"(s="<\/SCRIPT ")"},
      {R"(s="<!--")", R"(s="<\!--")"},
      {R"(x.replace(/</g,"&lt;"))", R"(x.replace(/</g,"&lt;"))"},  // a regular expression stays as it is
      {R"(`</${tag}>`)", R"(`</${tag}>`)"},
      {"<", "<"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source));
    EXPECT_EQ(script_element_text(c.source), c.text);
  }
}

// Hostile names, also one that looks like a marker of the page's template,
// reach the page only as escaped JSON: the page has its three script
// elements and nothing that could open or close another.
TEST(ReportPageTest, NamesCannotAddMarkup) {
  const std::vector<std::string> names = {"<b>x</b>", "a&b", "\"q\"", "</script><script>alert(1)</script>",
                                          "<!--", "@@SCRIPT@@", "Z\xC3\xBCrich", "bad\xFF"};
  ReportAggregates report(names.size());
  TripleValues v;
  v.i = 0;
  v.j = 3;
  v.k = 4;
  v.interaction = -0.5;
  report.triple_phase_run = true;
  report.add_triple(v);
  ReportRun run;
  run.input = "in</script>put.csv";
  run.rows = 2;
  run.columns = names.size();
  run.column_names = names;
  const std::string page = report_page(report, run);
  EXPECT_EQ(count_folded(page, "<script"), 3u);
  EXPECT_EQ(count_folded(page, "</script"), 3u);
  EXPECT_EQ(count_folded(page, "<!--"), 0u);
  EXPECT_EQ(page.find("@@VEGA@@"), std::string::npos);
  EXPECT_EQ(page.find("@@DATA@@"), std::string::npos);
  EXPECT_EQ(count_folded(page, "@@script@@"), 1u);  // the name, not a marker
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find(R"("Z)" "\xC3\xBC" R"(rich","bad\ufffd"])"), std::string::npos);
  EXPECT_NE(page.find(R"("triples":{"count":1,)"), std::string::npos);
  EXPECT_NE(page.find(R"("column_values":null)"), std::string::npos);
  EXPECT_NE(page.find("BSD-3-Clause"), std::string::npos);  // the bundle's licence travels with it
}

// The bootstrap's intervals reach the page as numbers, null where a bound
// has no value or none that JSON can hold and throughout where the triple
// file lacks the triple, with the seed as text that keeps its 64 bits; a run
// without a bootstrap has no such data.
TEST(ReportPageTest, BootstrapIntervalsAsData) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  ReportAggregates report(4);
  report.triple_phase_run = report.column_phase_run = true;
  TripleValues held, lacked;
  held.k = 2;
  held.interaction = -0.5;
  lacked.k = 3;
  lacked.interaction = 0.25;
  lacked.j = held.j = 1;
  report.add_triple(held);
  report.add_triple(lacked);
  ReportRun run;
  run.columns = 4;
  EXPECT_EQ(report_page(report, run).find(R"("bootstrap":)"), std::string::npos);

  BootstrapOptions options;
  options.replicates = 200;
  options.level = 0.9;
  options.resample = Resample::Rows;
  options.seed = 18446744073709551615u;
  const IntervalValueSinks sinks = reporting_intervals(report, options);
  // column   lower  upper  defined
  const std::vector<Interval> columns = {{0.25, 0.75, 200}, {nan, nan, 0}, {-inf, inf, 3}};
  for (std::size_t c = 0; c < columns.size(); ++c) {
    for (std::size_t f = 0; f < kColumnFields.size(); ++f) sinks.column({c, f, 0.5, columns[c]});
  }
  sinks.triple({{0, 1, 2, -0.5}, {-0.75, 0.125, 198}, 0.875});
  const std::string page = report_page(report, run);
  for (const std::string& data : {
           R"("bootstrap":{"replicates":200,"level":0.9,"resample":"rows","seed":"18446744073709551615","columns":{")" +
               std::string(kColumnFields[0].name) + R"(":{"lower":[0.25,null,null],"upper":[0.75,null,null],)" +
               R"("defined":[200,0,3]},)",
           std::string(R"("triples":{"highest":{"lower":[null,-0.75],"upper":[null,0.125],"negative_share":)") +
               R"([null,0.875],"defined":[null,198]},"lowest":{"lower":[-0.75,null],"upper":[0.125,null],)" +
               R"("negative_share":[0.875,null],"defined":[198,null]}}})"}) {
    EXPECT_NE(page.find(data), std::string::npos) << data;
  }
}

}  // namespace
}  // namespace infodiv
