#include "triples/lane_entropies.h"

#include <algorithm>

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
  const std::size_t body = m.rows() * p.stride, size = PaddedRows::kLead + body + kMaxLanes;
  // Every element is written once: the tables are left unset by resize.
  auto zero_margins = [&](PaddedRows::Table& t) {
    t.resize(size);
    std::fill(t.begin(), t.begin() + PaddedRows::kLead, 0.0);
    std::fill(t.end() - kMaxLanes, t.end(), 0.0);
  };
  zero_margins(p.cells);
  for (std::size_t c = 0; c < n; ++c) {
    const double* x = m.column(c);
    for (std::size_t r = 0; r < m.rows(); ++r) p.cells[r * p.stride + PaddedRows::kLead + c] = x[r];
  }
  if (!by_difference) return p;
  zero_margins(p.log_hi);
  zero_margins(p.log_lo);
  zero_margins(p.inverse);
  // Row by row; the split logarithm takes positive doubles, so zero cells
  // go in as 1 and get zeros.
  std::vector<double> positive(n);
  for (std::size_t r = 0; r < m.rows(); ++r) {
    const std::size_t first = r * p.stride + PaddedRows::kLead;
    for (std::size_t c = 0; c < n; ++c) positive[c] = p.cells[first + c] == 0 ? 1.0 : p.cells[first + c];
    natural_log_split(path, positive.data(), &p.log_hi[first], &p.log_lo[first], n);
    for (std::size_t c = 0; c < n; ++c) {
      const double x = p.cells[first + c];
      if (x == 0) p.log_hi[first + c] = p.log_lo[first + c] = 0;
      p.inverse[first + c] = x == 0 ? 0.0 : 1.0 / x;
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
