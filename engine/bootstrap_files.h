// The files of a bootstrap (--bootstrap B): columns_ci.tsv and
// triples_ci.tsv beside the result files, and the replicates file
// (--bootstrap-replicates FILE). Always tidy tables: a header of snake_case
// field names, the columns keyed as the tidy tables key them, every value its
// shortest round-trip double or NaN, through ResultFile.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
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

// Where the bootstrap's tables go, whole lines (LF included) after their
// headers, in each table's order; a table without a sink is neither computed
// nor written. The one computation of the files and of the Python frames.
struct BootstrapTableSinks {
  TidyFormat intervals = TidyFormat::Tsv, replicates = TidyFormat::Tsv;
  std::function<void(std::string_view lines)> columns_ci, triples_ci, replicate_lines;
};

// The bootstrap after the phases that noted `estimates`: the replicates
// (run.replicates, or bootstrap_replicates; streamed to sinks.replicate_lines
// as each is done, in replicate order), then one interval line
// per column and measure, then one per noted triple. `done_replicates`
// counts the replicates finished, also when a stop (RunError) or a sink's
// exception ends it.
void bootstrap_tables(const BootstrapRun& run, const BootstrapEstimates& estimates, const BootstrapTableSinks& sinks,
                      const RunControl& control, std::size_t& done_replicates);

// The bootstrap of a run whose phases have ended, through bootstrap_tables
// into the open files. A stop (RunError) tells `control` which files hold
// what before it is thrown on.
void write_bootstrap(OpenBootstrapFiles& files, const BootstrapPaths& paths, const BootstrapRun& run,
                     const OutputOptions& output, const BootstrapEstimates& estimates, const RunControl& control);

}  // namespace infodiv
