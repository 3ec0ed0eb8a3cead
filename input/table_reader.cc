/*
 * Reads a separated text table into a DataMatrix with optional column and row names. read_table
 * resolves the separator, takes the header and the first data line, which together fix the column
 * count, and reconciles a header that has a corner field. It then reads every line's fields in
 * order through ValueReader, collecting cells line after line. With transpose the cells form one
 * matrix column per line and the two name lists swap places.
 */
#include "input/table_reader.h"

#include <stdexcept>
#include <unordered_map>

#include "core/run_error.h"
#include "core/utf8.h"
#include "input/leading_number.h"
#include "input/plain_reader.h"
#include "input/separator_choice.h"
#include "input/text_rules.h"

namespace infodiv {
namespace {

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_space_or_tab(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space_or_tab(s.back())) s.remove_suffix(1);
  return s;
}

struct Name {
  std::string text;
  std::size_t line = 0, field = 0;
};

Name checked_name(const Field& field, std::size_t number, std::string_view source) {
  if (!is_utf8(field.text)) {
    throw RunError(ErrorKind::InvalidUtf8, field_place(source, field.line, number) + ": " + quoted_excerpt(field.text));
  }
  return {std::string(field.text), field.line, number};
}

// Names of matrix columns, each seen once.
class UniqueNames {
 public:
  // The first occurrence stays in the map, so a repeat is reported at its own place together with
  // the first one's line and field.
  void add(const Name& name, std::string_view source) {
    const auto [at, added] = seen_.emplace(name.text, name);
    if (!added) {
      throw RunError(ErrorKind::DuplicateName, field_place(source, name.line, name.field) + ": " + quoted_excerpt(name.text) +
                                                   " (also at line " + std::to_string(at->second.line) + ", field " +
                                                   std::to_string(at->second.field) + ")");
    }
  }

 private:
  std::unordered_map<std::string, Name> seen_;
};

// The text that the leading-number rule reads for a field: with the decimal
// comma, ',' becomes the mark and '.' a character that ends a number.
std::string_view number_text(std::string_view field, bool decimal_comma, std::string& scratch) {
  // With the decimal comma the returned view points into scratch and is valid until scratch
  // changes; "3,25" becomes "3.25", and "1.000,5" becomes "1_000.5", which reads 1.
  if (!decimal_comma) return field;
  scratch.assign(field);
  for (char& c : scratch) {
    if (c == '.') {
      c = '_';
    } else if (c == ',') {
      c = '.';
    }
  }
  return scratch;
}

// Text where a number is expected: not blank, and no leading number.
bool holds_text(std::string_view number) {
  // A blank field is empty rather than text, and "12abc" has a leading number, so only a field
  // such as "abc" counts.
  return !trim_blanks(number).empty() && leading_number(number).length == 0;
}

constexpr std::string_view kHeaderAdvice = "give --header if the first line names the columns";

std::string header_notice(std::string_view source, std::size_t line, std::size_t field, std::string_view text) {
  return field_place(source, line, field) + " holds text where a number is expected (" + quoted_excerpt(text) +
         ", read as 0); " + std::string(kHeaderAdvice);
}

class ValueReader {
 public:
  ValueReader(const TableOptions& options, std::string_view source) : options_(options), source_(source) {}

  // The value of field `number` of a line; `first_line` when no header
  // comes before it.
  double value(const Field& field, std::size_t number, bool first_line) {
    const std::string_view text = number_text(field.text, options_.decimal_comma, scratch_);
    // Blanks around a number change nothing it reads.
    const std::string_view trimmed = options_.strict ? trim_blanks(text) : text;
    const LeadingNumber n = leading_number(trimmed);
    // Strict: one complete number.
    if (options_.strict && !is_complete_number(text)) {
      // The header advice is added only on the first line of a file without header, and only when
      // the field is text rather than a malformed number.
      const bool advise_header = first_line && holds_text(text);
      throw RunError(ErrorKind::NotANumber, field_place(source_, field.line, number) + ": " + quoted_excerpt(field.text) +
                                                (advise_header ? " (" + std::string(kHeaderAdvice) + ")" : std::string()));
    }
    // Overflow is checked after the strict test, so in strict mode a field that is not one
    // complete number is reported as Not a number first.
    if (n.status == NumberStatus::OutOfRange) {
      throw RunError(ErrorKind::Overflow, field_place(source_, field.line, number));
    }
    return n.value;
  }

 private:
  const TableOptions& options_;
  std::string_view source_;
  std::string scratch_;
};

}  // namespace

std::string_view table_options_conflict(const TableOptions& options) {
  // Separator{} is the plain comma, which cannot also be the decimal mark; an empty result means
  // no conflict.
  if (options.decimal_comma && options.separator == Separator{}) {
    return "a decimal comma needs a separator other than ',' (--sep ';', tab, space or auto)";
  }
  return "";
}

