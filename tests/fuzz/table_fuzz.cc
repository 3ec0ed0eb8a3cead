// Fuzzes the table reader: headers, row names, quoting, separators, decimal
// commas, transposition and --strict. The first byte picks the options, the
// rest is the text. Reading ends with a table whose shape and names agree
// with the options, or with a named error at a line of the text; and the
// options relate as they must:
// - transposed, the same text gives the transposed matrix and swapped names,
//   or the same error (duplicate names aside: which names must differ
//   depends on the orientation);
// - whatever --strict reads, the default rule reads alike;
// - a decimal comma reads as a decimal point would in the text with ','
//   and '.' swapped;
// - without options and without quotes or blank lines, the plain reader
//   reads the same cells, or stops at the same line and field.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>

#include "core/run_error.h"
#include "input/plain_reader.h"
#include "input/table_reader.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using infodiv::ErrorKind;
using infodiv::RunError;
using infodiv::LabelledTable;
using infodiv::TableOptions;

constexpr std::size_t kMaxText = 4096;

using Outcome = std::variant<LabelledTable, RunError>;

Outcome read(std::string_view text, const TableOptions& options) {
  try {
    return infodiv::read_table(text, options, "in", [](std::string_view notice) { FUZZ_CHECK(!notice.empty()); });
  } catch (const RunError& e) {
    return e;
  }
}

const RunError* error_of(const Outcome& o) { return std::get_if<RunError>(&o); }
const LabelledTable* table_of(const Outcome& o) { return std::get_if<LabelledTable>(&o); }

bool same_cells(const infodiv::DataMatrix& a, const infodiv::DataMatrix& b, bool transposed) {
  if (transposed ? a.columns() != b.rows() || a.rows() != b.columns() : a.columns() != b.columns() || a.rows() != b.rows()) {
    return false;
  }
  for (std::size_t c = 0; c < a.columns(); ++c) {
    for (std::size_t r = 0; r < a.rows(); ++r) {
      if (!same_bits(a.at(c, r), transposed ? b.at(r, c) : b.at(c, r))) return false;
    }
  }
  return true;
}

// The error's place without the text found or advice after it.
std::string place_of(const RunError& e) {
  const std::string& where = e.where();
  return where.substr(0, std::min(where.find(": \""), where.find(" (")));
}

std::string swap_comma_and_point(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = c == ',' ? '.' : c == '.' ? ',' : c;
  return out;
}

void check_table(const LabelledTable& table, const TableOptions& options) {
  const infodiv::DataMatrix& m = table.matrix;
  FUZZ_CHECK(m.loaded() && m.columns() > 0 && m.rows() > 0);
  const bool names_from_header = options.header && !options.transpose;
  const bool names_from_rows = options.row_names && options.transpose;
  FUZZ_CHECK(table.column_names.size() == (names_from_header || names_from_rows ? m.columns() : 0));
  FUZZ_CHECK(table.row_names.size() == ((options.header && options.transpose) || (options.row_names && !options.transpose)
                                            ? m.rows()
                                            : 0));
  std::unordered_set<std::string> seen(table.column_names.begin(), table.column_names.end());
  FUZZ_CHECK(seen.size() == table.column_names.size());
  for (std::size_t c = 0; c < m.columns(); ++c) {
    for (std::size_t r = 0; r < m.rows(); ++r) FUZZ_CHECK(std::isfinite(m.at(c, r)));
  }
}

