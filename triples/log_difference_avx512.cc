// The AVX-512 lane kernels by difference: log_difference.h proves each step.
#include "triples/lane_entropies.h"
#include "triples/log_difference.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "core/natural_log.h"
#include "core/natural_log_avx512.h"
#include "core/natural_log_split.h"
#endif

namespace infodiv {

#if defined(__x86_64__)
namespace {

// One group's lanes: the total S, 1/S as rh + rl, ln S as hi + lo.
struct LaneTotals {
  double total[kMaxLanes], rh[kMaxLanes], rl[kMaxLanes], log_hi[kMaxLanes], log_lo[kMaxLanes];
};
struct Lanes {
  __m512d total, rh, rl, log_hi, log_lo;
  __mmask8 used;  // unused lanes never ask for the full logarithm (step 4)
};

INFODIV_AVX512 LaneTotals lane_totals(const LaneGroup& group) noexcept {
  LaneTotals t;
  const __m512d s = _mm512_loadu_pd(group.total);
  const __m512d rh = _mm512_div_pd(_mm512_set1_pd(1.0), s);
  const __m512d e = _mm512_fnmadd_pd(rh, s, _mm512_set1_pd(1.0));
  _mm512_storeu_pd(t.total, s);
  _mm512_storeu_pd(t.rh, rh);
  _mm512_storeu_pd(t.rl, _mm512_mul_pd(e, rh));
  natural_log_split(VectorPath::avx512, group.total, t.log_hi, t.log_lo, kMaxLanes);
  return t;
}

INFODIV_AVX512 inline Lanes load_lanes(const LaneTotals& t, std::int32_t used) noexcept {
  return {_mm512_loadu_pd(t.total), _mm512_loadu_pd(t.rh),     _mm512_loadu_pd(t.rl),
          _mm512_loadu_pd(t.log_hi), _mm512_loadu_pd(t.log_lo), static_cast<__mmask8>((1u << used) - 1)};
}

// One term's cells in every lane: x, ln x as hi + lo, 1/x.
struct Cells {
  __m512d x, hi, lo, inverse;
};

INFODIV_AVX512 inline Cells broadcast(const PaddedRows& m, std::size_t at) noexcept {
  return {_mm512_set1_pd(m.cells[at]), _mm512_set1_pd(m.log_hi[at]), _mm512_set1_pd(m.log_lo[at]),
          _mm512_set1_pd(m.inverse[at])};
}

INFODIV_AVX512 inline Cells load(const PaddedRows& m, std::size_t at) noexcept {
  return {_mm512_loadu_pd(&m.cells[at]), _mm512_loadu_pd(&m.log_hi[at]), _mm512_loadu_pd(&m.log_lo[at]),
          _mm512_loadu_pd(&m.inverse[at])};
}

INFODIV_AVX512 inline void merge_broadcast(Cells& c, __mmask8 lanes, const PaddedRows& m, std::size_t at) noexcept {
  const Cells b = broadcast(m, at);
  c = {_mm512_mask_mov_pd(c.x, lanes, b.x), _mm512_mask_mov_pd(c.hi, lanes, b.hi),
       _mm512_mask_mov_pd(c.lo, lanes, b.lo), _mm512_mask_mov_pd(c.inverse, lanes, b.inverse)};
}

INFODIV_AVX512 inline void merge_load(Cells& c, __mmask8 lanes, const PaddedRows& m, std::size_t at) noexcept {
  c = {_mm512_mask_loadu_pd(c.x, lanes, &m.cells[at]), _mm512_mask_loadu_pd(c.hi, lanes, &m.log_hi[at]),
       _mm512_mask_loadu_pd(c.lo, lanes, &m.log_lo[at]), _mm512_mask_loadu_pd(c.inverse, lanes, &m.inverse[at])};
}

// c = RN(ln 2) and y = RN(1/c).
struct Ln2 {
  __m512d c, y;
};

// Step 1: RN(x / S).
INFODIV_AVX512 inline __m512d proportion(const Cells& c, const Lanes& s) noexcept {
  const __m512d q0 = _mm512_fmadd_pd(c.x, s.rh, _mm512_mul_pd(c.x, s.rl));
  const __m512d r = _mm512_fnmadd_pd(q0, s.total, c.x);
  return _mm512_fmadd_pd(r, s.rh, q0);
}

// Step 2: RN(z / c).
INFODIV_AVX512 inline __m512d divide(__m512d z, const Ln2& l2) noexcept {
  const __m512d q = _mm512_mul_pd(z, l2.y);
  const __m512d r = _mm512_fnmadd_pd(q, l2.c, z);
  return _mm512_fmadd_pd(r, l2.y, q);
}

// The undecided lanes' RN(ln p) in full (p = 0 as 1, whose log nobody uses).
INFODIV_AVX512 __attribute__((noinline)) __m512d settle(__m512d log, __m512d p, __mmask8 undecided) noexcept {
  const __mmask8 positive = _mm512_cmp_pd_mask(p, _mm512_setzero_pd(), _CMP_GT_OQ);
  const __m512d q = _mm512_mask_blend_pd(positive, _mm512_set1_pd(1.0), p);
  return _mm512_mask_blend_pd(undecided, log, natural_log_avx512(q));
}

// Step 3: RN(ln p).
INFODIV_AVX512 inline __m512d log_of_proportion(__m512d p, const Cells& c, const Lanes& s) noexcept {
  const __m512d r = _mm512_fnmadd_pd(p, s.total, c.x);
  const __m512d a = _mm512_sub_pd(c.hi, s.log_hi);
  const __m512d b = _mm512_fnmadd_pd(r, c.inverse, _mm512_sub_pd(c.lo, s.log_lo));
  const __m512d bound = _mm512_set1_pd(kDifferenceTestBound);
  const __m512d below = _mm512_add_pd(a, _mm512_sub_pd(b, bound));
  const __m512d above = _mm512_add_pd(a, _mm512_add_pd(b, bound));
  const __mmask8 undecided = _mm512_mask_cmp_pd_mask(s.used, below, above, _CMP_NEQ_UQ);
  if (undecided != 0) [[unlikely]]
    return settle(below, p, undecided);
  return below;
}

// acc - t, t the plain kernels' term: RN(RN(p L) / c) pooled, RN(p RN(L / c))
// single; zero cells subtract +-0 (step 4).
template <bool Single>
INFODIV_AVX512 inline __m512d subtract_term(__m512d acc, const Cells& c, const Lanes& s, const Ln2& l2) noexcept {
  const __m512d p = proportion(c, s);
  const __m512d log = log_of_proportion(p, c, s);
  const __m512d t = Single ? _mm512_mul_pd(p, divide(log, l2)) : divide(_mm512_mul_pd(p, log), l2);
  return _mm512_sub_pd(acc, t);
}

// A group of several segments as its rows' merges read it: each segment's
// lanes and offsets (segment_offsets), made once per group and block, so
// that the rows' merges only load.
struct Merges {
  __mmask8 lanes[kMaxLanes];
  SegmentOffsets at;
};

inline Merges merges_of(const LaneGroup& group, const SegmentOffsets& at) noexcept {
  Merges merges{};
  for (std::int32_t k = 0; k < group.segments; ++k) {
    const LaneSegment& seg = group.segment[k];
    merges.lanes[k] = static_cast<__mmask8>((1u << seg.lane_end) - (1u << seg.lane_begin));
  }
  merges.at = at;
  return merges;
}

// The terms of rows [first, end) of a group of `Count` segments (0: any
// count; a fixed count lets the merges unroll with their masks and offsets
// in registers).
template <std::size_t Terms, std::int32_t Count>
INFODIV_AVX512 inline __m512d merged_rows(__m512d acc, const PaddedRows& m, const Merges& merges, std::size_t first,
                                          std::size_t end, const Lanes& s, const Ln2& l2) noexcept {
  const std::int32_t count = Count != 0 ? Count : merges.at.count;
  for (std::size_t r = first; r < end; ++r) {
    const std::size_t row = r * m.stride;
    const __m512d zero = _mm512_setzero_pd();
    Cells first_cells{zero, zero, zero, zero}, second_cells = first_cells, last_cells = first_cells;
    if (Terms >= 2 && merges.at.same_first) first_cells = broadcast(m, row + merges.at.first[0]);
    for (std::int32_t k = 0; k < count; ++k) {
      if (Terms >= 2 && !merges.at.same_first) {
        merge_broadcast(first_cells, merges.lanes[k], m, row + merges.at.first[k]);
      }
      if constexpr (Terms == 3) merge_broadcast(second_cells, merges.lanes[k], m, row + merges.at.second[k]);
      merge_load(last_cells, merges.lanes[k], m, row + merges.at.last[k]);
    }
    if constexpr (Terms == 1) {
      acc = subtract_term<true>(acc, last_cells, s, l2);
    } else {
      acc = subtract_term<false>(acc, first_cells, s, l2);
      if constexpr (Terms == 3) acc = subtract_term<false>(acc, second_cells, s, l2);
      acc = subtract_term<false>(acc, last_cells, s, l2);
    }
  }
  return acc;
}

// A group's cells of one term when its lanes' columns lie within a window of
// 16 from `base`: one two-source permute (vpermt2pd) per table spreads the
// window to the lanes by `index`, whatever the number of segments, where the
// merges take a masked load or broadcast per segment and table.
struct Spread {
  std::size_t base;
  __m512i index;
};

// The spread of the lanes' columns, if they fit a window.
INFODIV_AVX512 inline bool spread_of(const std::size_t* columns, Spread& spread) noexcept {
  std::int64_t offsets[kMaxLanes];
  if (!column_window(columns, kMaxLanes, 2 * kMaxLanes, spread.base, offsets)) return false;
  spread.index = _mm512_loadu_si512(offsets);
  return true;
}

// The spreads of a group's terms that vary across its segments (the first
// only where the segments differ in it), if every one fits a window.
struct Spreads {
  Spread first, second, last;
};

template <std::size_t Terms>
INFODIV_AVX512 inline bool spreads_of(const LaneGroup& group, bool same_first, Spreads& spreads) noexcept {
  const LaneColumns columns = lane_columns(group);
  if (!spread_of(columns.last, spreads.last)) return false;
  if (Terms == 3 && !spread_of(columns.second, spreads.second)) return false;
  return Terms == 1 || same_first || spread_of(columns.first, spreads.first);
}

INFODIV_AVX512 inline __m512d spread_lanes(const double* window, __m512i index) noexcept {
  return _mm512_permutex2var_pd(_mm512_loadu_pd(window), index, _mm512_loadu_pd(window + kMaxLanes));
}

INFODIV_AVX512 inline Cells spread(const PaddedRows& m, std::size_t row, const Spread& s) noexcept {
  const std::size_t at = row + s.base;
  return {spread_lanes(m.cells + at, s.index), spread_lanes(m.log_hi + at, s.index),
          spread_lanes(m.log_lo + at, s.index), spread_lanes(m.inverse + at, s.index)};
}

// The terms of rows [first, end) of a group of several segments whose
// varying terms spread from windows; `first_column` is the shared first
// column where the segments share it.
template <std::size_t Terms>
INFODIV_AVX512 inline __m512d spread_rows(__m512d acc, const PaddedRows& m, const Spreads& spreads, bool same_first,
                                          std::size_t first_column, std::size_t first, std::size_t end,
                                          const Lanes& s, const Ln2& l2) noexcept {
  for (std::size_t r = first; r < end; ++r) {
    const std::size_t row = r * m.stride;
    if constexpr (Terms == 1) {
      acc = subtract_term<true>(acc, spread(m, row, spreads.last), s, l2);
    } else {
      const Cells first_cells = same_first ? broadcast(m, row + first_column) : spread(m, row, spreads.first);
      acc = subtract_term<false>(acc, first_cells, s, l2);
      if constexpr (Terms == 3) acc = subtract_term<false>(acc, spread(m, row, spreads.second), s, l2);
      acc = subtract_term<false>(acc, spread(m, row, spreads.last), s, l2);
    }
  }
  return acc;
}

// Lanes across the groups, rows in blocks: every group's running sums are
// stored between blocks, and each lane still adds its terms in row order.
template <std::size_t Terms>
INFODIV_AVX512 void kernel(const PaddedRows& m, std::size_t rows, const LaneGroup* groups, std::size_t count,
                           double* h) {
  const Ln2 l2{_mm512_set1_pd(ln2()), _mm512_set1_pd(kReciprocalOfLn2)};
  std::vector<LaneTotals> totals(count);
  for (std::size_t g = 0; g < count; ++g) totals[g] = lane_totals(groups[g]);
  std::fill(h, h + count * kMaxLanes, 0.0);
  const std::size_t block = difference_block_rows(m.stride);
  for (std::size_t first = 0; first < rows; first += block) {
    const std::size_t end = std::min(rows, first + block);
    for (std::size_t g = 0; g < count; ++g) {
      const LaneGroup& group = groups[g];
      const Lanes s = load_lanes(totals[g], group.used);
      __m512d acc = _mm512_loadu_pd(h + kMaxLanes * g);
      if (group.segments == 1) {
        const LaneSegment& seg = group.segment[0];
        for (std::size_t r = first; r < end; ++r) {
          const std::size_t row = r * m.stride;
          if constexpr (Terms == 1) {
            acc = subtract_term<true>(acc, load(m, row + static_cast<std::size_t>(seg.last)), s, l2);
          } else {
            acc = subtract_term<false>(acc, broadcast(m, row + static_cast<std::size_t>(seg.shared[0])), s, l2);
            if constexpr (Terms == 3) {
              acc = subtract_term<false>(acc, broadcast(m, row + static_cast<std::size_t>(seg.shared[1])), s, l2);
            }
            acc = subtract_term<false>(acc, load(m, row + static_cast<std::size_t>(seg.last)), s, l2);
          }
        }
      } else {
        const SegmentOffsets at = segment_offsets(group);
        Spreads spreads{};
        if (spreads_of<Terms>(group, at.same_first, spreads)) {
          acc = spread_rows<Terms>(acc, m, spreads, at.same_first, at.first[0], first, end, s, l2);
        } else {
          const Merges merges = merges_of(group, at);
          switch (at.count) {
            case 2: acc = merged_rows<Terms, 2>(acc, m, merges, first, end, s, l2); break;
            case 3: acc = merged_rows<Terms, 3>(acc, m, merges, first, end, s, l2); break;
            case 4: acc = merged_rows<Terms, 4>(acc, m, merges, first, end, s, l2); break;
            default: acc = merged_rows<Terms, 0>(acc, m, merges, first, end, s, l2); break;
          }
        }
      }
      _mm512_storeu_pd(h + kMaxLanes * g, acc);
    }
  }
}

}  // namespace
#endif

void lane_entropies_by_difference_avx512(std::size_t terms, const PaddedRows& m, std::size_t rows,
                                         const LaneGroup* groups, std::size_t count, double* h) {
#if defined(__x86_64__)
  (terms == 3 ? kernel<3> : terms == 2 ? kernel<2> : kernel<1>)(m, rows, groups, count, h);
#else
  (void)terms, (void)m, (void)rows, (void)groups, (void)count, (void)h;
#endif
}

}  // namespace infodiv
