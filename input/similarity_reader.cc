/*
 * Turns a user-given similarity file into a matrix over the input's rows. given_similarity_of_rows
 * looks at the first line: the header row_a, row_b, similarity selects the long form, which
 * LongSimilarity reads pair by pair. Any other text is the square form, which read_table reads as
 * a transposed strict table and checked_similarity checks. Both forms then map the input's rows to
 * the file's names through input_rows_in, and both yield an exactly symmetric matrix with 1 on the
 * diagonal.
 */
#include "input/similarity_reader.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <cstdio>
#include <unordered_map>

#include "core/run_error.h"
#include "core/utf8.h"
#include "input/field_reader.h"
#include "input/leading_number.h"
#include "input/table_reader.h"
#include "input/text_rules.h"

namespace infodiv {
namespace {

// %.17g prints enough digits to tell any two doubles apart, so a message shows the value that
// failed, e.g. 0.99999999999999989 rather than a rounded 1.
std::string shown_double(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string pair_place(std::string_view source, const std::vector<std::string>& names, std::size_t r,
                       std::size_t s) {
  return std::string(source) + ": rows " + quoted_excerpt(names[r]) + " and " + quoted_excerpt(names[s]);
}

// Where each of the input's rows (`row_names`, or "0", "1", ... when the
// input named none) stands among a file's names, by `index` (name to place);
// a row that the file lacks stops the run.
template <typename NameIndex>
std::vector<std::size_t> input_rows_in(const NameIndex& index, const std::vector<std::string>& row_names,
                                       std::size_t rows, std::string_view source) {
  std::vector<std::size_t> at(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::string name = row_names.empty() ? std::to_string(r) : row_names[r];
    const auto found = index.find(name);
    if (found == index.end()) {
      throw RunError(ErrorKind::MissingRow, std::string(source) + ": row " + quoted_excerpt(name) + " of the input");
    }
    at[r] = found->second;
  }
  return at;
}

constexpr std::string_view kLongHeader[] = {"row_a", "row_b", "similarity"};

// The long form's separator when the first line of `text` is its header
// (row_a, row_b and similarity, separated by ',', ';' or a tab): the header
// names it, so that a ragged line further down is a missing or extra field
// rather than an unclear separator.
std::optional<Separator> long_form_separator(std::string_view text, std::string_view source) {
  const std::size_t start = text_start(text);
  const std::size_t at = start + kLongHeader[0].size();
  // The text must go on past "row_a", so that text[at] below is in range, and must begin with that
  // name; otherwise the file is the square form.
  if (text.size() <= at || text.substr(start, kLongHeader[0].size()) != kLongHeader[0]) return std::nullopt;
  if (text[at] != ',' && text[at] != ';' && text[at] != '\t') return std::nullopt;
  FieldRules rules;
  rules.separator = {SeparatorKind::Character, text[at]};
  FieldReader reader(text, rules, source);
  std::vector<Field> fields;
  // The whole first line, split by the character found, must be exactly the three header names; a
  // square header whose first name happens to be "row_a" falls through to the square form.
  if (!reader.next(fields) || fields.size() != 3) return std::nullopt;
  for (std::size_t f = 0; f < 3; ++f) {
    if (fields[f].text != kLongHeader[f]) return std::nullopt;
  }
  return rules.separator;
}

// One pair of the long form, as its first line gave it.
struct GivenPair {
  std::size_t a = 0, b = 0;  // the names' indices, in the line's order
  double value = 0;
  std::size_t line = 0;
};

// The long form's pairs and names, each pair once (its first line's value).
class LongSimilarity {
 public:
  LongSimilarity(std::string_view text, Separator separator, std::string_view source) : source_(source) {
    FieldRules rules;
    rules.separator = separator;
    FieldReader reader(text, rules, source);
    std::vector<Field> fields;
    reader.next(fields);  // the header, which the caller has seen
    bool any = false;
    while (reader.next(fields)) {
      any = true;
      add(fields);
    }
    if (!any) throw RunError(ErrorKind::InputPastEndOfFile, line_place(source, reader.line_after_last()));
  }

  SimilarityMatrix of_rows(const std::vector<std::string>& row_names, std::size_t rows) const {
    const std::vector<std::size_t> at = input_rows_in(index_, row_names, rows, source_);
    SimilarityMatrix out = zero_similarity(rows);
    for (std::size_t r = 0; r < rows; ++r) {
      // A row's pair with itself is 1 whether or not the file gave it, so self pairs may be left
      // out.
      out.values[r * rows + r] = 1;
      for (std::size_t s = r + 1; s < rows; ++s) {
        // Only pairs with s > r are looked up; the key ignores order, so a pair given as (b, a)
        // also serves (a, b), and both halves get the first line's value.
        const auto found = pairs_.find(key(at[r], at[s]));
        if (found == pairs_.end()) {
          throw RunError(ErrorKind::MissingPair, std::string(source_) + ": rows " + quoted_excerpt(names_[at[r]]) +
                                                     " and " + quoted_excerpt(names_[at[s]]));
        }
        out.values[r * rows + s] = found->second.value;
        out.values[s * rows + r] = found->second.value;
      }
    }
    return out;
  }

 private:
  // The smaller index goes in the high 32 bits and the larger in the low ones, so (5, 2) and (2,
  // 5) both give 2 << 32 | 5.
  static std::uint64_t key(std::size_t a, std::size_t b) {
    return a < b ? (std::uint64_t{a} << 32) | b : (std::uint64_t{b} << 32) | a;
  }

  std::size_t name_index(const Field& field, std::size_t number) {
    if (!is_utf8(field.text)) {
      throw RunError(ErrorKind::InvalidUtf8, field_place(source_, field.line, number) + ": " + quoted_excerpt(field.text));
    }
    // A new name gets the next index, names_.size(), and is appended at once, so names_[i] stays
    // the name of index i; a known name keeps its index.
    const auto [at, added] = index_.emplace(std::string(field.text), names_.size());
    if (added) names_.emplace_back(field.text);
    return at->second;
  }

  void add(const std::vector<Field>& fields) {
    const std::size_t line = fields.front().line;
    // A short line names its first missing field: a line of two fields stops at field 3.
    if (fields.size() < 3) {
      throw RunError(ErrorKind::MissingField, field_place(source_, line, fields.size() + 1));
    }
    if (fields.size() > 3) throw RunError(ErrorKind::ExtraField, field_place(source_, line, 4));
    const std::size_t a = name_index(fields[0], 1), b = name_index(fields[1], 2);
    const Field& field = fields[2];
    if (!is_complete_number(field.text)) {
      throw RunError(ErrorKind::NotANumber, field_place(source_, field.line, 3) + ": " + quoted_excerpt(field.text));
    }
    const LeadingNumber n = leading_number(field.text);
    if (n.status == NumberStatus::OutOfRange) throw RunError(ErrorKind::Overflow, field_place(source_, field.line, 3));
    const std::string place = line_place(source_, line) + ": rows " + quoted_excerpt(names_[a]) + " and " +
                              quoted_excerpt(names_[b]);
    // Written as a negated <= so that NaN also fails; a value up to kSimilarityRangeSlack beyond 1
    // passes as rounding.
    if (!(std::fabs(n.value) <= 1 + kSimilarityRangeSlack)) {
      throw RunError(ErrorKind::InvalidSimilarity, place + ": " + shown_double(n.value) + " is outside [-1, 1]");
    }
    if (a == b && n.value != 1) {
      throw RunError(ErrorKind::InvalidSimilarity, place + ": " + shown_double(n.value) + " for a row with itself, not 1");
    }
    // The first line of a pair wins. A later line in the same order is an error even with an equal
    // value; a later line in the reverse order only has to agree within kSimilarityAsymmetry, and
    // is then dropped.
    const auto [at, added] = pairs_.emplace(key(a, b), GivenPair{a, b, n.value, line});
    if (added) return;
    const GivenPair& first = at->second;
    if (first.a == a) {
      throw RunError(ErrorKind::InvalidSimilarity, place + ": given twice, also at line " + std::to_string(first.line));
    }
    if (!(std::fabs(first.value - n.value) <= kSimilarityAsymmetry)) {
      throw RunError(ErrorKind::InvalidSimilarity, place + ": not symmetric, " + shown_double(first.value) +
                                                       " at line " + std::to_string(first.line) + " and " +
                                                       shown_double(n.value));
    }
  }

  std::string_view source_;
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::size_t> index_;
  std::unordered_map<std::uint64_t, GivenPair> pairs_;
};


}  // namespace

NamedSimilarity read_similarity(std::string_view text, std::string_view source) {
  TableOptions options;
  // The square form always has a header and a name at the head of each line, and strict reading
  // makes every value one complete number with no extra fields.
  options.header = true;
  options.row_names = true;
  options.strict = true;
  options.separator.kind = SeparatorKind::Automatic;
  // Read as a transposed table, so that the file's lines are the matrix's
  // columns: its cells then stay where the reader put them, with no
  // row-to-column copy of the n² values, and the reader checks the lines'
  // names for duplicates. The matrix's "column names" are the lines' names.
  options.transpose = true;
  LabelledTable table = read_table(text, options, source, {});
  // The transposed table's row names are the header's names and its column names the lines' names,
  // so they go in as header and row_names respectively.
  return checked_similarity(std::move(table.row_names), std::move(table.column_names), table.matrix, source);
}

NamedSimilarity checked_similarity(std::vector<std::string> header, std::vector<std::string> row_names,
                                   const DataMatrix& lines, std::string_view source) {
  const std::size_t n = row_names.size();
  // Square means n line names, n header names and n values per line; a header ",a,b" over the
  // single line "a,1,0" gives 2 header names and 1 row.
  if (header.size() != n || lines.columns() != n || lines.rows() != header.size()) {
    throw RunError(ErrorKind::InvalidSimilarity, std::string(source) + ": not square, " +
                                                     std::to_string(header.size()) + " names in the header and " +
                                                     std::to_string(n) + " rows");
  }
  std::unordered_map<std::string_view, std::size_t> seen;
  for (std::size_t r = 0; r < n; ++r) {
    // Through read_table a repeated line name has already stopped the run with its line and field;
    // this check serves tables given in memory.
    if (!seen.emplace(row_names[r], r).second) {
      throw RunError(ErrorKind::DuplicateName, std::string(source) + ": row " + quoted_excerpt(row_names[r]));
    }
    if (header[r] != row_names[r]) {
      throw RunError(ErrorKind::InvalidSimilarity, std::string(source) + ": header name " + std::to_string(r + 1) +
                                                       " " + quoted_excerpt(header[r]) + " is not row name " +
                                                       quoted_excerpt(row_names[r]));
    }
  }
  NamedSimilarity out{std::move(row_names), zero_similarity(n)};
  const DataMatrix& m = lines;  // m.at(line, field)
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t s = 0; s < n; ++s) {
      const double v = m.at(r, s);
      if (!(std::fabs(v) <= 1 + kSimilarityRangeSlack)) {
        throw RunError(ErrorKind::InvalidSimilarity,
                       pair_place(source, out.names, r, s) + ": " + shown_double(v) + " is outside [-1, 1]");
      }
      if (r == s && v != 1) {
        throw RunError(ErrorKind::InvalidSimilarity,
                       pair_place(source, out.names, r, s) + ": " + shown_double(v) + " on the diagonal, not 1");
      }
      // Only the lower triangle is compared, against the upper value already checked; the message
      // names the pair in upper order and gives the upper value first, e.g. 0.5 and 0.25 for rows
      // a and b.
      if (s < r && !(std::fabs(v - m.at(s, r)) <= kSimilarityAsymmetry)) {
        throw RunError(ErrorKind::InvalidSimilarity, pair_place(source, out.names, s, r) + ": not symmetric, " +
                                                         shown_double(m.at(s, r)) + " and " + shown_double(v));
      }
    }
  }
  for (std::size_t r = 0; r < n; ++r) {
    // Both halves take the upper triangle's value, which makes the result exactly symmetric: 0.3
    // above and 0.3000000000001 below give 0.3 in both.
    for (std::size_t s = 0; s < n; ++s) out.matrix.values[r * n + s] = r <= s ? m.at(r, s) : m.at(s, r);
  }
  return out;
}

