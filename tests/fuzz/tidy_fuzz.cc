// Fuzzes how the tidy tables write names, which come from the input: the
// first byte picks TSV (even) or CSV (odd), the rest is a list of names
// separated by NUL bytes. A CSV row of the names read back as RFC 4180 says
// gives every name as it was, its values after them; TSV takes a name as it
// is, or refuses the first one with a tab or line break and names it.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_error.h"
#include "engine/output_fields.h"
#include "engine/tidy_sink.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using infodiv::TidyFormat;
using infodiv::TidyKeys;

// The fields of one CSV record at the start of `text`, read strictly as RFC
// 4180 writes them (LF ends the record): nothing when the text breaks a rule.
std::optional<std::vector<std::string>> read_csv_record(std::string_view text, std::size_t& end) {
  std::vector<std::string> fields;
  std::size_t p = 0;
  for (;;) {
    std::string field;
    if (p < text.size() && text[p] == '"') {
      for (++p;; ++p) {
        if (p >= text.size()) return std::nullopt;
        if (text[p] == '"') {
          if (p + 1 < text.size() && text[p + 1] == '"') {
            field += '"';
            ++p;
          } else {
            ++p;
            break;
          }
        } else {
          field += text[p];
        }
      }
    } else {
      while (p < text.size() && text[p] != ',' && text[p] != '\n') {
        if (text[p] == '"' || text[p] == '\r') return std::nullopt;
        field += text[p++];
      }
    }
    fields.push_back(field);
    if (p >= text.size()) return std::nullopt;  // every record ends in LF
    if (text[p] == '\n') {
      end = p + 1;
      return fields;
    }
    if (text[p] != ',') return std::nullopt;
    ++p;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return 0;
  const TidyFormat format = data[0] % 2 == 0 ? TidyFormat::Tsv : TidyFormat::Csv;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> names;
  for (std::size_t start = 0;;) {
    const std::size_t end = rest.find('\0', start);
    names.emplace_back(rest.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::optional<std::size_t> refused;
  for (std::size_t c = 0; c < names.size() && !refused; ++c) {
    if (format == TidyFormat::Tsv && names[c].find_first_of("\t\r\n") != std::string::npos) refused = c;
  }

  try {
    const TidyKeys keys(format, names, names.size());
    FUZZ_CHECK(!refused);
    // A column row and, with three names, a triple row of the first three.
    infodiv::ColumnValues column;
    column.stats.total = 143;
    column.stats.positive_count = 8;
    std::string text;
    infodiv::append_tidy_column(text, column, names.size() - 1, keys);
    infodiv::TripleValues triple;
    triple.i = 0, triple.j = names.size() > 2 ? 1 : 0, triple.k = names.size() > 2 ? 2 : 0;
    triple.interaction = -0.25;
    infodiv::append_tidy_triple(text, triple, keys);
    std::size_t used = 0, more = 0;
    std::vector<std::string> column_fields, triple_fields;
    if (format == TidyFormat::Csv) {
      column_fields = read_csv_record(text, used).value();
      triple_fields = read_csv_record(std::string_view(text).substr(used), more).value();
    } else {
      const std::size_t line_end = text.find('\n');
      for (std::string_view line : {std::string_view(text).substr(0, line_end),
                                    std::string_view(text).substr(line_end + 1, text.size() - line_end - 2)}) {
        std::vector<std::string>& fields = column_fields.empty() ? column_fields : triple_fields;
        for (std::size_t start = 0;;) {
          const std::size_t tab = line.find('\t', start);
          fields.emplace_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
          if (tab == std::string_view::npos) break;
          start = tab + 1;
        }
      }
      more = text.size() - line_end - 1;
      used = line_end + 1;
      FUZZ_CHECK(text.find('\r') == std::string::npos);
    }
    FUZZ_CHECK(used + more == text.size());
    FUZZ_CHECK(column_fields.size() == 1 + infodiv::kColumnFields.size());
    FUZZ_CHECK(column_fields[0] == names.back());
    FUZZ_CHECK(column_fields[11] == "143" && column_fields[12] == "8" && column_fields[13] == "0");
    FUZZ_CHECK(triple_fields.size() == 3 + infodiv::kTripleFields.size());
    FUZZ_CHECK(triple_fields[0] == names[triple.i] && triple_fields[1] == names[triple.j] &&
               triple_fields[2] == names[triple.k]);
    FUZZ_CHECK(triple_fields[3] == "-0.25" && triple_fields[10] == "0");
  } catch (const infodiv::RunError& e) {
    FUZZ_CHECK(refused.has_value());
    FUZZ_CHECK(e.kind() == infodiv::ErrorKind::TabOrLineBreakInName);
    FUZZ_CHECK(e.where().starts_with("column " + std::to_string(*refused) + " \""));
    FUZZ_CHECK(e.where().find_first_of("\t\r\n") == std::string::npos);
  }
  return 0;
}
