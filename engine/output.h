// What a run writes and where: the format of its result files (the record
// files, or tidy TSV or CSV tables), their compression, and which triples
// the triple file keeps. The run on files (run.cc) takes its files and sinks
// from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_control.h"
#include "diversity/column_diversity.h"
#include "diversity/profiles.h"
#include "engine/run_paths.h"
#include "engine/tidy_sink.h"
#include "engine/top_triples.h"
#include "platform/platform.h"
#include "triples/triple_walk.h"

namespace infodiv {

enum class OutputFormat { Records, Tsv, Csv };

struct OutputOptions {
  OutputFormat format = OutputFormat::Records;
  Compression compression = Compression::Uncompressed;
  std::size_t top = 0;                        // only the K strongest triples (--top); 0: every one
  std::optional<double> min_abs_interaction;  // only the triples with |interaction information| >= this
};

// The result files' names: results.txt and results2.txt for the records,
// triples.tsv and columns.tsv (or .csv) for the tidy tables, each followed
// by the compression's suffix (".gz", ".zst").
std::string triple_file_name(const OutputOptions& options);
std::string column_file_name(const OutputOptions& options);
// profiles.tsv, or profiles.csv under --format csv, then the compression's
// suffix. The records have no layout for a profile, so with them the
// profiles are the TSV table: a new table of its own, which leaves the
// record files as they are.
std::string profile_file_name(const OutputOptions& options);

// The command line's files: `input`, and the result files of `options` in
// `out_dir`.
RunPaths output_paths_in(const std::filesystem::path& input, const std::filesystem::path& out_dir,
                         const OutputOptions& options);

// A table file named by the user (--write-similarity,
// --bootstrap-replicates): gzip or zstd by a last suffix .gz or .zst, then
// CSV for a name ending in .csv, else TSV.
struct TableFileKind {
  TidyFormat format = TidyFormat::Tsv;
  Compression compression = Compression::Uncompressed;
};
TableFileKind table_file_kind(const std::filesystem::path& path);

// Result files created as the options write them: compressed as asked, and
// in a tidy format starting with the header line.
ResultFile open_triple_file(const std::filesystem::path& path, const OutputOptions& options);
ResultFile open_column_file(const std::filesystem::path& path, const OutputOptions& options);
ResultFile open_profile_file(const std::filesystem::path& path, const OutputOptions& options);

// The sink of a triple file for the options: the rows of the format, only
// those at or above the threshold, and under --top only the strongest, which
// finish() writes once the walk has ended. Column names as TidyKeys takes
// them (the tidy formats' keys; the records name columns by index).
class TripleOutput {
 public:
  // `noting` (may be empty) wraps the rows' sink, behind the selection.
  TripleOutput(ResultFile& file, const OutputOptions& options, const std::vector<std::string>& column_names,
               std::size_t columns, const std::function<TripleSink(TripleSink)>& noting = {});
  TripleOutput(const TripleOutput&) = delete;
  TripleOutput& operator=(const TripleOutput&) = delete;

  const TripleSink& sink() const noexcept { return selection_.sink(); }
  // Writes the kept triples under --top (TripleSelection::finish).
  void finish() { selection_.finish(); }

 private:
  std::optional<TidyKeys> keys_;  // before selection_, whose rows read them
  TripleSelection selection_;
};

// The sink of a column file for the options (the same rows whatever
// --top and --min-abs-interaction say). `file` must outlive it.
ColumnSink column_output(ResultFile& file, const OutputOptions& options, const std::vector<std::string>& column_names,
                         std::size_t columns);

// The sink of a profile file: its rows in TSV, or CSV under --format csv.
// `file` must outlive it.
ProfileSink profile_output(ResultFile& file, const OutputOptions& options,
                           const std::vector<std::string>& column_names, std::size_t columns);

// A triple walk that would write more records than this, without --top,
// gets a notice first: so large a file is rarely what the user meant.
inline constexpr std::uint64_t kLargeTripleOutput = 100'000'000;

// The notice before a triple walk over `columns` columns into `file`: how
// many records and about how many bytes to expect, and the options that
// make it smaller; nothing when the walk writes kLargeTripleOutput records
// or fewer, or under --top. The bytes are estimated from the keys' lengths
// (`column_names`, else the indices) and about 19 bytes per value.
std::optional<std::string> large_output_notice(std::size_t columns, const std::vector<std::string>& column_names,
                                               const OutputOptions& options, std::string_view file);

// The notice before a column phase's stop `error` over the first `columns`
// columns of `matrix` when that stop is a measure without a value: which
// column (with its name from `column_names`, if any), why, and that
// --undefined nan with a tidy format writes it as NaN. Nothing for any other
// stop.
std::optional<std::string> undefined_measure_notice(const DataMatrix& matrix, std::size_t columns,
                                                    const std::vector<std::string>& column_names,
                                                    const RunError& error);

// Runs `phase`, a column phase or the profiles over those columns; when it
// stops on a measure without a value, tells `control` that notice before the
// stop passes on.
void telling_undefined_stop(const DataMatrix& matrix, std::size_t columns,
                            const std::vector<std::string>& column_names, const RunControl& control,
                            const std::function<void()>& phase);

}  // namespace infodiv
