// Row similarity: the cosine of every pair of rows, the checks that open a
// column phase, and the kernels that compute the similarities of a block of
// rows (scalar, and AVX2 where the CPU has it; bit-identical).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/run_control.h"
#include "core/run_error.h"
#include "core/data_matrix.h"
#include "core/similarity_matrix.h"

namespace infodiv {

// The similarity of rows r and s from their Gram cells: g_rs / sqrt(g_rr * g_ss)
// when both diagonal cells are > 0, else 0. Returns "Overflow" or "Division by
// zero" when the product of the diagonal cells is infinite or underflows to 0
// (or the quotient is not finite). Does not throw.
std::optional<ErrorKind> row_similarity(double g_rs, double g_rr, double g_ss, double& similarity) noexcept;

// The Gram cell of rows r and s: the products of their cells added over the
// columns in order.
double gram_cell(const DataMatrix& matrix, std::size_t r, std::size_t s) noexcept;

// Every row's sum of squares over the columns in order (with three spare
// zeros after the last row, for four-lane loads), the largest, and the
// smallest that is > 0 (1 when none is smaller).
struct RowSquares {
  std::vector<double> sums;
  double largest = 0;
  double smallest_positive = 1;
};

// The checks that open a column phase, in this order: reading an unloaded
// matrix ("Subscript out of range"), a row's sum of squares beyond the double
// range, then the first Gram cell in pair order that overflows (both
// "Overflow"). Polls `control` while it looks.
RowSquares checked_row_squares(const DataMatrix& matrix, const RunControl& control);

// True when no pair of rows can fail row_similarity: every product of two
// sums of squares is then finite and, where both are > 0, at least 1e-300, and
// |g_rs| <= sqrt(g_rr * g_ss) up to rounding keeps the quotient finite. Both
// column phases skip their failure checks on this. Does not throw.
bool no_similarity_can_fail(const RowSquares& squares) noexcept;

// Where a similarity failed, as error reports name it.
std::string rows_place(std::size_t r, std::size_t s);

// The columns with three spare zero cells after the last row, so that four
// lanes starting at any row stay inside.
struct PaddedColumns {
  std::size_t columns = 0, rows = 0, stride = 0;
  std::vector<double> cells;
  const double* column(std::size_t c) const noexcept { return cells.data() + c * stride; }
};

// The first `columns` columns of `matrix`, padded.
PaddedColumns pad_columns(const DataMatrix& matrix, std::size_t columns);

// The similarities of the rows r in [r0, r1) with every later row s, stored
// at sims[(r - r0) * x.stride + s] of the (r1 - r0) * x.stride cells at
// `sims`; no kernel reads the cells at s <= r. `sums_of_squares` holds the
// rows' sums of squares and three spare cells (RowSquares::sums). Each Gram
// cell adds its column products in column order.
//
// The scalar kernel checks every pair in pair order and throws RunError at
// the first that fails, naming it by rows_place.
void block_similarities(const PaddedColumns& x, const double* sums_of_squares, std::size_t r0, std::size_t r1,
                        double* sims);
// The AVX2 kernel gives the same bits but checks nothing: call it only when
// no_similarity_can_fail, and only when cpu_has_avx2(). It writes four
// lanes at a time, so also cells at s <= r and up to three past the last row
// (the padding of the stride). Does not throw.
void block_similarities_avx2(const PaddedColumns& x, const double* sums_of_squares, std::size_t r0,
                             std::size_t r1, double* sims) noexcept;

// The similarity of every pair of rows that the exact column phase over the
// first `columns` columns of `matrix` uses, bit for bit: the same opening
// checks and stops (checked_row_squares, then the first failing pair in pair
// order), the same kernels; 1 on the diagonal. Polls `control` between blocks
// of rows. Memory: rows * rows doubles.
SimilarityMatrix cosine_similarities(const DataMatrix& matrix, std::size_t columns, const RunControl& control = {});

}  // namespace infodiv
