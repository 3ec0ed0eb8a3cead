// The run on files: everything that happens after "Run" is pressed, on given
// paths; the command line runs it on the paths it is given.
#pragma once

#include <cstddef>
#include <functional>

#include "core/run_control.h"
#include "engine/analysis.h"
#include "engine/bootstrap.h"
#include "engine/output.h"
#include "engine/run_input.h"
#include "engine/run_paths.h"

namespace infodiv {

struct RunOptions : AnalysisOptions {
  RunControl control;  // progress, notices and interruption
  InputOptions input;  // where the input comes from and how it is read
  OutputOptions output;  // the result files' format and compression, the triples kept
  BootstrapOptions bootstrap;  // intervals by --bootstrap (paths.bootstrap names their files)
};

// How a run computes its phases once its files are open: on this process by
// default (analyze_triple_phase, analyze_column_phase); infodiv-mpi shares
// them with other processes. Each must hand its records to the sink in order
// and throw RunError at the phase's first stop after the records before it,
// as the default does. `file` is the triple file behind `sink`, for lines that
// another process formatted as the sink's `prepare` would.
struct RunPhases {
  std::function<void(const Table& table, const TripleSink& sink, ResultFile& file, const RunOptions& options)>
      triples;
  std::function<void(const Table& table, std::size_t columns, const ColumnSink& sink, const RunOptions& options)>
      columns;
  // The bootstrap's replicates of the first `columns` columns, as
  // bootstrap_replicates computes them (the same bits, `done` in replicate
  // order), with options.similarity the given similarity or none. A run with
  // shared phases and --bootstrap needs it.
  std::function<ReplicateStore(const Table& table, std::size_t columns, const RunOptions& options,
                               BootstrapNeeds needs, const ReplicateDone& done)>
      bootstrap;
};

// Deletes the old result files, creates results2, reads the input
// (run_input.h), creates results before the matrix is loaded (plain) or used
// (table options), writes one triple record per column triple i < j < k to
// results and one column record per column to results2. --only leaves the
// other phase's file as it is: neither deleted nor created. With a report path,
// deletes an old report and creates the file after results2, and writes the
// page (report_page.h) once both phases have ended; a run that stops deletes
// it again. With paths.similarity, reads the rows' similarity once the matrix
// is loaded and the column phase uses it (similarity_file.h); with
// paths.write_similarity, writes the similarity that the column phase uses
// before the phases. With profile orders, deletes an old profile file and
// creates paths.profiles after results2, and writes the columns' profiles
// after the phases, on this process (analyze_profiles). With options.bootstrap.replicates > 0, creates the
// bootstrap's files of paths.bootstrap with the result files, checks the
// cells under Resample::Counts once the matrix is loaded (check_counts), and
// writes the intervals after the phases (bootstrap_files.h), its replicates
// by phases.bootstrap when it is given; shared phases without it take no
// bootstrap (std::invalid_argument). Throws RunError at the first
// failure; every record written before it stays complete in its file.
void run_analysis(const RunPaths& paths, const RunOptions& options = {}, const RunPhases& phases = {});

}  // namespace infodiv
