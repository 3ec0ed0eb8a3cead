// The pairwise diversity of every column: the exact column phase of a run,
// over every pair of rows, in memory linear in the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "diversity/column_statistics.h"
#include "diversity/pair_sums.h"
#include "core/data_matrix.h"
#include "core/decimal.h"
#include "core/run_control.h"
#include "core/similarity_matrix.h"

namespace infodiv {

struct ColumnValues {
  ColumnStatistics stats;
  std::int64_t pair_count = 0;
  double rao_q = 0, simpson = 0, combined = 0, mean_disparity = 0,
         scaled_combined = 0, rao_q_equivalent = 0;
  Decimal rao_q_decimal, simpson_decimal, combined_decimal,
      mean_disparity_decimal, rao_q_equivalent_decimal, scaled_combined_decimal;
};

// The derived values of a column from its statistics and pair sums, with the
// six decimal conversions in the run's order. Returns the error that stops
// the run at this column, if any: "Overflow" (a non-finite sum or value, or
// one beyond the decimal range) or "Division by zero" (no qualifying pair, or
// a quadratic diversity of exactly 1). With UndefinedMeasures::Nan these
// divisions by zero are no stop: the measures they divide become NaN (the
// means over the pairs for no pair, rao_q_equivalent for a rao_q of 1), as do
// the six pair measures of a column whose statistics had a total of 0; a NaN
// measure has no decimal. Does not throw.
std::optional<ErrorKind> derive_column_values(const ColumnStatistics& stats, const PairSums& sums,
                                              std::size_t rows, ColumnValues& values,
                                              UndefinedMeasures undefined = UndefinedMeasures::Stop);

// Why a column measure has no value, as a stop of the column phase says it.
enum class UndefinedCause {
  ZeroTotal,  // "Column total not positive" for a total of exactly 0: no proportions
  SingleRow,  // "Division by zero": one row, no corrected Gini
  NoPair,     // "Division by zero": no pair of rows with p_r * p_s > 0, no mean over the pairs
  RaoQOne,    // "Division by zero": rao_q of exactly 1, no equivalent number
};

// The column and the cause of a stop `error` of the column phase over the
// first `columns` of `matrix`, when that stop is a measure without a value
// (which UndefinedMeasures::Nan would have made NaN); nullopt for any other
// stop. Recomputes the column's statistics, O(rows). Does not throw.
struct UndefinedStop {
  std::size_t column = 0;
  UndefinedCause cause = UndefinedCause::ZeroTotal;
  std::int64_t positive_count = 0;  // the column's rows with a cell > 0
};
std::optional<UndefinedStop> undefined_stop(const DataMatrix& matrix, std::size_t columns, const RunError& error);

// Where a column phase stopped at a column, as error reports name it.
std::string column_place(std::size_t column);

using ColumnSink = std::function<void(const ColumnValues& values, std::size_t column)>;

// The column phase of a run: the row similarity of every pair of rows, then
// for each column c = 0..columns-1 its statistics, pair sums and record,
// emitted in column order. `matrix` is the last load of the triple walk, or an
// unloaded matrix when no triple was visited. With `columns` = 0 nothing
// happens. Throws RunError at the first failure of the phase: the opening
// checks (checked_row_squares), then the first failing row similarity in pair
// order (before any record), then the first failing column after the records
// of the columns before it. Every pair sum takes its pairs in pair order, so
// the results are the same on any number of `threads` (0: every core) and with
// or without the AVX2 kernels. Polls `control` between blocks of rows.
// With UndefinedMeasures::Nan a measure without a value is NaN instead of a
// stop (derive_column_values).
//
// With `given` (matrix.rows() rows), every pair's similarity is taken from it
// instead of the cosine, and the sums add 1 - S(r, s) in the same order; the
// opening checks are then only the unloaded matrix's, and no pair can fail.
void analyze_columns(const DataMatrix& matrix, std::size_t columns, const ColumnSink& emit,
                     const RunControl& control = {}, unsigned threads = 1,
                     UndefinedMeasures undefined = UndefinedMeasures::Stop, const SimilarityMatrix* given = nullptr);

// The column phase of analyze_columns over the columns [first, end) of its
// first `columns` alone (every similarity still takes all `columns`): the
// same opening checks and similarity stops, then the records of the range's
// columns in order, each the same as the whole phase's, and the stop at the
// range's first failing column. Nothing happens for an empty range. A phase
// split into consecutive ranges gives the whole phase's records and stop.
void analyze_column_range(const DataMatrix& matrix, std::size_t columns, std::size_t first, std::size_t end,
                          const ColumnSink& emit, const RunControl& control = {}, unsigned threads = 1,
                          UndefinedMeasures undefined = UndefinedMeasures::Stop,
                          const SimilarityMatrix* given = nullptr);

}  // namespace infodiv
