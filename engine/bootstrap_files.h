// The files of a bootstrap (--bootstrap B): columns_ci.tsv and
// triples_ci.tsv beside the result files, and the replicates file
// (--bootstrap-replicates FILE). Always tidy tables: a header of snake_case
// field names, the columns keyed as the tidy tables key them, every value its
// shortest round-trip double or NaN, through ResultFile.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_control.h"
#include "core/similarity_matrix.h"
#include "diversity/column_diversity.h"
#include "engine/analysis.h"
#include "engine/bootstrap.h"
#include "engine/output.h"
#include "engine/run_paths.h"
#include "engine/tidy_sink.h"
#include "triples/triple_walk.h"

namespace infodiv {

// A triple of the triple file and its interaction information there.
struct TripleEstimate {
  std::size_t i = 0, j = 0, k = 0;
  double interaction = 0;
};

// What the run wrote, the intervals' estimates: every column measure
// ([column * kColumnFields.size() + field], as doubles) and the triples that
// the triple file holds, in its order.
struct BootstrapEstimates {
  std::vector<double> columns;
  std::vector<TripleEstimate> triples;
};

// Sinks that note each record's estimates in `estimates` and pass it on to
// `next`; `estimates` must outlive them.
ColumnSink noting_columns(BootstrapEstimates& estimates, ColumnSink next);
TripleSink noting_triples(BootstrapEstimates& estimates, TripleSink next);

// The interval files' names: columns_ci and triples_ci, .csv under --format
// csv and .tsv otherwise, then the compression's suffix.
std::string columns_ci_file_name(const OutputOptions& options);
std::string triples_ci_file_name(const OutputOptions& options);

struct BootstrapRun {
  const Table& table;
  std::size_t columns = 0;
  const SimilarityMatrix* given = nullptr;  // the rows' given similarity, or the cosine
  BootstrapOptions options;
  unsigned threads = 0;
  // Where the replicates are computed, as bootstrap_replicates computes them
  // (the same bits, `done` in replicate order): empty, on this process by
  // bootstrap_replicates; infodiv-mpi shares them among its processes.
  std::function<ReplicateStore(BootstrapNeeds needs, const ReplicateDone& done)> replicates;
};

// Deletes the old files and creates them, with their headers: the interval
// files of the phases that run, and paths.replicates unless it is empty (as
// table_file_kind reads its name).
struct OpenBootstrapFiles {
  ResultFile columns_ci, triples_ci, replicates;
};
OpenBootstrapFiles open_bootstrap_files(const BootstrapPaths& paths, bool column_phase, bool triple_phase,
                                        const OutputOptions& output);

// The header lines, LF included, of the three tables.
std::string columns_ci_header(TidyFormat format);
std::string triples_ci_header(TidyFormat format);
std::string replicates_header(TidyFormat format);

// A line of columns_ci as doubles: column, field (of kColumnFields),
// estimate, interval.
struct ColumnInterval {
  std::size_t column = 0, field = 0;
  double estimate = 0;
  Interval interval;
};

// A line of triples_ci as doubles: the noted triple, its interval, and the
// share of its defined replicates below 0 (NaN when none is defined).
struct TripleInterval {
  TripleEstimate triple;
  Interval interval;
  double negative_share = 0;
};

// The interval tables' lines as doubles, one call per line in the tables'
// order, on the calling thread, for a reader that takes values (the report).
struct IntervalValueSinks {
  std::function<void(const ColumnInterval&)> column;
  std::function<void(const TripleInterval&)> triple;
};

// Where the bootstrap's tables go, whole lines (LF included) after their
// headers, in each table's order, and their intervals as values; an interval
// table with neither its line sink nor its value sink is neither computed
// nor written. The one computation of the files, the Python frames and the
// report's intervals.
struct BootstrapTableSinks {
  TidyFormat intervals = TidyFormat::Tsv, replicates = TidyFormat::Tsv;
  std::function<void(std::string_view lines)> columns_ci, triples_ci, replicate_lines;
  IntervalValueSinks values;
};

// The bootstrap after the phases that noted `estimates`: the replicates
// (run.replicates, or bootstrap_replicates; streamed to sinks.replicate_lines
// as each is done, in replicate order), then one interval line
// per column and measure, then one per noted triple. `done_replicates`
// counts the replicates finished, also when a stop (RunError) or a sink's
// exception ends it.
void bootstrap_tables(const BootstrapRun& run, const BootstrapEstimates& estimates, const BootstrapTableSinks& sinks,
                      const RunControl& control, std::size_t& done_replicates);

// The three tables of a bootstrap of a matrix in memory, as the TSV texts
// of their files, headers included: what infodiv.bootstrap and R's
// bootstrap() read back, the files' values bit for bit. The phases run first
// for the estimates, as a run's: the triple walk where there are three
// columns, through the selection of `top` (0: every triple) and
// `min_abs_interaction`, then the column phase, whose stop of a measure
// without a value is told to `control` first (telling_undefined_stop, the
// column named from `column_names` where it has them). The columns are keyed
// by position.
struct BootstrapTexts {
  std::string columns_ci, triples_ci, replicates;
};
BootstrapTexts bootstrap_in_memory(const DataMatrix& matrix, const AnalysisOptions& options,
                                   const BootstrapOptions& bootstrap, std::size_t top,
                                   std::optional<double> min_abs_interaction,
                                   const std::vector<std::string>& column_names, const RunControl& control);

// The bootstrap of a run whose phases have ended, through bootstrap_tables
// into the open files, and each line of an open interval file to `values`
// as well. A stop (RunError) tells `control` which files hold what before it
// is thrown on.
void write_bootstrap(OpenBootstrapFiles& files, const BootstrapPaths& paths, const BootstrapRun& run,
                     const OutputOptions& output, const BootstrapEstimates& estimates, const RunControl& control,
                     const IntervalValueSinks& values = {});

}  // namespace infodiv
