#include "diversity/profiles.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string>

#include "core/exponential.h"
#include "core/natural_log.h"
#include "core/ordered_work.h"
#include "core/run_error.h"
#include "diversity/column_diversity.h"
#include "diversity/row_similarity.h"

namespace infodiv {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Below this a sum of powers has lost digits to the subnormal range, or is 0.
constexpr double kSmallestSum = 0x1p-960;

std::string shortest(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// A number of order q from the positive rows' proportions p, weights w (p
// itself, or Zp) and their logarithms: sum p_r w_r^(q-1) as
// power_with_log(w, q - 1) times p, or for the naive number w_r^q alone.
double hill_of(const std::vector<double>& p, const std::vector<double>& w, const std::vector<double>& ln_w,
               double q, bool naive) {
  if (q == kInf) return 1 / *std::max_element(w.begin(), w.end());
  double sum = 0;
  if (q == 1) {
    for (std::size_t a = 0; a < p.size(); ++a) sum = sum + p[a] * ln_w[a];
    return exponential(-sum);
  }
  if (naive) {
    for (std::size_t a = 0; a < p.size(); ++a) sum = sum + power_with_log(w[a], ln_w[a], q);
  } else if (q == 0) {
    // p_r / w_r rather than p_r (1 / w_r): 1 exactly where w_r = p_r, even
    // for a subnormal p_r whose reciprocal overflows.
    for (std::size_t a = 0; a < p.size(); ++a) sum = sum + p[a] / w[a];
  } else {
    for (std::size_t a = 0; a < p.size(); ++a) sum = sum + p[a] * power_with_log(w[a], ln_w[a], q - 1);
  }
  if (sum >= kSmallestSum || q < 1) return power(sum, 1 / (1 - q));
  // A high order makes every term tiny: sum w_r^(q-1) (w_r / w_max)^(q-1)
  // times w_max^(q-1) instead, whose sum is at least the largest weight's
  // term. Taken only where the plain sum leaves the normal range, so every
  // other number keeps the plain form's bits.
  const std::size_t top = static_cast<std::size_t>(std::max_element(w.begin(), w.end()) - w.begin());
  const double y = naive ? q : q - 1;
  double scaled = 0;
  for (std::size_t a = 0; a < p.size(); ++a) {
    scaled = scaled + (naive ? 1 : p[a]) * exponential(y * (ln_w[a] - ln_w[top]));
  }
  return exponential((y * ln_w[top] + natural_log(scaled)) / (1 - q));
}

}  // namespace

void profile_points(const double* p, const double* zp, std::size_t rows, std::span<const double> orders,
                    ProfilePoint* out) {
  std::vector<double> positive, weight;
  for (std::size_t r = 0; r < rows; ++r) {
    if (p[r] > 0) {
      positive.push_back(p[r]);
      weight.push_back(zp[r]);
    }
  }
  // The logarithms only when an order raises to a power that is no product.
  const bool logs = std::any_of(orders.begin(), orders.end(),
                                [](double q) { return q != 0 && q != 2 && q != kInf; });
  std::vector<double> ln_p(positive.size()), ln_w(positive.size());
  if (logs) {
    for (std::size_t a = 0; a < positive.size(); ++a) {
      ln_p[a] = natural_log(positive[a]);
      ln_w[a] = natural_log(weight[a]);
    }
  }
  for (std::size_t i = 0; i < orders.size(); ++i) {
    const double q = orders[i];
    out[i] = {q, hill_of(positive, positive, ln_p, q, true), hill_of(positive, weight, ln_w, q, false)};
  }
}

void cosine_weighted_proportions(const double* p, const UnitRows& unit, double* zp) {
  const std::size_t n = unit.columns;
  std::vector<double> v(n, 0);
  for (std::size_t r = 0; r < unit.rows; ++r) {
    if (!(p[r] > 0)) continue;
    const double* u = unit.row(r);
    for (std::size_t c = 0; c < n; ++c) v[c] = v[c] + p[r] * u[c];
  }
  for (std::size_t r = 0; r < unit.rows; ++r) {
    if (!(p[r] > 0)) {
      zp[r] = 0;
      continue;
    }
    const double* u = unit.row(r);
    // Four independent sums over the columns by their index mod 4, joined in
    // a fixed order: the same bits on every host, and room for vector lanes.
    double lane[4] = {0, 0, 0, 0};
    std::size_t c = 0;
    for (; c + 4 <= n; c += 4) {
      for (std::size_t k = 0; k < 4; ++k) lane[k] = lane[k] + u[c + k] * (v[c + k] - p[r] * u[c + k]);
    }
    for (; c < n; ++c) lane[0] = lane[0] + u[c] * (v[c] - p[r] * u[c]);
    // A cosine is at most 1, so (Zp)_r is at most the sum of the proportions,
    // 1. Computed, it can pass 1 by rounding, and by far more where a row's
    // sum of squares is subnormal and its unit row has lost digits (a row of
    // cells near 1e-160): held at 1, the numbers keep hill_similarity >= 1.
    zp[r] = std::min(1.0, p[r] + ((lane[0] + lane[1]) + (lane[2] + lane[3])));
  }
}

void given_weighted_proportions(const double* p, const SimilarityMatrix& similarity, double* zp) noexcept {
  const std::size_t rows = similarity.rows;
  for (std::size_t r = 0; r < rows; ++r) {
    double sum = 0;
    if (p[r] > 0) {
      const double* s = similarity.values.data() + r * rows;
      for (std::size_t t = 0; t < rows; ++t) {
        if (p[t] > 0) sum = sum + s[t] * p[t];
      }
    }
    zp[r] = sum;
  }
}

void column_profiles(const DataMatrix& matrix, std::size_t columns, std::span<const double> orders,
                     const ProfileSink& emit, const RunControl& control, unsigned threads,
                     UndefinedMeasures undefined, const SimilarityMatrix* given) {
  if (columns == 0) return;
  if (given && !matrix.loaded()) checked_row_squares(matrix, control);  // its "Subscript out of range"
  const RowSquares squares = given ? RowSquares{} : checked_row_squares(matrix, control);
  const std::size_t rows = matrix.rows();
  if (given) {
    for (std::size_t r = 0; r < rows; ++r) {
      for (std::size_t s = r + 1; s < rows; ++s) {
        if (given->at(r, s) < 0) {
          throw RunError(ErrorKind::NegativeSimilarity, "rows " + std::to_string(r) + " and " + std::to_string(s) +
                                                            " (" + shortest(given->at(r, s)) + ")");
        }
      }
    }
  }
  // Every column, since the cosine reads them all.
  for (std::size_t c = 0; c < matrix.columns(); ++c) {
    const double* x = matrix.column(c);
    for (std::size_t r = 0; r < rows; ++r) {
      if (x[r] < 0) {
        throw RunError(ErrorKind::NegativeCell,
                       column_place(c) + ", row " + std::to_string(r) + " (" + shortest(x[r]) + ")");
      }
    }
  }
  const UnitRows unit = given ? UnitRows{} : unit_rows(matrix, squares.sums);

  struct Slot {
    std::vector<double> profile, weighted;
    std::vector<ProfilePoint> points;
    std::optional<ErrorKind> error;
  };
  const unsigned workers = worker_count(threads);
  const std::size_t window = 2 * static_cast<std::size_t>(workers) + 2;
  std::vector<Slot> slots(window);
  auto compute = [&](std::size_t c, std::size_t slot) {
    Slot& out = slots[slot];
    out.profile.resize(rows);
    out.weighted.resize(rows);
    out.points.resize(orders.size());
    ColumnStatistics stats;
    out.error = column_statistics(matrix.column(c), rows, stats, out.profile.data(), 1, undefined);
    if (out.error) return;
    if (stats.total == 0) {  // only under UndefinedMeasures::Nan
      constexpr double nan = std::numeric_limits<double>::quiet_NaN();
      for (std::size_t i = 0; i < orders.size(); ++i) out.points[i] = {orders[i], nan, nan};
      return;
    }
    if (given) {
      given_weighted_proportions(out.profile.data(), *given, out.weighted.data());
    } else {
      cosine_weighted_proportions(out.profile.data(), unit, out.weighted.data());
    }
    profile_points(out.profile.data(), out.weighted.data(), rows, orders, out.points.data());
  };
  auto consume = [&](std::size_t c, std::size_t slot) {
    const Slot& out = slots[slot];
    if (out.error) throw RunError(*out.error, column_place(c));
    emit(out.points, c);
    control.report("profiles", c + 1, columns);
  };
  run_in_order(columns, workers, window, compute, consume, control);
}

}  // namespace infodiv
