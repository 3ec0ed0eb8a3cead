// Per-column distribution statistics: total, positive count and share,
// proportions, entropy and the Gini coefficients.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/run_error.h"

namespace infodiv {

// What the column phase does with a measure that has no value (the
// proportions of a column whose total is 0, the mean over no qualifying pair,
// ...; docs/conventions.md lists them): stop the run at that column with
// "Division by zero" or "Column total not positive", or make that measure NaN
// and go on.
enum class UndefinedMeasures { Stop, Nan };

struct ColumnStatistics {
  double total = 0;
  std::int64_t positive_count = 0;
  double positive_share = 0;
  double entropy = 0;
  double sorted_sum = 0;
  double gini = 0;
  double corrected_gini = 0;
};

// Statistics of the column x[0..rows) (rows >= 1), summed in row order.
// Writes the proportion x[r] / total into profile[r * stride] where it
// is > 0, and 0 elsewhere. Returns the error that stops the run at this
// column, if any: "Overflow" (a non-finite sum, proportion, term or
// coefficient), "Column total not positive", or "Division by zero" (the
// corrected Gini of a single row). With UndefinedMeasures::Nan a total of 0
// is no stop: every proportion is then 0 in `profile`, and the entropy and
// both Gini coefficients are NaN; nor is a single row, whose corrected Gini is
// then NaN. Does not throw.
std::optional<ErrorKind> column_statistics(const double* x, std::size_t rows, ColumnStatistics& stats,
                                           double* profile, std::size_t stride,
                                           UndefinedMeasures undefined = UndefinedMeasures::Stop);

}  // namespace infodiv
