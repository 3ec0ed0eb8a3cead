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
  const std::size_t n = m.columns();
  PaddedRows p;
  p.stride = n;
  const std::size_t size = PaddedRows::kLead + m.rows() * p.stride + kMaxLanes;
  p.cells.assign(size, 0.0);
  for (std::size_t c = 0; c < n; ++c) {
    const double* x = m.column(c);
    for (std::size_t r = 0; r < m.rows(); ++r) p.cells[r * p.stride + PaddedRows::kLead + c] = x[r];
  }
  if (!by_difference) return p;
  p.log_hi.assign(size, 0.0);
  p.log_lo.assign(size, 0.0);
  p.inverse.assign(size, 0.0);
  // Row by row; the split logarithm takes positive doubles, so zero cells
  // go in as 1 and keep their zeros.
  std::vector<double> positive(n), hi(n), lo(n);
  for (std::size_t r = 0; r < m.rows(); ++r) {
    const std::size_t first = r * p.stride + PaddedRows::kLead;
    for (std::size_t c = 0; c < n; ++c) positive[c] = p.cells[first + c] == 0 ? 1.0 : p.cells[first + c];
    natural_log_split(path, positive.data(), hi.data(), lo.data(), n);
    for (std::size_t c = 0; c < n; ++c) {
      if (p.cells[first + c] == 0) continue;
      p.log_hi[first + c] = hi[c];
      p.log_lo[first + c] = lo[c];
      p.inverse[first + c] = 1.0 / p.cells[first + c];
    }
  }
  return p;
}

void lane_entropies(VectorPath path, std::size_t terms, const PaddedRows& m, std::size_t rows, const LaneGroup* groups,
                    std::size_t count, double* h) {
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
