/*
 * Builds the self-contained HTML report. report_data writes the run's settings and its
 * ReportAggregates as one JSON object, emitting null for each phase that did not run. report_page
 * cuts the page template at three markers and fills in the charting library with its notices, that
 * JSON, and the page script. Numbers go through append_number, which writes NaN as null; infinite
 * orders and non-finite bounds are turned into NaN first. Strings go through append_json_string,
 * and inlined script text goes through script_element_text.
 */
#include "engine/report_page.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>

#include "core/utf8.h"
#include "engine/output_fields.h"
#include "engine/record_writer.h"
#include "engine/report_assets.h"

namespace infodiv {
namespace {

void append_hex_escape(std::string& out, unsigned code) {
  constexpr char kDigits[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kDigits[(code >> shift) & 0xF]);
}

// JSON has no NaN: a value that is none (a pair that no triple held) is null.
void append_number(std::string& out, double value) {
  // NaN covers a pair that no triple held, and values that callers mapped from infinities.
  if (std::isnan(value)) {
    out += "null";
  } else {
    append_double(out, value);
  }
}
// The integer overloads write plain decimal; the getter's return type picks which overload runs.
void append_number(std::string& out, std::uint64_t value) { out += std::to_string(value); }
void append_number(std::string& out, std::int64_t value) { out += std::to_string(value); }
void append_number(std::string& out, std::uint32_t value) { out += std::to_string(value); }
// An absent count is written as null, which the page can tell apart from zero.
void append_number(std::string& out, std::optional<std::uint64_t> value) {
  if (value) {
    append_number(out, *value);
  } else {
    out += "null";
  }
}

// "name":[v0,v1,...] for the values that `get` takes from each element.
template <typename Range, typename Get>
void append_array(std::string& out, std::string_view name, const Range& range, Get get) {
  // For example, name "counts" over {1, 0, 2} writes "counts":[1,0,2], and an empty range writes
  // "counts":[].
  out += '"';
  out += name;
  out += "\":[";
  bool first = true;
  for (const auto& element : range) {
    if (!first) out += ',';
    first = false;
    append_number(out, get(element));
  }
  out += ']';
}

template <typename Range>
void append_values(std::string& out, std::string_view name, const Range& range) {
  // The identity getter lets each element's own type choose the number format: uint64 counts,
  // double shares, uint32 third columns.
  append_array(out, name, range, [](auto v) { return v; });
}

// Writes one array per field rather than one object per triple, so entry r of each array belongs
// to the triple of rank r. The indices are widened to uint64 to reach an integer overload.
void append_triples(std::string& out, std::string_view name, const std::vector<TripleValues>& triples) {
  out += '"';
  out += name;
  out += "\":{";
  append_array(out, "i", triples, [](const TripleValues& t) { return std::uint64_t{t.i}; });
  out += ',';
  append_array(out, "j", triples, [](const TripleValues& t) { return std::uint64_t{t.j}; });
  out += ',';
  append_array(out, "k", triples, [](const TripleValues& t) { return std::uint64_t{t.k}; });
  out += ',';
  append_array(out, "interaction", triples, [](const TripleValues& t) { return t.interaction; });
  out += '}';
}

// The page can rebuild bin first + n of the histogram as the interval from (first + n) · width to
// (first + n + 1) · width, holding counts[n].
void append_triple_data(std::string& out, const ReportAggregates& report) {
  out += "{\"count\":";
  append_number(out, report.triples);
  out += ",\"histogram\":{\"width\":";
  append_number(out, report.histogram.bin_width());
  out += ",\"first\":";
  append_number(out, report.histogram.first_bin());
  out += ',';
  append_values(out, "counts", report.histogram.counts());
  out += "},";
  append_triples(out, "highest", report.highest.ranked());
  out += ',';
  append_triples(out, "lowest", report.lowest.ranked());
  out += ",\"pairs\":{";
  append_values(out, "entropy", report.pairs.entropy());
  out += ',';
  append_values(out, "strongest", report.pairs.strongest());
  out += ',';
  append_values(out, "third", report.pairs.third());
  out += "}}";
}

// The column fields in order, as the page's script takes them: name, label
// and whether the chart of the measures side by side shows the field.
void append_column_fields(std::string& out) {
  out += '[';
  for (const OutputField<ColumnValues>& field : kColumnFields) {
    // Every element ends with '}', so only the first element finds the opening bracket before it
    // and gets no comma.
    if (out.back() != '[') out += ',';
    out += "{\"name\":";
    append_json_string(out, field.name);
    out += ",\"label\":";
    append_json_string(out, field.label);
    out += ",\"charted\":";
    out += field.charted ? "true" : "false";
    out += '}';
  }
  out += ']';
}

// Each field becomes one array with an entry per column, written as an integer or a number
// according to the field's kind. The trailing comma after the last field is always followed by
// lorenz_points, so the object stays well formed.
void append_column_data(std::string& out, const ReportAggregates& report) {
  const std::vector<ColumnValues>& c = report.columns;
  out += '{';
  for (const OutputField<ColumnValues>& field : kColumnFields) {
    if (field.kind == FieldKind::Integer) {
      append_array(out, field.name, c, field.integer);
    } else {
      append_array(out, field.name, c, field.number);
    }
    out += ',';
  }
  out += "\"lorenz_points\":";
  append_number(out, std::uint64_t{kLorenzPoints});
  out += ',';
  // The curves are flat, column after column; the page slices them into runs of lorenz_points.
  append_values(out, "lorenz", report.lorenz);
  out += '}';
}

// The orders with +inf as null (JSON has no infinity; the page names it),
// and each column's Hill numbers at them, column after column.
void append_profile_data(std::string& out, const ReportAggregates& report) {
  out += '{';
  // Both infinities become NaN and so null, which the page shows by name.
  append_array(out, "orders", report.profile_orders,
               [](double q) { return std::isinf(q) ? std::numeric_limits<double>::quiet_NaN() : q; });
  out += ',';
  for (const OutputField<ProfilePoint>& field : kProfileFields) {
    // The order is skipped because the orders array already carries it.
    if (field.name == "q") continue;
    append_array(out, field.name, report.profiles, field.number);
    out += ',';
  }
  // The loop leaves a comma after its last array; overwriting that comma closes the object.
  out.back() = '}';
}

// An interval's bound as the page takes it: null where it has none (no
// replicate with a value), and where it is not finite, as JSON has no
// infinity.
double bound(double value) { return std::isfinite(value) ? value : std::numeric_limits<double>::quiet_NaN(); }

// Per field of kColumnFields: each column's lower and upper bounds and its
// replicates with a value.
void append_column_intervals(std::string& out, const std::vector<Interval>& intervals) {
  // The intervals are stored column by column with the fields inside, so field f of column c sits
  // at c · fields + f. The loop below regroups them into one row per field.
  const std::size_t fields = kColumnFields.size();
  const std::size_t columns = intervals.size() / fields;
  std::vector<Interval> field_intervals(columns);
  out += '{';
  for (std::size_t f = 0; f < fields; ++f) {
    for (std::size_t c = 0; c < columns; ++c) field_intervals[c] = intervals[c * fields + f];
    if (f > 0) out += ',';
    append_json_string(out, kColumnFields[f].name);
    out += ":{";
    append_array(out, "lower", field_intervals, [](const Interval& v) { return bound(v.lower); });
    out += ',';
    append_array(out, "upper", field_intervals, [](const Interval& v) { return bound(v.upper); });
    out += ',';
    // The replicate count is widened to uint64 for the integer overload.
    append_array(out, "defined", field_intervals, [](const Interval& v) { return std::uint64_t{v.defined}; });
    out += '}';
  }
  out += '}';
}

// By rank, as the extreme triples' lists: null throughout where the triple
// file lacks the triple.
void append_triple_intervals(std::string& out, std::string_view name,
                             const std::vector<std::optional<TripleInterval>>& intervals) {
  using Line = std::optional<TripleInterval>;
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  out += '"';
  out += name;
  out += "\":{";
  // A rank with no interval writes null in every array, so all four arrays keep the same length.
  append_array(out, "lower", intervals, [&](const Line& v) { return v ? bound(v->interval.lower) : kNone; });
  out += ',';
  append_array(out, "upper", intervals, [&](const Line& v) { return v ? bound(v->interval.upper) : kNone; });
  out += ',';
  append_array(out, "negative_share", intervals, [&](const Line& v) { return v ? v->negative_share : kNone; });
  out += ',';
  // An optional count is used so that a missing triple gives null rather than 0 replicates.
  append_array(out, "defined", intervals, [](const Line& v) {
    return v ? std::optional<std::uint64_t>(v->interval.defined) : std::nullopt;
  });
  out += '}';
}

std::string_view resample_name(Resample resample) { return resample == Resample::Rows ? "rows" : "counts"; }

// The seed as a string: a JSON number above 2^53 would not keep its digits.
void append_bootstrap_data(std::string& out, const ReportAggregates& report, const ReportIntervals& intervals) {
  out += "{\"replicates\":";
  append_number(out, std::uint64_t{intervals.options.replicates});
  out += ",\"level\":";
  append_number(out, intervals.options.level);
  out += ",\"resample\":\"";
  out += resample_name(intervals.options.resample);
  out += "\",\"seed\":\"";
  out += std::to_string(intervals.options.seed);
  out += "\",\"columns\":";
  // Columns and triples each read null when their phase did not run, even though the bootstrap
  // section exists.
  if (report.column_phase_run) {
    append_column_intervals(out, intervals.columns);
  } else {
    out += "null";
  }
  out += ",\"triples\":";
  if (report.triple_phase_run) {
    out += '{';
    append_triple_intervals(out, "highest", intervals.highest);
    out += ',';
    append_triple_intervals(out, "lowest", intervals.lowest);
    out += '}';
  } else {
    out += "null";
  }
  out += '}';
}

// The switch breaks out for Both so the function can return on every path; any other value also
// gets "both".
std::string_view phases_name(Phases only) {
  switch (only) {
    case Phases::TriplesOnly: return "triples";
    case Phases::ColumnsOnly: return "columns";
    case Phases::Both: break;
  }
  return "both";
}

std::string_view format_name(OutputFormat format) {
  switch (format) {
    case OutputFormat::Tsv: return "tsv";
    case OutputFormat::Csv: return "csv";
    case OutputFormat::Records: break;
  }
  return "records";
}

std::string report_data(const ReportAggregates& report, const ReportRun& run) {
  std::string out = "{\"input\":";
  append_json_string(out, run.input);
  out += ",\"rows\":";
  append_number(out, std::uint64_t{run.rows});
  out += ",\"columns\":";
  append_number(out, std::uint64_t{run.columns});
  out += ",\"named\":";
  // Without names, each column is named by its index as a decimal string and named is false.
  out += run.column_names.empty() ? "false" : "true";
  out += ",\"names\":[";
  for (std::size_t c = 0; c < run.columns; ++c) {
    if (c > 0) out += ',';
    // When names exist, the code relies on there being at least run.columns of them.
    append_json_string(out, run.column_names.empty() ? std::to_string(c) : run.column_names[c]);
  }
  out += "],\"mode\":";
  out += run.analysis.fast ? "\"fast\"" : "\"exact\"";
  out += ",\"threads\":";
  append_number(out, std::uint64_t{run.analysis.threads});
  out += ",\"only\":\"";
  out += phases_name(run.analysis.only);
  out += "\",\"format\":\"";
  out += format_name(run.output.format);
  out += "\",\"top\":";
  append_number(out, std::uint64_t{run.output.top});
  out += ",\"min_abs_interaction\":";
  // An unset threshold is written as null, distinct from a threshold of zero.
  if (run.output.min_abs_interaction) {
    append_number(out, *run.output.min_abs_interaction);
  } else {
    out += "null";
  }
  out += ",\"seconds\":";
  append_number(out, run.seconds);
  out += ",\"similarity\":";
  if (run.similarity.empty()) {
    out += "null";
  } else {
    append_json_string(out, run.similarity);
  }
  out += ",\"profiles\":";
  if (report.profile_phase_run) {
    append_profile_data(out, report);
  } else {
    out += "null";
  }
  out += ",\"triples\":";
  if (report.triple_phase_run) {
    append_triple_data(out, report);
  } else {
    out += "null";
  }
  out += ",\"column_fields\":";
  append_column_fields(out);
  out += ",\"column_values\":";
  if (report.column_phase_run) {
    append_column_data(out, report);
  } else {
    out += "null";
  }
  // Only after a bootstrap, so that the data of a run without one stays as it was.
  if (report.intervals) {
    out += ",\"bootstrap\":";
    append_bootstrap_data(out, report, *report.intervals);
  }
  out += '}';
  return out;
}

// The text of `page_template` up to `marker`, which the template holds once
// after `from`; `from` moves past the marker. The template is split before
// anything is filled in, so no filled-in text is ever taken for a marker.
std::string_view template_part(std::string_view page_template, std::string_view marker, std::size_t& from) {
  const std::size_t at = page_template.find(marker, from);
  if (at == std::string_view::npos) throw std::logic_error("the report template lacks " + std::string(marker));
  const std::string_view part = page_template.substr(from, at - from);
  from = at + marker.size();
  return part;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    std::size_t invalid = 0;
    const std::size_t length = utf8_sequence_length(text, &invalid);
    if (length == 0) {
      out += "\\ufffd";
      text.remove_prefix(invalid);
      continue;
    }
    if (length == 1) {
      const char c = text[0];
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<':
        case '>':
        case '&': append_hex_escape(out, static_cast<unsigned char>(c)); break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            append_hex_escape(out, static_cast<unsigned char>(c));
          } else {
            out += c;
          }
      }
    } else if (text.substr(0, 3) == "\xE2\x80\xA8" || text.substr(0, 3) == "\xE2\x80\xA9") {
      // Line and paragraph separators end a line in older scripts' strings.
      append_hex_escape(out, text[2] == '\xA8' ? 0x2028 : 0x2029);
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  out += '"';
}

std::string script_element_text(std::string_view source) {
  // ASCII-only lowering makes the match case-insensitive, as HTML tag names are.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const auto starts_with = [&](std::size_t at, std::string_view word) {
    // `at` can equal the source's size when '<' is last; the size check then rejects the word
    // without reading past the end.
    if (source.size() - at < word.size()) return false;
    for (std::size_t n = 0; n < word.size(); ++n) {
      if (lower(source[at + n]) != word[n]) return false;
    }
    return true;
  };
  std::string out;
  out.reserve(source.size());
  for (std::size_t at = 0; at < source.size(); ++at) {
    out += source[at];
    if (source[at] != '<') continue;
    // A backslash goes after the '<', so "</script" becomes "<\/script" and "<!--" becomes
    // "<\!--". Neither can end the script element or open a comment within it.
    if (starts_with(at + 1, "/script")) {
      out += '\\';
    } else if (starts_with(at + 1, "!--")) {
      out += '\\';
    }
  }
  return out;
}

std::string report_page(const ReportAggregates& report, const ReportRun& run) {
  // The template is filled in order: its text up to @@VEGA@@, the library, the text up to
  // @@DATA@@, the JSON, the text up to @@SCRIPT@@, the page script, then the rest.
  const std::string_view page_template = report_assets::page_template();
  // The licence of the inlined library travels with it, as a comment that
  // no text of the notice can close early.
  std::string library = "/*\n";
  for (const char c : report_assets::notices()) {
    if (c == '/' && library.back() == '*') library += ' ';
    library += c;
  }
  library += "*/\n";
  library += report_assets::vega_bundle();
  std::size_t from = 0;
  std::string page(template_part(page_template, "@@VEGA@@", from));
  page += script_element_text(library);
  page += template_part(page_template, "@@DATA@@", from);
  page += report_data(report, run);
  page += template_part(page_template, "@@SCRIPT@@", from);
  page += script_element_text(report_assets::page_script());
  page += page_template.substr(from);
  return page;
}

}  // namespace infodiv
