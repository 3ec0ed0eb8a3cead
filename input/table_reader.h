// Tables as spreadsheets and R write them: a header line of names, a first
// field of row names, quoted fields, other separators, decimal commas, taxa
// as lines instead of columns. The plain comma-separated matrix keeps its own
// reader (plain_reader.h); this one is for runs with table options. It parses
// text that the platform layer read (and decode_input decoded).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/data_matrix.h"
#include "input/field_reader.h"

namespace infodiv {

struct TableOptions {
  bool header = false;         // the first line names the columns
  bool row_names = false;      // the first field of every line names its row and is not data
  Separator separator;         // ',' by default
  bool decimal_comma = false;  // ',' is the decimal mark and '.' is not part of a number
  bool transpose = false;      // the input's lines are the matrix's columns
  bool strict = false;         // every field one complete number, every line as long as the first

  bool operator==(const TableOptions&) const = default;
};

// Why the options cannot go together (a usage error), or "" when they can:
// a decimal comma needs a separator other than ','.
std::string_view table_options_conflict(const TableOptions& options);

// A matrix with the names that the input gave its columns and rows.
struct LabelledTable {
  DataMatrix matrix;
  std::vector<std::string> column_names;  // one per matrix column, or none
  std::vector<std::string> row_names;     // one per matrix row, or none
};

// Reads `text` as a table. Errors name `source`, the line as the file
// counts it (from 1, every line end of the file counted, also inside quotes
// and in skipped lines) and the field (from 1, a row-name field included),
// whatever the options do. Notices go to `notice` (when set), one line each.
//
// Lines and fields are split by FieldReader (field_reader.h) with quotes,
// skipping lines that are empty or hold only blanks. Separator auto picks
// one with choose_separator (separator_choice.h) and tells a pick other than
// ',' through `notice`.
//
// Shape. Without row names the first line (the header, if any) fixes the
// number n of data columns; with row names the first data line does (its
// fields but the first), and a header holds n names or a corner field and n
// names. A line with fewer fields stops the run ("Missing field"); extra
// fields are ignored (strict: "Extra field"). A data line with no field after
// its row name stops the run too. Without any data line: "Input past end of
// file" at the line after the last.
//
// Names. Header and row-name fields are names; they must be UTF-8 ("Invalid
// UTF-8"), and the names of the matrix's columns must differ ("Duplicate
// name"). With transpose the row names name the matrix's columns and the
// header names its rows; without it, the reverse.
//
// Values. A field's value is its leading number (leading_number.h), of the
// field's text without its quotes; with the decimal comma ',' is the decimal
// mark and '.' ends a number. Strict: the field must be one complete number
// with at most blanks around it ("Not a number" with the text found: NA, an
// empty field, 3kg, 1 2, nan). A number beyond the double range: "Overflow".
//
// Without a header, text where a number is expected on the first line (a
// data field that is not blank and holds no leading number) reads as 0 and
// a notice suggests --header; under strict the error suggests it.
//
// Throws std::invalid_argument when table_options_conflict(options) is not "".
LabelledTable read_table(std::string_view text, const TableOptions& options, std::string_view source,
                 const std::function<void(std::string_view)>& notice);

// The same notice for the plain comma-separated reader: its text when the
// first line of `text` holds text where numbers are expected, else nothing.
std::optional<std::string> plain_first_line_notice(std::string_view text, std::string_view source);

}  // namespace infodiv
