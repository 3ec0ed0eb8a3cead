/*
 * Lays out the matrix for the lane kernels, checks the range guard for the kernels by difference,
 * and sends each call to one of four kernels. padded_rows first copies the cells row after row
 * into a table with zero margins. When asked, it then derives three more tables of the same shape
 * from that copy: ln x split into hi and lo, and 1/x. All tables sit in one block, and the pointer
 * fields of the result point into its own storage.
 */
#include "triples/lane_entropies.h"

#include <algorithm>

#include "core/natural_log_split.h"
#include "triples/log_difference.h"

namespace infodiv {

// Returns false at the first total outside (0, 2^398] or the first non-zero cell below 2^-400. The
// negated comparisons also reject NaN and negative cells. An empty totals vector with a zero-row
// matrix passes.
bool cells_allow_difference(const DataMatrix& m, const std::vector<double>& totals) noexcept {
  for (double total : totals) {
    if (!(total > 0 && total <= 0x1p398)) return false;
  }
  for (std::size_t c = 0; c < m.columns(); ++c) {
    const double* x = m.column(c);
    for (std::size_t r = 0; r < m.rows(); ++r) {
      if (!(x[r] == 0 || x[r] >= 0x1p-400)) return false;
    }
  }
  return true;
}

PaddedRows padded_rows(const DataMatrix& m, bool by_difference, VectorPath path) {
  // Each table holds kLead + rows * columns + kTail doubles. For 2 rows of 3 columns that is 8 + 6
  // + 16 = 30.
  const std::size_t n = m.columns(), body = m.rows() * n;
  const std::size_t size = PaddedRows::kLead + body + PaddedRows::kTail;
  PaddedRows p;
  p.stride = n;
  // Every element is written once: resize leaves the block unset.
  p.storage.resize(size * (by_difference ? 4 : 1));
  double* const block = p.storage.data();
  auto zero_margins = [&](double* table) {
    std::fill(table, table + PaddedRows::kLead, 0.0);
    std::fill(table + size - PaddedRows::kTail, table + size, 0.0);
    return table;
  };
  // cells starts after the lead margin, but p.cells keeps the block start. The kernels add kLead
  // through LanePacker's columns, which already include it.
  double* const cells = zero_margins(block) + PaddedRows::kLead;
  p.cells = block;
  for (std::size_t c = 0; c < n; ++c) {
    const double* x = m.column(c);
    // Column-major input becomes row after row, with cell (r, c) at r * n + c.
    for (std::size_t r = 0; r < m.rows(); ++r) cells[r * n + c] = x[r];
  }
  if (!by_difference) return p;
  double* const hi = zero_margins(block + size) + PaddedRows::kLead;
  double* const lo = zero_margins(block + 2 * size) + PaddedRows::kLead;
  double* const inverse = zero_margins(block + 3 * size) + PaddedRows::kLead;
  p.log_hi = block + size;
  p.log_lo = block + 2 * size;
  p.inverse = block + 3 * size;
  // In chunks that stay in the first-level cache. The split logarithm takes
  // positive doubles, so zero cells go in as 1 and get zeros.
  constexpr std::size_t kChunk = 512;
  double positive[kChunk];
  // The last chunk is shorter. For a body of 1300 cells the chunks hold 512, 512 and 276.
  for (std::size_t first = 0; first < body; first += kChunk) {
    const std::size_t count = std::min(kChunk, body - first);
    const double* x = cells + first;
    for (std::size_t q = 0; q < count; ++q) positive[q] = x[q] == 0 ? 1.0 : x[q];
    natural_log_split(path, positive, hi + first, lo + first, count);
    for (std::size_t q = 0; q < count; ++q) {
      const bool zero = x[q] == 0;
      // natural_log_split was given 1 for a zero cell, so its outputs are overwritten. A zero cell
      // then reads 0 in hi, lo and 1/x, as log_difference.h step 4 requires.
      if (zero) hi[first + q] = lo[first + q] = 0;
      inverse[first + q] = zero ? 0.0 : 1.0 / positive[q];
    }
  }
  return p;
}

void lane_entropies(VectorPath path, std::size_t terms, const PaddedRows& m, std::size_t rows, const LaneGroup* groups,
                    std::size_t count, double* h) {
  // On the avx512 path, its kernel by difference runs whenever the tables exist. Any other path
  // value goes to the AVX2 kernels.
  if (path == VectorPath::avx512 && m.by_difference()) {
    lane_entropies_by_difference_avx512(terms, m, rows, groups, count, h);
  } else if (path == VectorPath::avx512) {
    lane_entropies_avx512(terms, m, rows, groups, count, h);
  } else if (m.by_difference()) {
    lane_entropies_by_difference_avx2(terms, m, rows, groups, count, h);
  } else {
    lane_entropies_avx2(terms, m, rows, groups, count, h);
  }
}

}  // namespace infodiv
