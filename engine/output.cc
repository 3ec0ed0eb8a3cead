/*
 * Turns output options into result file names, opened files and per-format sinks. The records
 * format writes record rows, while TSV and CSV build TidyKeys that the row writers read and that
 * must outlive them. Triple output passes through a selection that applies the threshold and
 * --top. Two notices help the user: an estimate of the size of a large triple file, and an
 * explanation when a column phase stops on a measure without a value, before the stop is rethrown.
 */
#include "engine/output.h"

#include <memory>
#include <utility>

#include "engine/output_fields.h"
#include "engine/record_sink.h"
#include "input/text_rules.h"

namespace infodiv {
namespace {

// A value's text in either kind of file, on average: 17 significant digits,
// a point and now and then a sign or an exponent.
constexpr std::uint64_t kBytesPerValue = 18;

// The records' files are no tidy table; a profile file under them is TSV.
TidyFormat tidy_format(OutputFormat format) { return format == OutputFormat::Csv ? TidyFormat::Csv : TidyFormat::Tsv; }

// The records format uses its fixed name and ignores `tidy`. Tidy formats add .tsv or .csv, and
// every format then gets the compression's suffix: Tsv with Gzip makes "triples.tsv.gz".
std::string file_name(const OutputOptions& options, std::string_view records, std::string_view tidy) {
  std::string name;
  switch (options.format) {
    case OutputFormat::Records: name = records; break;
    case OutputFormat::Tsv: name = std::string(tidy) + ".tsv"; break;
    case OutputFormat::Csv: name = std::string(tidy) + ".csv"; break;
  }
  return name + std::string(compression_suffix(options.compression));
}

ResultFile open_result_file(const std::filesystem::path& path, const OutputOptions& options,
                            std::string (*tidy_header)(TidyFormat)) {
  ResultFile file(path, options.compression);
  // Record files have no header, while tidy files start with the header of their format.
  if (options.format != OutputFormat::Records) file.append(tidy_header(tidy_format(options.format)));
  return file;
}

// The triple rows of the options' format to `file`; a tidy format's keys,
// which the rows read, are made in `keys`.
TripleSink triple_rows_to(ResultFile& file, const OutputOptions& options, const std::vector<std::string>& column_names,
                          std::size_t columns, std::optional<TidyKeys>& keys) {
  // The keys are made in the caller's optional because the tidy row writer reads them for as long
  // as it lives.
  if (options.format == OutputFormat::Records) return triple_records_to(file);
  keys.emplace(tidy_format(options.format), column_names, columns);
  return tidy_triples_to(file, *keys);
}

}  // namespace

std::string triple_file_name(const OutputOptions& options) { return file_name(options, "results.txt", "triples"); }
std::string column_file_name(const OutputOptions& options) { return file_name(options, "results2.txt", "columns"); }
std::string profile_file_name(const OutputOptions& options) {
  return file_name(options, "profiles.tsv", "profiles");
}

RunPaths output_paths_in(const std::filesystem::path& input, const std::filesystem::path& out_dir,
                         const OutputOptions& options) {
  // The input, triple, column and profile paths fill their places, and the other paths are left
  // empty.
  return {input, out_dir / triple_file_name(options), out_dir / column_file_name(options), {}, {}, {},
          out_dir / profile_file_name(options), {}};
}

TableFileKind table_file_kind(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  TableFileKind kind;
  // Each compression suffix found is cut off before the format is read. "t.csv.gz" gives Gzip and
  // then Csv. The size test keeps a name that is nothing but a suffix as it is.
  for (const Compression c : {Compression::Gzip, Compression::Zstd}) {
    const std::string_view suffix = compression_suffix(c);
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
      kind.compression = c;
      name.resize(name.size() - suffix.size());
    }
  }
  kind.format = name.ends_with(".csv") ? TidyFormat::Csv : TidyFormat::Tsv;
  return kind;
}

ResultFile open_triple_file(const std::filesystem::path& path, const OutputOptions& options) {
  return open_result_file(path, options, tidy_triple_header);
}

ResultFile open_column_file(const std::filesystem::path& path, const OutputOptions& options) {
  return open_result_file(path, options, tidy_column_header);
}

ResultFile open_profile_file(const std::filesystem::path& path, const OutputOptions& options) {
  // The header is written whatever the format, because profiles are always a tidy table; Records
  // maps to TSV.
  ResultFile file(path, options.compression);
  file.append(tidy_profile_header(tidy_format(options.format)));
  return file;
}

// keys_ is declared first, so it is an empty optional before selection_ is built. triple_rows_to
// fills it while the selection's sink is made, and a `noting` wrapper only wraps the rows.
TripleOutput::TripleOutput(ResultFile& file, const OutputOptions& options,
                           const std::vector<std::string>& column_names, std::size_t columns,
                           const std::function<TripleSink(TripleSink)>& noting)
    : selection_(options.top, options.min_abs_interaction,
                 noting ? noting(triple_rows_to(file, options, column_names, columns, keys_))
                        : triple_rows_to(file, options, column_names, columns, keys_)) {}

