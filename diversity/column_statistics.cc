#include "diversity/column_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/finite.h"
#include "core/natural_log.h"

namespace infodiv {
std::optional<ErrorKind> column_statistics(const double* x, std::size_t rows, ColumnStatistics& st,
                                           double* profile, std::size_t stride, UndefinedMeasures undefined) {
  const bool as_nan = undefined == UndefinedMeasures::Nan;
  st = ColumnStatistics{};
  for (std::size_t r = 0; r < rows; ++r) {
    st.total = st.total + x[r];
    if (x[r] > 0) ++st.positive_count;
  }
  if (!finite(st.total)) return ErrorKind::Overflow;
  const double n = static_cast<double>(rows);
  if (as_nan && st.total == 0) {
    st.positive_share = static_cast<double>(st.positive_count) / n;
    for (std::size_t r = 0; r < rows; ++r) profile[r * stride] = 0;
    st.entropy = st.gini = st.corrected_gini = std::numeric_limits<double>::quiet_NaN();
    return std::nullopt;
  }
  if (!(st.total > 0)) return ErrorKind::ColumnTotalNotPositive;

  st.positive_share = static_cast<double>(st.positive_count) / n;

  const double l2 = ln2();
  bool overflow = false;
  for (std::size_t r = 0; r < rows; ++r) {
    double q = x[r] / st.total;
    overflow |= !finite(q);
    if (q > 0) {
      profile[r * stride] = q;
      st.entropy = st.entropy - (q * natural_log(q)) / l2;
    } else {
      profile[r * stride] = 0;
    }
  }
  if (overflow || !finite(st.entropy)) return ErrorKind::Overflow;

  std::vector<double> sorted(x, x + rows);
  for (double v : sorted) st.sorted_sum = st.sorted_sum + v;
  // Equal values (0 and -0 among them) keep their row order, so the sorted
  // array and the Gini sum are the same whatever the sort.
  std::stable_sort(sorted.begin(), sorted.end());

  double g = 0;
  const auto count = static_cast<std::int64_t>(rows);
  for (std::int64_t m = 1; m <= count; ++m) {
    const auto weight = static_cast<double>((2 * m - count) - 1);
    g = g + sorted[static_cast<std::size_t>(m - 1)] * weight;
  }
  const double denominator = n * st.sorted_sum;
  if (!finite(g) || !finite(denominator)) return ErrorKind::Overflow;
  st.gini = g / denominator;
  if (!finite(st.gini)) return ErrorKind::Overflow;
  const double scaled = n * st.gini;
  if (!finite(scaled)) return ErrorKind::Overflow;
  const double last_row = static_cast<double>(rows - 1);
  if (last_row == 0) {
    if (!as_nan) return ErrorKind::DivisionByZero;
    st.corrected_gini = std::numeric_limits<double>::quiet_NaN();
    return std::nullopt;
  }
  st.corrected_gini = scaled / last_row;
  if (!finite(st.corrected_gini)) return ErrorKind::Overflow;
  return std::nullopt;
}

}  // namespace infodiv
