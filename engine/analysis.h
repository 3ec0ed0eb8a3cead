// The engine's computation on a matrix in memory, for every front end: a
// matrix in, typed triple and column values out to sinks. Nothing here reads
// or writes a file; the record files are one sink among others (record_sink.h).
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/run_control.h"
#include "diversity/column_diversity.h"
#include "diversity/profiles.h"
#include "core/data_matrix.h"
#include "triples/triple_walk.h"

namespace infodiv {

enum class Phases { Both, TriplesOnly, ColumnsOnly };

struct AnalysisOptions {
  unsigned threads = 0;        // worker threads; 0 means every core
  bool fast = false;           // closed forms instead of the exact order
  Phases only = Phases::Both;  // run one phase only
  // The rows' similarity for the column phase instead of their cosine (one
  // row per matrix row); the column phase is then exact even with `fast`.
  std::shared_ptr<const SimilarityMatrix> similarity;
  // A column measure without a value: the run's stop, or NaN in the values.
  UndefinedMeasures undefined = UndefinedMeasures::Stop;
  // The orders q of the columns' diversity profiles (--profile); empty: none.
  std::vector<double> profile_orders;
};

// Throws std::invalid_argument unless every order is a number >= 0 or +inf
// and none is listed twice, naming the first that is not.
void check_profile_orders(std::span<const double> orders);

// A loaded matrix and, when the input named them, its columns' names (one
// per column); sinks that label their output take the names from here.
struct Table {
  DataMatrix matrix;
  std::vector<std::string> column_names;  // empty, or one per column
  std::vector<std::string> row_names;     // empty, or one per row
};

struct AnalysisSinks {
  TripleSink triples;
  ColumnSink columns;
};

// The triple walk of `matrix` (nothing for fewer than three columns), exact
// or fast as `options` say. Throws RunError at the first failing visit, after
// every record before it has reached `sink`.
void analyze_triple_phase(const DataMatrix& matrix, const AnalysisOptions& options, const TripleSink& sink,
                          const RunControl& control = {});

// The column phase over the first `columns` columns of `matrix`; an unloaded
// matrix stops it with "Subscript out of range" (see analyze_columns). Throws
// RunError at the first failure, after the records of the columns before it.
void analyze_column_phase(const DataMatrix& matrix, std::size_t columns, const AnalysisOptions& options,
                          const ColumnSink& sink, const RunControl& control = {});

// The triple walk over the units of `part` alone (see analyze_triples_part),
// and the column phase over the columns [first, end) of the first `columns`
// (see analyze_column_range): the pieces of the phases above that processes
// sharing a run compute, exact or fast as `options` say.
void analyze_triple_phase_part(const DataMatrix& matrix, const AnalysisOptions& options, const WalkPart& part,
                               const TripleSink& sink, const RunControl& control = {});
void analyze_column_phase_range(const DataMatrix& matrix, std::size_t columns, std::size_t first, std::size_t end,
                                const AnalysisOptions& options, const ColumnSink& sink,
                                const RunControl& control = {});

// The diversity profiles of the first `columns` columns at
// options.profile_orders, with the rows' cosine or options.similarity (see
// column_profiles). Throws RunError at the first failure, after the profiles
// of the columns before it.
void analyze_profiles(const DataMatrix& matrix, std::size_t columns, const AnalysisOptions& options,
                      const ProfileSink& sink, const RunControl& control = {});

// Both phases of `table`, as options.only selects, the triple walk first.
// Throws std::invalid_argument when the table has names but not one per
// column, or its matrix is not loaded; RunError as the phases do.
void analyze(const Table& table, const AnalysisOptions& options, const AnalysisSinks& sinks,
             const RunControl& control = {});

}  // namespace infodiv