LabelledTable read_table(std::string_view text, const TableOptions& options, std::string_view source,
                 const std::function<void(std::string_view)>& notice) {
  if (const std::string_view conflict = table_options_conflict(options); !conflict.empty()) {
    // A conflict is a caller error, thrown as invalid_argument rather than a RunError, before any
    // text is read.
    throw std::invalid_argument(std::string(conflict));
  }
  Separator separator = options.separator;
  if (separator.kind == SeparatorKind::Automatic) {
    separator = choose_separator(text, {options.header, options.row_names, options.decimal_comma}, source);
    if (separator != Separator{} && notice) {
      notice("--sep auto: " + separator_name(separator) + " separates the fields of " + std::string(source));
    }
  }

  FieldReader reader(text, FieldRules{separator}, source);
  std::vector<Field> fields;
  const auto past_end = [&] {
    return RunError(ErrorKind::InputPastEndOfFile, line_place(source, reader.line_after_last()));
  };
  std::vector<Name> header;
  std::size_t header_end_line = 0;
  if (options.header) {
    if (!reader.next(fields)) throw past_end();
    for (std::size_t f = 0; f < fields.size(); ++f) header.push_back({std::string(fields[f].text), fields[f].line, f + 1});
    header_end_line = reader.end_line();
  }
  if (!reader.next(fields)) throw past_end();

  // The number of data columns, and the header's names for them.
  const std::size_t skipped = options.row_names ? 1 : 0;  // the row-name field
  // With a header and no row names the header fixes the width; otherwise the first data line does,
  // less its row-name field, so "a,1,0" with row names gives 2 columns.
  const std::size_t columns = options.header && !options.row_names ? header.size() : fields.size() - skipped;
  if (columns == 0) {
    throw RunError(ErrorKind::MissingField, field_place(source, reader.end_line(), 2) + " (no number after the row name)");
  }
  // With row names a header may hold a corner field: for 2 data columns, 3 names lose the first
  // and 2 stay, 1 name is a missing field at the header's field 2, and 4 or more names are an
  // extra field at the fourth name.
  if (options.header && options.row_names) {
    if (header.size() == columns + 1) {
      header.erase(header.begin());  // the corner
    } else if (header.size() < columns) {
      throw RunError(ErrorKind::MissingField, field_place(source, header_end_line, header.size() + 1) + " (" +
                                                  std::to_string(columns) + " names expected, one per data column)");
    } else if (header.size() > columns + 1) {
      const Name& extra = header[columns + 1];
      throw RunError(ErrorKind::ExtraField, field_place(source, extra.line, extra.field) + ": " + quoted_excerpt(extra.text) +
                                                " (line " + std::to_string(reader.end_line()) + " has " +
                                                std::to_string(columns) + " data fields)");
    }
  }
  UniqueNames column_names;
  for (const Name& name : header) {
    if (!is_utf8(name.text)) {
      throw RunError(ErrorKind::InvalidUtf8, field_place(source, name.line, name.field) + ": " + quoted_excerpt(name.text));
    }
    // Transposed, the header names become row names and are not checked for duplicates here; the
    // line names are checked instead as they are read.
    if (!options.transpose) column_names.add(name, source);
  }
  if (!options.header && !options.strict && notice) {
    std::string scratch;
    // This runs only without a header, outside strict mode and with a callback: the first line's
    // first data field that holds text gives one notice, then the scan stops.
    for (std::size_t f = skipped; f < fields.size() && f < skipped + columns; ++f) {
      if (holds_text(number_text(fields[f].text, options.decimal_comma, scratch))) {
        notice(header_notice(source, fields[f].line, f + 1, fields[f].text));
        break;
      }
    }
  }

  ValueReader values(options, source);
  std::vector<double> cells;  // line after line: row-major, or column-major when transposed
  std::vector<Name> row_names;
  std::size_t lines = 0;
  const std::size_t width = skipped + columns;
  // Each line's fields in order, so that the first problem in the file is the one reported.
  do {
    if (options.row_names) {
      row_names.push_back(checked_name(fields[0], 1, source));
      if (options.transpose) column_names.add(row_names.back(), source);
    }
    const bool first_line = lines == 0 && !options.header;
    // A short line's present values are read before its missing field is reported, so a bad value
    // ahead of the gap is the error given.
    for (std::size_t f = skipped; f < width && f < fields.size(); ++f) {
      cells.push_back(values.value(fields[f], f + 1, first_line));
    }
    if (fields.size() < width) {
      throw RunError(ErrorKind::MissingField, field_place(source, reader.end_line(), fields.size() + 1) + " (" +
                                                  std::to_string(width) + " fields expected)");
    }
    if (options.strict && fields.size() > width) {
      throw RunError(ErrorKind::ExtraField, field_place(source, fields[width].line, width + 1) + ": " +
                                                quoted_excerpt(fields[width].text) + " (" + std::to_string(width) +
                                                " fields expected)");
    }
    ++lines;
  } while (reader.next(fields));

  LabelledTable table;
  const auto texts = [](const std::vector<Name>& names) {
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const Name& name : names) out.push_back(name.text);
    return out;
  };
  if (options.transpose) {
    // Transposed, the cells already run one line after another, one matrix column per line, so
    // they go in as built; otherwise from_rows takes them as rows of `columns` values.
    table.matrix = DataMatrix(lines, columns, std::move(cells));
    table.column_names = texts(row_names);
    table.row_names = texts(header);
  } else {
    table.matrix = DataMatrix::from_rows(columns, lines, cells);
    table.column_names = texts(header);
    table.row_names = texts(row_names);
  }
  return table;
}

std::optional<std::string> plain_first_line_notice(std::string_view text, std::string_view source) {
  FieldReader reader(text, kPlainFieldRules, source);
  std::vector<Field> fields;
  if (!reader.next(fields)) return std::nullopt;
  for (std::size_t f = 0; f < fields.size(); ++f) {
    if (holds_text(fields[f].text)) return header_notice(source, 1, f + 1, fields[f].text);
  }
  return std::nullopt;
}

}  // namespace infodiv