void check_error(const RunError& e) {
  const std::string name(infodiv::error_name(e.kind()));
  FUZZ_CHECK(name != "Unknown error");
  FUZZ_CHECK(std::string_view(e.what()).starts_with(name + " at in "));
  FUZZ_CHECK(e.kind() != ErrorKind::SubscriptOutOfRange && e.kind() != ErrorKind::OutOfMemory);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kMaxText) return -1;
  const std::uint8_t bits = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  TableOptions options;
  options.header = bits & 1;
  options.row_names = bits & 2;
  options.transpose = bits & 4;
  options.strict = bits & 8;
  options.decimal_comma = bits & 16;
  static constexpr const char* kSeparators[] = {",", ";", "tab", "space", "auto", "|", ";", "auto"};
  options.separator = *infodiv::separator_from_name(kSeparators[bits >> 5]);
  if (!infodiv::table_options_conflict(options).empty()) return -1;

  const Outcome outcome = read(text, options);
  if (const LabelledTable* table = table_of(outcome)) check_table(*table, options);
  if (const RunError* e = error_of(outcome)) check_error(*e);

  TableOptions flipped = options;
  flipped.transpose = !options.transpose;
  const Outcome other = read(text, flipped);
  if (table_of(outcome) && table_of(other)) {
    FUZZ_CHECK(same_cells(table_of(outcome)->matrix, table_of(other)->matrix, true));
    FUZZ_CHECK(table_of(outcome)->column_names == table_of(other)->row_names);
    FUZZ_CHECK(table_of(outcome)->row_names == table_of(other)->column_names);
  } else if (error_of(outcome) && error_of(other) && error_of(outcome)->kind() != ErrorKind::DuplicateName &&
             error_of(other)->kind() != ErrorKind::DuplicateName) {
    FUZZ_CHECK(std::string_view(error_of(outcome)->what()) == error_of(other)->what());
  } else {
    const auto duplicate = [](const RunError* e) { return e != nullptr && e->kind() == ErrorKind::DuplicateName; };
    FUZZ_CHECK(duplicate(error_of(outcome)) || duplicate(error_of(other)));
  }

  if (options.strict && table_of(outcome)) {
    TableOptions lenient = options;
    lenient.strict = false;
    const Outcome read_leniently = read(text, lenient);
    FUZZ_CHECK(table_of(read_leniently) != nullptr);
    FUZZ_CHECK(same_cells(table_of(outcome)->matrix, table_of(read_leniently)->matrix, false));
  }

  if (options.decimal_comma && options.separator.kind != infodiv::SeparatorKind::Automatic) {
    TableOptions point = options;
    point.decimal_comma = false;
    const Outcome swapped = read(swap_comma_and_point(text), point);
    FUZZ_CHECK((error_of(outcome) == nullptr) == (error_of(swapped) == nullptr));
    if (const LabelledTable* table = table_of(outcome)) {
      FUZZ_CHECK(same_cells(table->matrix, table_of(swapped)->matrix, false));
      for (std::size_t n = 0; n < table->column_names.size(); ++n) {
        FUZZ_CHECK(swap_comma_and_point(table->column_names[n]) == table_of(swapped)->column_names[n]);
      }
    } else {
      FUZZ_CHECK(error_of(outcome)->kind() == error_of(swapped)->kind());
      FUZZ_CHECK(place_of(*error_of(outcome)) == place_of(*error_of(swapped)));
    }
  }

  const bool plain_options = options == TableOptions{};
  if (plain_options && text.find('"') == std::string_view::npos) {
    infodiv::FieldReader lines(text, infodiv::kPlainFieldRules, "in");
    std::vector<infodiv::Field> fields;
    std::size_t columns = 0;
    bool blank_line = true;  // also when there is no line at all
    for (bool first = true; lines.next(fields); first = false) {
      if (first) columns = fields.size(), blank_line = false;
      blank_line = blank_line || fields.empty() ||
                   (fields.size() == 1 && fields[0].text.find_first_not_of(" \t") == std::string_view::npos);
    }
    if (!blank_line) {
      try {
        const infodiv::DataMatrix plain = infodiv::load_data_matrix(text, columns, "in");
        FUZZ_CHECK(table_of(outcome) != nullptr);
        FUZZ_CHECK(same_cells(plain, table_of(outcome)->matrix, false));
      } catch (const RunError& e) {
        FUZZ_CHECK(error_of(outcome) != nullptr);
        FUZZ_CHECK(place_of(e) == place_of(*error_of(outcome)));
        FUZZ_CHECK(error_of(outcome)->kind() ==
                   (e.kind() == ErrorKind::Overflow ? ErrorKind::Overflow : ErrorKind::MissingField));
      }
    }
  }
  return 0;
}
