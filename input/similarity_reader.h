// A similarity of the rows that the user gives: a square table of names and
// values, read and checked, then matched to the input's rows by name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/data_matrix.h"
#include "core/similarity_matrix.h"

namespace infodiv {

// How far a value may lie beyond [-1, 1]: a cosine computed in doubles can
// exceed 1 by a few ulps of 1 (2^-52 each), so 8 of them are allowed.
inline constexpr double kSimilarityRangeSlack = 8 * 0x1p-52;

// How far S(r, s) and S(s, r) may differ: a map stored with 12 or more
// significant digits, or computed with its products in another order, differs
// by rounding only, well inside this; a real asymmetry is far beyond it. The
// pair order's value (the upper triangle of the file) is the one kept.
inline constexpr double kSimilarityAsymmetry = 1e-12;

// A square similarity and the names of its rows, in the file's order.
struct NamedSimilarity {
  std::vector<std::string> names;
  SimilarityMatrix matrix;  // exactly symmetric
};

// Reads `text` (decoded): a header of n names (or a corner field and n
// names), then n lines of a name and n values, the separator picked as
// --sep auto picks it, every value one complete number. The table reader's
// errors name `source`, the line and the field ("Not a number" for NaN or an
// empty field, "Input past end of file" for a header alone, "Duplicate name"
// in the header). Then, naming `source` and the rows: "Duplicate name" for a
// row name seen twice; "Invalid similarity" for a table that is not square,
// a header that names the rows in another order, a value outside
// [-1, 1] widened by kSimilarityRangeSlack, a pair further apart than
// kSimilarityAsymmetry (both values given), a diagonal that is not exactly 1.
NamedSimilarity read_similarity(std::string_view text, std::string_view source);

// The checks of read_similarity on a table already in memory: `header` and
// `row_names` the names of its columns and rows, `lines` its values with
// lines.at(r, s) the value of row r and column s (each row of the table one
// column of `lines`). The Python package gives a DataFrame's values this way.
NamedSimilarity checked_similarity(std::vector<std::string> header, std::vector<std::string> row_names,
                                   const DataMatrix& lines, std::string_view source);

// The similarity of the input's rows, `row_names` in order (or, when the
// input named none, "0", "1", ... for its `rows` rows): names of `given`
// that the input lacks are ignored. A row of the input that `given` lacks
// stops the run ("Missing row", naming `source` and the row).
SimilarityMatrix similarity_of_rows(NamedSimilarity given, const std::vector<std::string>& row_names,
                                    std::size_t rows, std::string_view source);

// The similarity of the input's rows from either form of the file: the long
// form when its first line is row_a, row_b and similarity separated by ',',
// ';' or a tab (the long form's separator; a line per pair: two names and
// their value), else the square form (read_similarity, then
// similarity_of_rows).
//
// The long form's errors name `source`, the line and the field as the square
// form's do ("Missing field", "Extra field", "Not a number", "Overflow",
// "Invalid UTF-8" in a name, "Input past end of file" for a header alone);
// each value is checked as the square form's are ("Invalid similarity": out
// of range, a pair of one row that is not 1, a pair given twice in one order,
// both orders further apart than kSimilarityAsymmetry; the first line's value
// is kept). A row of the input in no pair is a "Missing row", a pair of the
// input's rows that the file lacks a "Missing pair"; a row's pair with itself
// may be left out.
SimilarityMatrix given_similarity_of_rows(std::string_view text, std::string_view source,
                                          const std::vector<std::string>& row_names, std::size_t rows);

}  // namespace infodiv
