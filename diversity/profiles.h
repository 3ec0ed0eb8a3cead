// Diversity profiles: each column's Hill numbers over a list of orders q,
// naive and similarity-sensitive (Leinster and Cobbold, Ecology 93(3), 2012),
// from the column's proportions p over the rows (docs/conventions.md):
//
//   hill(q)            = (sum_{p_r > 0} p_r p_r^(q-1))^(1/(1-q))
//   hill_similarity(q) = (sum_{p_r > 0} p_r (Zp)_r^(q-1))^(1/(1-q)),  (Zp)_r = sum_s Z(r, s) p_s
//
// with q = 1 their limits exp(-sum p_r ln p_r) and exp(-sum p_r ln (Zp)_r),
// and q = inf 1 / max p_r and 1 / max_{p_r > 0} (Zp)_r. Z is the rows'
// cosine similarity, or a similarity that the user gave. Every power goes
// through core/exponential.h and natural_log, so profiles are the same bits
// on every host; every sum runs over the rows in order.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "core/data_matrix.h"
#include "core/run_control.h"
#include "core/similarity_matrix.h"
#include "diversity/closed_form.h"
#include "diversity/column_statistics.h"

namespace infodiv {

// One order of a column's profile: the output fields of profiles.tsv after
// the column.
struct ProfilePoint {
  double q = 0;
  double hill = 0;
  double hill_similarity = 0;
};

// The profile of one column at `orders` (each >= 0, or +inf) into
// out[0..orders.size()): p[0..rows) its proportions (0 where the column is
// not positive) and zp[0..rows) the weights (Zp)_r, read only where p_r > 0,
// each at least p_r. hill sums p_r^q (so that q = 0 counts the positive rows
// exactly), hill_similarity sums p_r (Zp)_r^(q-1); both in row order, then
// the power 1/(1-q) (power(): q = 0, 2 and 0.5 take at most one rounding
// there). For an order so high that such a sum falls below 2^-960 (every
// term tiny), the powers are taken relative to the largest weight instead.
// Does not throw.
void profile_points(const double* p, const double* zp, std::size_t rows, std::span<const double> orders,
                    ProfilePoint* out);

// (Zp)_r for the cosine Z, from the unit rows (closed_form.h) without an
// n x n matrix: with V = sum_s p_s u_s over the positive p_s, in row order,
// (Zp)_r = p_r + sum_c u_rc (V_c - p_r u_rc) for each r with p_r > 0 (0
// elsewhere), which takes Z(r, r) = 1 exactly and, for a table without
// negative cells, makes every (Zp)_r >= p_r as computed, since V_c is a sum
// of non-negative terms one of which is p_r u_rc. O(positive rows *
// columns). Does not throw.
void cosine_weighted_proportions(const double* p, const UnitRows& unit, double* zp);

// (Zp)_r = sum_s S(r, s) p_s over the positive p_s in row order, for each r
// with p_r > 0 (0 elsewhere): O(rows * positive rows). Does not throw.
void given_weighted_proportions(const double* p, const SimilarityMatrix& similarity, double* zp) noexcept;

// The profile of one column at each order, emitted with the column.
using ProfileSink = std::function<void(std::span<const ProfilePoint> points, std::size_t column)>;

// The profiles of the first `columns` columns of `matrix` at `orders` (each
// >= 0 or +inf, in the order given), emitted in column order. Z is the rows'
// cosine over every column of the matrix, or `given` (matrix.rows() rows).
// Throws RunError, in this order: an unloaded matrix or, with the cosine, a
// row's sum of squares beyond the double range (checked_row_squares, as the
// column phase);
// "Negative similarity" at the first pair r < s of `given` whose value is
// below 0; "Negative cell" at the first negative cell of the columns in
// column order (with them a similarity-sensitive number could exceed the
// richness: rows (1, 5) and (1, -5) give 26 against 2); then, after the
// profiles of the columns before it, a column's statistics stop
// (column_statistics). With UndefinedMeasures::Nan a column whose total is 0
// is no stop: its numbers are NaN at every order. Columns are computed on
// `threads` workers (0: every core); the results do not depend on the thread
// count. Polls `control` between columns.
void column_profiles(const DataMatrix& matrix, std::size_t columns, std::span<const double> orders,
                     const ProfileSink& emit, const RunControl& control = {}, unsigned threads = 1,
                     UndefinedMeasures undefined = UndefinedMeasures::Stop, const SimilarityMatrix* given = nullptr);

}  // namespace infodiv