ColumnSink column_output(ResultFile& file, const OutputOptions& options, const std::vector<std::string>& column_names,
                         std::size_t columns) {
  if (options.format == OutputFormat::Records) return column_records_to(file);
  // The shared pointer is captured so that the keys live as long as any copy of the sink.
  auto keys = std::make_shared<const TidyKeys>(tidy_format(options.format), column_names, columns);
  // The lambda is mutable so that it can call `rows` in its own captured state.
  return [keys, rows = tidy_columns_to(file, *keys)](const ColumnValues& v, std::size_t column) mutable {
    rows(v, column);
  };
}

ProfileSink profile_output(ResultFile& file, const OutputOptions& options,
                           const std::vector<std::string>& column_names, std::size_t columns) {
  auto keys = std::make_shared<const TidyKeys>(tidy_format(options.format), column_names, columns);
  return [keys, rows = tidy_profiles_to(file, *keys)](std::span<const ProfilePoint> points,
                                                       std::size_t column) { rows(points, column); };
}

std::optional<std::string> large_output_notice(std::size_t columns, const std::vector<std::string>& column_names,
                                               const OutputOptions& options, std::string_view file) {
  const std::uint64_t count = triple_count(columns);
  // No notice under --top, because the kept triples are bounded by K.
  if (options.top > 0 || count <= kLargeTripleOutput) return std::nullopt;
  const std::uint64_t n = columns;
  const auto records = static_cast<long double>(count);
  // Every column is a key of n (n - 1) / 2 records, so the keys of all
  // records take 3 records / n times the total key length.
  long double key_bytes = 0;
  for (std::size_t c = 0; c < columns; ++c) {
    // Record files and unnamed columns name a column by its index, so the key length is the digit
    // count: indices 0 to 999 add up to 2890 bytes.
    key_bytes += static_cast<long double>(column_names.empty() || options.format == OutputFormat::Records
                                              ? std::to_string(c).size()
                                              : column_names[c].size());
  }
  // The per-record size is 18 bytes per value field, 12 bytes of separators and line end, and the
  // mean key bytes of a record. With 1000 indexed columns the key term is 3 * 2890 / 1000, about
  // 8.7 bytes.
  const long double per_record =
      kTripleFields.size() * kBytesPerValue + 12 + 3 * key_bytes / static_cast<long double>(n);
  const long double bytes = records * per_record;
  // The estimate is held at UINT64_MAX so that the cast cannot overflow.
  const std::uint64_t rounded_bytes = bytes >= 0x1p64L ? UINT64_MAX : static_cast<std::uint64_t>(bytes);
  // Under a threshold, some records may be dropped, so the count is an upper bound.
  std::string text = std::string(file) + ": " + (options.min_abs_interaction ? "up to " : "") +
                     std::to_string(count) + " triple records, about " +
                     approximate_bytes(rounded_bytes) +
                     (options.compression != Compression::Uncompressed ? " before compression" : "") +
                     ". --top K writes only the K strongest; a table whose lines are its columns (taxa as"
                     " lines) turns with --transpose";
  return text;
}

std::optional<std::string> undefined_measure_notice(const DataMatrix& matrix, std::size_t columns,
                                                    const std::vector<std::string>& column_names,
                                                    const RunError& error) {
  // Only stops that undefined_stop recognises as an undefined measure get a notice.
  const std::optional<UndefinedStop> stop = undefined_stop(matrix, columns, error);
  if (!stop) return std::nullopt;
  std::string text = column_place(stop->column);
  // A name is added only when one exists for that column.
  if (stop->column < column_names.size()) text += " (" + quoted_excerpt(column_names[stop->column]) + ")";
  switch (stop->cause) {
    case UndefinedCause::ZeroTotal:
      text += " has a total of 0, so it has no proportions and none of the measures built on them has a value";
      break;
    case UndefinedCause::SingleRow:
      text += " is one row long, so its corrected Gini (n / (n - 1) times Gini) has no value";
      break;
    case UndefinedCause::NoPair:
      text += " is positive in " + std::to_string(stop->positive_count) +
              (stop->positive_count == 1 ? " row" : " rows") +
              ", so no pair of rows qualifies and its mean disparity (a mean over those pairs) has no value";
      break;
    case UndefinedCause::RaoQOne:
      text += " has a Rao-Stirling Q of 1, so its equivalent number 1 / (1 - Q) has no value";
      break;
  }
  return text + "; --undefined nan --format tsv writes such a measure as NaN and goes on";
}

void telling_undefined_stop(const DataMatrix& matrix, std::size_t columns,
                            const std::vector<std::string>& column_names, const RunControl& control,
                            const std::function<void()>& phase) {
  try {
    phase();
  } catch (const RunError& e) {
    // The notice goes out first, and the bare throw rethrows the original error unchanged.
    if (auto notice = undefined_measure_notice(matrix, columns, column_names, e)) control.tell(*notice);
    throw;
  }
}

}  // namespace infodiv