SimilarityMatrix similarity_of_rows(NamedSimilarity given, const std::vector<std::string>& row_names,
                                    std::size_t rows, std::string_view source) {
  std::unordered_map<std::string_view, std::size_t> index;
  for (std::size_t i = 0; i < given.names.size(); ++i) index.emplace(given.names[i], i);
  const std::vector<std::size_t> at = input_rows_in(index, row_names, rows, source);
  // The file of a run's own rows (what --write-similarity writes) is used as read.
  bool same_rows = given.names.size() == rows;
  // same_rows holds only when input row r is file row r for every r; the matrix is then moved out
  // without a copy.
  for (std::size_t r = 0; same_rows && r < rows; ++r) same_rows = at[r] == r;
  if (same_rows) return std::move(given.matrix);
  SimilarityMatrix out = zero_similarity(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    // Otherwise each cell is looked up through the mapping: file names a, b, c and input rows c, a
    // give at = {2, 0}, so out(0, 1) is the file's (c, a) value, -0.25.
    for (std::size_t s = 0; s < rows; ++s) out.values[r * rows + s] = given.matrix.at(at[r], at[s]);
  }
  return out;
}

SimilarityMatrix given_similarity_of_rows(std::string_view text, std::string_view source,
                                          const std::vector<std::string>& row_names, std::size_t rows) {
  if (const std::optional<Separator> separator = long_form_separator(text, source)) {
    return LongSimilarity(text, *separator, source).of_rows(row_names, rows);
  }
  return similarity_of_rows(read_similarity(text, source), row_names, rows, source);
}

}  // namespace infodiv
