#include "engine/report_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace infodiv
