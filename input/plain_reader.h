// The plain comma-separated matrix: one row per line, one column per field,
// no names, no quotes. It parses text that the platform layer read; it opens
// no file itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/data_matrix.h"
#include "input/field_reader.h"

namespace infodiv {

// Every ',' starts a new field, nothing is quoted, and an empty line is a
// line without fields.
inline constexpr FieldRules kPlainFieldRules{Separator{}, false, false};

// The number of fields of the text's first line (0 for an empty line), or
// nothing when the text holds no line.
std::optional<std::size_t> plain_columns(std::string_view text);

// Loads the whole text as a matrix of `columns` columns, one row per line.
// Field c of each line is the value of column c (its leading number,
// leading_number.h); extra fields are ignored.
// Throws RunError "Subscript out of range" at the first missing field of a
// short line (an empty line has none), and "Overflow" for a number beyond the
// double range, each naming `source` with the line and field (both from 1).
// The text must hold at least one line.
DataMatrix load_data_matrix(std::string_view text, std::size_t columns, std::string_view source);

}  // namespace infodiv
