// The tidy tables of a run: one header line of snake_case field names, then
// one line per triple or per column, each quantity once, the columns named
// as the input names them, every value but a count the computed double in
// its shortest round-trip form (append_double), or kUndefinedValue. UTF-8 as the names come, LF line ends.
// TSV separates fields by tabs and cannot hold a tab or line break in a name;
// CSV quotes a name as RFC 4180 does where it must.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diversity/column_diversity.h"
#include "diversity/profiles.h"
#include "platform/platform.h"
#include "triples/triple_walk.h"

namespace infodiv {

enum class TidyFormat { Tsv, Csv };

// A measure without a value (UndefinedMeasures::Nan): the text that pandas,
// R and numpy each read as NaN.
inline constexpr std::string_view kUndefinedValue = "NaN";

// How a tidy table writes each column's key field: its name as the table's
// format writes it, or its index when the input named no columns. The
// invariant: every key can stand in a field of the format as it is.
class TidyKeys {
 public:
  // Keys for `columns` columns, named by `names` (one per column) or, when
  // `names` is empty, by their indices. Throws RunError "Tab or line break
  // in a name" in TSV, naming the column and showing the name with the
  // offending characters escaped; std::invalid_argument when there are names
  // but not one per column.
  TidyKeys(TidyFormat format, const std::vector<std::string>& names, std::size_t columns);

  TidyFormat format() const noexcept { return format_; }
  char separator() const noexcept { return format_ == TidyFormat::Tsv ? '\t' : ','; }
  std::string_view key(std::size_t column) const noexcept { return keys_[column]; }

 private:
  TidyFormat format_;
  std::vector<std::string> keys_;
};

// A field of a CSV line as RFC 4180 writes it: in quotes, each quote
// doubled, when it holds a comma, a quote, CR or LF; else as it is.
void append_csv_field(std::string& line, std::string_view text);

// The header lines, LF included: the key fields, then the names of
// kTripleFields or kColumnFields (output_fields.h).
std::string tidy_triple_header(TidyFormat format);
std::string tidy_column_header(TidyFormat format);
std::string tidy_profile_header(TidyFormat format);

// One row, LF included, of a triple and of a column: the keys, then every
// field of its table, an Integer field as an integer and the others as the
// computed double.
void append_tidy_triple(std::string& line, const TripleValues& values, const TidyKeys& keys);
void append_tidy_column(std::string& line, const ColumnValues& values, std::size_t column, const TidyKeys& keys);

// The rows of one column's profile, one per order, LF included: the column's
// key, then every field of kProfileFields.
void append_tidy_profile(std::string& line, std::span<const ProfilePoint> points, std::size_t column,
                         const TidyKeys& keys);

// Sinks that append each row to `file`; the triple rows are formatted on the
// walk's workers. `file` and `keys` must outlive the sink.
TripleSink tidy_triples_to(ResultFile& file, const TidyKeys& keys);
ColumnSink tidy_columns_to(ResultFile& file, const TidyKeys& keys);
ProfileSink tidy_profiles_to(ResultFile& file, const TidyKeys& keys);

}  // namespace infodiv
