#include "triples/visit_rules.h"

#include <algorithm>
#include <cmath>

#include "core/finite.h"
#include "core/natural_log.h"

namespace infodiv {

std::string triple_place(std::size_t i, std::size_t j, std::size_t k) {
  return "triple (" + std::to_string(i) + ", " + std::to_string(j) + ", " + std::to_string(k) + ")";
}

RunError table_too_wide(std::size_t columns, std::size_t bytes_per_pair) {
  // In long double, as the count of a table this wide may leave 64 bits.
  const long double bytes = static_cast<long double>(columns) * static_cast<long double>(columns) *
                            static_cast<long double>(bytes_per_pair);
  const std::uint64_t rounded = bytes >= 0x1p64L ? UINT64_MAX : static_cast<std::uint64_t>(bytes);
  return RunError(ErrorKind::TableTooWide, std::to_string(columns) + " columns (the triple walk's pair tables need " +
                                               approximate_bytes(rounded) + ")");
}

VisitTotals visit_totals(double s_i, double s_j, double s_k) noexcept {
  return {s_i, s_j, s_k, s_i + s_j, s_i + s_k, s_j + s_k, (s_i + s_j) + s_k};
}

std::array<VisitProportion, 12> visit_proportions(const VisitTotals& s) noexcept {
  return {{{0, s.i, true},
           {1, s.j, true},
           {2, s.k, true},
           {0, s.ij, false},
           {1, s.ij, false},
           {0, s.ik, false},
           {2, s.ik, false},
           {1, s.jk, false},
           {2, s.jk, false},
           {0, s.ijk, false},
           {1, s.ijk, false},
           {2, s.ijk, false}}};
}

std::optional<ErrorKind> visit_total_failure(const VisitTotals& s, double x_i, double x_j, double x_k) noexcept {
  const double totals[7] = {s.i, s.j, s.k, s.ij, s.ik, s.jk, s.ijk};
  for (double t : totals) {
    if (!finite(t)) return ErrorKind::Overflow;
  }
  if (std::find(std::begin(totals), std::end(totals), 0.0) == std::end(totals)) return std::nullopt;
  // A zero total fails at the first proportion that divides by it, unless an
  // earlier proportion of row 0 has already overflowed.
  const double cell[3] = {x_i, x_j, x_k};
  for (const VisitProportion& p : visit_proportions(s)) {
    if (p.total == 0) return ErrorKind::DivisionByZero;
    if (!finite(cell[p.member] / p.total)) return ErrorKind::Overflow;
  }
  return std::nullopt;
}

bool visit_provably_finite(const VisitTotals& s, double largest_cell, std::size_t rows) noexcept {
  double smallest = std::fabs(s.i);
  for (double t : {s.j, s.k, s.ij, s.ik, s.jk, s.ijk}) smallest = std::min(smallest, std::fabs(t));
  const double bound = largest_cell / smallest;
  // Far enough from the double range that B ln B and the products below stay
  // finite; a larger bound (or NaN) proves nothing.
  if (!(bound <= 1e250)) return false;
  // 0.37 >= 1/e, the largest |p ln p| for p <= 1; 1.45 >= 1 / ln 2; each
  // 1.01 covers the rounding of the products it follows.
  const double term = std::max(0.37, bound > 1 ? bound * natural_log(bound) : 0.0) * 1.45 * 1.01;
  const double entropy = 3.0 * static_cast<double>(rows) * term * 1.01;
  // The interaction adds seven entropies; 1e28 is below the decimal's
  // largest magnitude, 2^96 - 1 ~ 7.9e28.
  return 7.0 * entropy <= 1e28;
}

std::optional<ErrorKind> complete_interaction(TripleValues& v) noexcept {
  v.interaction = interaction_information(v.entropy);
  const auto decimal = finite(v.interaction) ? Decimal::from_double(v.interaction) : std::nullopt;
  if (!decimal) return ErrorKind::Overflow;
  v.interaction_decimal = *decimal;
  return std::nullopt;
}

std::size_t walk_window(unsigned workers) noexcept { return 8 * static_cast<std::size_t>(workers) + 8; }

VisitRules::VisitRules(const DataMatrix& matrix) : matrix_(matrix), columns_(matrix.columns()) {
  const std::size_t n = matrix.columns(), rows = matrix.rows();
  for (std::size_t c = 0; c < n; ++c) {
    const double* x = matrix.column(c);
    ColumnFacts& f = columns_[c];
    for (std::size_t r = 0; r < rows; ++r) {
      f.total = f.total + x[r];
      f.largest_magnitude = std::max(f.largest_magnitude, std::fabs(x[r]));
      no_visit_can_fail_ &= x[r] >= 0;
    }
    // Pooled totals of up to three columns must stay finite too, or a visit
    // that writes nothing, such as (0, 0, 0), can overflow.
    no_visit_can_fail_ &= f.total > 0 && f.total <= 0x1p1021;
  }
  if (n < 3) return;
  // Rows i = 0..n-3 of units; each row's units are (i, j) for j in
  // [i + 1, n - 2] or, when visits can fail, for j in [0, n - 2].
  unit_start_.resize(n - 2);
  for (std::size_t i = 0; i + 2 < n; ++i) {
    unit_start_[i] = unit_count_;
    unit_count_ += no_visit_can_fail_ ? n - 2 - i : n - 1;
  }
}

VisitTotals VisitRules::totals(std::size_t i, std::size_t j, std::size_t k) const noexcept {
  return visit_totals(columns_[i].total, columns_[j].total, columns_[k].total);
}

std::optional<ErrorKind> VisitRules::total_failure(std::size_t i, std::size_t j, std::size_t k,
                                                   const VisitTotals& s) const noexcept {
  return visit_total_failure(s, matrix_.at(i, 0), matrix_.at(j, 0), matrix_.at(k, 0));
}

bool VisitRules::provably_finite(std::size_t i, std::size_t j, std::size_t k, const VisitTotals& s) const noexcept {
  const double largest =
      std::max({columns_[i].largest_magnitude, columns_[j].largest_magnitude, columns_[k].largest_magnitude});
  return visit_provably_finite(s, largest, rows());
}

std::pair<std::size_t, std::size_t> VisitRules::unit_pair(std::size_t unit) const noexcept {
  const auto row = std::upper_bound(unit_start_.begin(), unit_start_.end(), unit) - 1;
  const auto i = static_cast<std::size_t>(row - unit_start_.begin());
  return {i, unit - *row + (no_visit_can_fail_ ? i + 1 : 0)};
}

std::uint64_t VisitRules::triple_count() const noexcept {
  return infodiv::triple_count(columns());
}

}  // namespace infodiv
