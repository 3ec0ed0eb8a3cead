#include "triples/lane_entropies.h"

namespace infodiv {

PaddedRows padded_rows(const DataMatrix& m) {
  PaddedRows p;
  p.stride = m.columns() + 2 * kMaxLanes;
  p.cells.assign(m.rows() * p.stride, 0.0);
  for (std::size_t c = 0; c < m.columns(); ++c) {
    const double* x = m.column(c);
    for (std::size_t r = 0; r < m.rows(); ++r) p.cells[r * p.stride + PaddedRows::kLead + c] = x[r];
  }
  return p;
}

void lane_entropies(VectorPath path, std::size_t terms, const PaddedRows& m, std::size_t rows, const LaneGroup* groups,
                    std::size_t count, double* h) {
  if (path == VectorPath::avx512) {
    lane_entropies_avx512(terms, m, rows, groups, count, h);
  } else {
    lane_entropies_avx2(terms, m, rows, groups, count, h);
  }
}

}  // namespace infodiv
