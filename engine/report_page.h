// The HTML report of a run: one self-contained page that draws the report's
// aggregates (report_data.h) with Vega, inlined with the page's own script
// and its data, so that it opens offline in any current browser. The charts
// are Vega chart definitions that the page's script fills with the data; every
// text from the input (column names, the input's name) reaches the page as
// JSON data and the page sets it as text, never as markup.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/analysis.h"
#include "engine/output.h"
#include "engine/report_data.h"

namespace infodiv {

// What the page says about the run besides its aggregates.
struct ReportRun {
  std::string input;  // the input's name as messages show it
  std::size_t rows = 0, columns = 0;
  std::vector<std::string> column_names;  // empty, or one per column
  AnalysisOptions analysis;
  OutputOptions output;
  double seconds = 0;  // the run's wall time up to the report
  std::string similarity;  // the name of the given similarity's file; empty: the rows' cosine
};

// The whole page.
std::string report_page(const ReportAggregates& report, const ReportRun& run);

// `text` as a JSON string, quotes included, that is safe inside an HTML
// script element: '<', '>' and '&' as \u escapes (so no "</script" and no
// "<!--" can form), control characters, U+2028 and U+2029 escaped, and every
// byte sequence that is not UTF-8 replaced by U+FFFD (one per maximal
// invalid subpart, as the Unicode standard recommends).
void append_json_string(std::string& out, std::string_view text);

// A script's source as it may stand inside an HTML script element: every
// "</script" becomes "<\/script" and every "<!--" becomes "<\!--", whatever
// their letters' case. A script holds such text only in a string, a template
// or a regular expression, where "\/" means "/" and "\!" means "!" (save a
// regular expression with the u flag, where "\!" is an error; today's Vega
// bundle holds neither sequence, and the browser test would catch a script
// that broke). A blind "</" escape would break a regular expression such as
// /</g, which the bundle has.
std::string script_element_text(std::string_view source);

}  // namespace infodiv
