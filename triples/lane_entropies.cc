#include "triples/lane_entropies.h"

#include "core/natural_log_split.h"
#include "triples/log_difference.h"

namespace infodiv {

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
  PaddedRows p;
  p.stride = m.columns() + 2 * kMaxLanes;
  p.cells.assign(m.rows() * p.stride, 0.0);
  for (std::size_t c = 0; c < m.columns(); ++c) {
    const double* x = m.column(c);
    for (std::size_t r = 0; r < m.rows(); ++r) p.cells[r * p.stride + PaddedRows::kLead + c] = x[r];
  }
  if (!by_difference) return p;
  // The split logarithm takes positive doubles: zero cells as 1, then 0.
  p.inverse = p.cells;
  for (double& x : p.inverse) x = x == 0 ? 1.0 : x;
  p.log_hi.resize(p.cells.size());
  p.log_lo.resize(p.cells.size());
  natural_log_split(path, p.inverse.data(), p.log_hi.data(), p.log_lo.data(), p.cells.size());
  for (std::size_t q = 0; q < p.cells.size(); ++q) {
    const bool zero = p.cells[q] == 0;
    p.inverse[q] = zero ? 0.0 : 1.0 / p.cells[q];
    if (zero) p.log_hi[q] = p.log_lo[q] = 0.0;
  }
  return p;
}

void lane_entropies(VectorPath path, std::size_t terms, const PaddedRows& m, std::size_t rows, const LaneGroup* groups,
                    std::size_t count, double* h) {
  if (path == VectorPath::avx512 && m.by_difference()) {
    lane_entropies_by_difference_avx512(terms, m, rows, groups, count, h);
  } else if (path == VectorPath::avx512) {
    lane_entropies_avx512(terms, m, rows, groups, count, h);
  } else {
    lane_entropies_avx2(terms, m, rows, groups, count, h);
  }
}

}  // namespace infodiv
