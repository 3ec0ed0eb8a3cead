// The visit rules that both triple walks share (triple_walk.h says what a
// walk does): the totals of a visit and how they fail, the bound that proves
// a visit finite, the tail of a record, and the units in which a walk visits
// the triples. The walks differ only in how they get a visit's entropies
// (walk_driver.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/run_error.h"
#include "core/data_matrix.h"
#include "triples/triple_values.h"

namespace infodiv {

// "triple (i, j, k)": where a walk stopped, as error reports name it.
std::string triple_place(std::size_t i, std::size_t j, std::size_t k);

// The seven totals of a visit (i, j, k), one per entropy: S_i, S_j, S_k,
// S_ij = S_i + S_j, S_ik = S_i + S_k, S_jk = S_j + S_k and
// S_ijk = (S_i + S_j) + S_k, S_c being column c's cells added in row order.
struct VisitTotals {
  double i = 0, j = 0, k = 0, ij = 0, ik = 0, jk = 0, ijk = 0;
};
VisitTotals visit_totals(double s_i, double s_j, double s_k) noexcept;

// One proportion that a visit forms in every row: the cell of one of its
// columns (`member` 0 for i, 1 for j, 2 for k) over one of its totals.
// `single` marks those of the single entropies, whose terms the exact walk
// forms as p * (ln p / ln 2); the pooled entropies form (p * ln p) / ln 2.
struct VisitProportion {
  std::size_t member;
  double total;
  bool single;
};

// The twelve proportions of a row in the order that a visit forms them: i, j
// and k over their own totals (the single entropies), then i and j over S_ij,
// i and k over S_ik, j and k over S_jk, and i, j and k over S_ijk.
std::array<VisitProportion, 12> visit_proportions(const VisitTotals& s) noexcept;

// The failure, if any, of a visit's totals and of the proportions of its row
// 0 (cells x_i, x_j, x_k), where a zero total fails first: "Overflow" for a
// non-finite total or proportion before it, else "Division by zero". Every
// later failure of a visit is an overflow. Does not throw.
std::optional<ErrorKind> visit_total_failure(const VisitTotals& s, double x_i, double x_j, double x_k) noexcept;

// True when no proportion, term or entropy of a visit can overflow and its
// interaction information stays inside the decimal range: every |p| is at
// most B = largest |cell| / smallest |total|, so every |term| is at most
// max(1/e, B ln B) / ln 2 and every entropy at most 3 rows times that.
// Does not throw.
bool visit_provably_finite(const VisitTotals& s, double largest_cell, std::size_t rows) noexcept;

// The tail of a record: sets v.interaction from v.entropy and its decimal
// form; "Overflow" when the interaction information is not finite or beyond
// the decimal range. Does not throw.
std::optional<ErrorKind> complete_interaction(TripleValues& v) noexcept;

// "Table too wide" for a walk over `columns` columns whose pair tables take
// `bytes_per_pair` bytes for each of the columns x columns pairs: the error
// names the column count and the memory that the tables would need.
RunError table_too_wide(std::size_t columns, std::size_t bytes_per_pair);

// Allocates a walk's pair tables: `allocate(cells)` with cells = columns x
// columns. The tables are the one part of a walk that grows with the square
// of the column count, so a table too wide for memory stops here, before any
// visit, with table_too_wide instead of a bare "Out of memory" (also when
// the count leaves the range of size_t).
template <class Allocate>
void allocate_pair_tables(std::size_t columns, std::size_t bytes_per_pair, Allocate allocate) {
  if (columns != 0 && columns > SIZE_MAX / bytes_per_pair / columns) throw table_too_wide(columns, bytes_per_pair);
  try {
    allocate(columns * columns);
  } catch (const std::bad_alloc&) {
    throw table_too_wide(columns, bytes_per_pair);
  }
}

// H_i, H_j, H_k, H_ij, H_ik and H_jk of a visit i < j < k from a walk's
// tables: `single` by column, `pair` of columns a < b at a * columns + b.
// H_ijk is left as it is. Does not throw.
inline void entropies_from_tables(const std::vector<double>& single, const std::vector<double>& pair,
                                  std::size_t columns, std::size_t i, std::size_t j, std::size_t k,
                                  TripleEntropies& e) noexcept {
  e.i = single[i];
  e.j = single[j];
  e.k = single[k];
  e.ij = pair[i * columns + j];
  e.ik = pair[i * columns + k];
  e.jk = pair[j * columns + k];
}

// How many units a walk computes ahead of the one it accepts: enough to keep
// every worker busy while the calling thread accepts.
std::size_t walk_window(unsigned workers) noexcept;

// The rules of a walk over one matrix: the column facts every visit reads,
// the shortcut when no visit can fail, and the units of the walk.
class VisitRules {
 public:
  explicit VisitRules(const DataMatrix& matrix);

  const DataMatrix& matrix() const noexcept { return matrix_; }
  std::size_t columns() const noexcept { return matrix_.columns(); }
  std::size_t rows() const noexcept { return matrix_.rows(); }
  // Column c's cells added in row order: every entropy of c divides by it.
  double column_total(std::size_t c) const noexcept { return columns_[c].total; }
  double largest_magnitude(std::size_t c) const noexcept { return columns_[c].largest_magnitude; }

  // True when every cell is >= 0 and every column total is > 0 and at most
  // 2^1021: then every total of a visit, up to three column totals, is
  // positive and finite, every proportion is at most 1, and no visit can
  // fail, so the visits that write nothing need no check.
  bool no_visit_can_fail() const noexcept { return no_visit_can_fail_; }

  VisitTotals totals(std::size_t i, std::size_t j, std::size_t k) const noexcept;
  std::optional<ErrorKind> total_failure(std::size_t i, std::size_t j, std::size_t k,
                                         const VisitTotals& s) const noexcept;
  bool provably_finite(std::size_t i, std::size_t j, std::size_t k, const VisitTotals& s) const noexcept;

  // The units of the walk, one per pair (i, j) in walk order: a unit holds
  // the visits (i, j, k) for every k. When no visit can fail only the units
  // with i < j remain (the others write nothing); otherwise j runs over
  // 0..n-2 so that every visit is checked in walk order. None below three
  // columns.
  std::size_t unit_count() const noexcept { return unit_count_; }
  std::pair<std::size_t, std::size_t> unit_pair(std::size_t unit) const noexcept;

  // The written triples, n (n - 1) (n - 2) / 6: the total of the progress.
  std::uint64_t triple_count() const noexcept;

 private:
  struct ColumnFacts {
    double total = 0;
    double largest_magnitude = 0;  // for the bound of visit_provably_finite
  };

  const DataMatrix& matrix_;
  std::vector<ColumnFacts> columns_;
  bool no_visit_can_fail_ = true;
  std::vector<std::size_t> unit_start_;  // the first unit of each i
  std::size_t unit_count_ = 0;
};

}  // namespace infodiv
