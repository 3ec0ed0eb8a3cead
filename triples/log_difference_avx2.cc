// The AVX2 lane kernels by difference, four lanes: the AVX-512 kernels'
// steps (log_difference.h proves them) with AVX2's blends and masked loads.
#include "triples/lane_entropies.h"
#include "triples/log_difference.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "core/natural_log.h"
#include "core/natural_log_avx2.h"
#include "core/natural_log_split.h"
#include "triples/lane_masks.h"
#endif

namespace infodiv {

#if defined(__x86_64__)
namespace {

// Lanes per vector. This is also the width of a spread window and the step between groups in h.
constexpr std::size_t kLanes = 4;

// Per-lane values derived once per group: S, rh = RN(1/S), rl = RN(e rh) of step 1, and ln S split
// into hi and lo for step 3.
struct LaneTotals {
  double total[kLanes], rh[kLanes], rl[kLanes], log_hi[kLanes], log_lo[kLanes];
};
struct Lanes {
  __m256d total, rh, rl, log_hi, log_lo;
  int used;  // the used lanes' bits: unused ones never ask for the full logarithm
};

INFODIV_AVX2 LaneTotals lane_totals(const LaneGroup& group) noexcept {
  LaneTotals t;
  const __m256d s = _mm256_loadu_pd(group.total);
  const __m256d rh = _mm256_div_pd(_mm256_set1_pd(1.0), s);
  // e = 1 - rh S is exact with this single rounding, since it is the remainder of a rounded
  // reciprocal. So rh + rl carries 1/S to about 2^-104.9 relative.
  const __m256d e = _mm256_fnmadd_pd(rh, s, _mm256_set1_pd(1.0));
  _mm256_storeu_pd(t.total, s);
  _mm256_storeu_pd(t.rh, rh);
  _mm256_storeu_pd(t.rl, _mm256_mul_pd(e, rh));
  // The split logarithm takes the group's totals directly; the range guard keeps them in (0,
  // 2^398].
  natural_log_split(VectorPath::avx2, group.total, t.log_hi, t.log_lo, kLanes);
  return t;
}

INFODIV_AVX2 inline Lanes load_lanes(const LaneTotals& t, std::int32_t used) noexcept {
  // With used = 3 the mask is 0b0111, so only lanes 0 to 2 can send a lane to settle.
  return {_mm256_loadu_pd(t.total),  _mm256_loadu_pd(t.rh),     _mm256_loadu_pd(t.rl),
          _mm256_loadu_pd(t.log_hi), _mm256_loadu_pd(t.log_lo), (1 << used) - 1};
}

struct Cells {
  __m256d x, hi, lo, inverse;
};

// One cell and its three table entries in every lane, for a term whose column all the segment's
// lanes share.
INFODIV_AVX2 inline Cells broadcast(const PaddedRows& m, std::size_t at) noexcept {
  return {_mm256_set1_pd(m.cells[at]), _mm256_set1_pd(m.log_hi[at]), _mm256_set1_pd(m.log_lo[at]),
          _mm256_set1_pd(m.inverse[at])};
}

// Four consecutive entries from each table. The tables share one layout, so the same index serves
// all four.
INFODIV_AVX2 inline Cells load(const PaddedRows& m, std::size_t at) noexcept {
  return {_mm256_loadu_pd(&m.cells[at]), _mm256_loadu_pd(&m.log_hi[at]), _mm256_loadu_pd(&m.log_lo[at]),
          _mm256_loadu_pd(&m.inverse[at])};
}

// Blends the broadcast into the lanes whose sign bit is set in `lanes`, keeping what earlier
// segments merged into the others.
INFODIV_AVX2 inline void merge_broadcast(Cells& c, __m256d lanes, const PaddedRows& m, std::size_t at) noexcept {
  const Cells b = broadcast(m, at);
  c = {_mm256_blendv_pd(c.x, b.x, lanes), _mm256_blendv_pd(c.hi, b.hi, lanes), _mm256_blendv_pd(c.lo, b.lo, lanes),
       _mm256_blendv_pd(c.inverse, b.inverse, lanes)};
}

// The masked loads read nothing in unset lanes and give 0 there. The blend then keeps the earlier
// segments' values in those lanes.
INFODIV_AVX2 inline void merge_load(Cells& c, __m256i lanes, const PaddedRows& m, std::size_t at) noexcept {
  const __m256d mask = _mm256_castsi256_pd(lanes);
  c = {_mm256_blendv_pd(c.x, _mm256_maskload_pd(&m.cells[at], lanes), mask),
       _mm256_blendv_pd(c.hi, _mm256_maskload_pd(&m.log_hi[at], lanes), mask),
       _mm256_blendv_pd(c.lo, _mm256_maskload_pd(&m.log_lo[at], lanes), mask),
       _mm256_blendv_pd(c.inverse, _mm256_maskload_pd(&m.inverse[at], lanes), mask)};
}

// c = RN(ln 2) and y = RN(1/c), the constants of step 2.
struct Ln2 {
  __m256d c, y;
};

// Step 1: RN(x / S).
INFODIV_AVX2 inline __m256d proportion(const Cells& c, const Lanes& s) noexcept {
  // q0 = x rh + RN(x rl) with one rounding is a faithful x/S.
  const __m256d q0 = _mm256_fmadd_pd(c.x, s.rh, _mm256_mul_pd(c.x, s.rl));
  // r = x - q0 S is exact, so the final fma gives RN(x/S) by Markstein's theorem.
  const __m256d r = _mm256_fnmadd_pd(q0, s.total, c.x);
  return _mm256_fmadd_pd(r, s.rh, q0);
}

// Step 2: RN(z / c).
INFODIV_AVX2 inline __m256d divide(__m256d z, const Ln2& l2) noexcept {
  // Because |1 - c y| < 2^-54, q is within one ulp of z/c. The exact remainder r then corrects it
  // to RN(z/c).
  const __m256d q = _mm256_mul_pd(z, l2.y);
  const __m256d r = _mm256_fnmadd_pd(q, l2.c, z);
  return _mm256_fmadd_pd(r, l2.y, q);
}

// The undecided lanes' RN(ln p) in full (p = 0 as 1, whose log nobody uses).
INFODIV_AVX2 __attribute__((noinline)) __m256d settle(__m256d log, __m256d p, int undecided) noexcept {
  // noinline keeps this rare path out of the inlined term loop. p = 0 from a zero cell takes ln 1,
  // which keeps the logarithm finite; its term is ±0 whatever log holds.
  const __m256d positive = _mm256_cmp_pd(p, _mm256_setzero_pd(), _CMP_GT_OQ);
  const __m256d q = _mm256_blendv_pd(_mm256_set1_pd(1.0), p, positive);
  // Lane l tests bit 2^l of undecided. With undecided = 0b0101, lanes 0 and 2 take the full
  // logarithm and lanes 1 and 3 keep `log`.
  const __m256i bits = _mm256_setr_epi64x(1, 2, 4, 8);
  const __m256d which =
      _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(undecided), bits), bits));
  return _mm256_blendv_pd(log, natural_log_avx2(q), which);
}

// Step 3: RN(ln p).
INFODIV_AVX2 inline __m256d log_of_proportion(__m256d p, const Cells& c, const Lanes& s) noexcept {
  // r' = x - p S is exact because p is a rounded quotient.
  const __m256d r = _mm256_fnmadd_pd(p, s.total, c.x);
  // a is exact, since both hi values lie on the 2^-42 grid below 2^9.
  const __m256d a = _mm256_sub_pd(c.hi, s.log_hi);
  // b = (lo_x - lo_S) - r'/x approximates ln p - a. The -r'/x part stands for ln(1 - d) with d =
  // r'/x, using the stored 1/x instead of a division.
  const __m256d b = _mm256_fnmadd_pd(r, c.inverse, _mm256_sub_pd(c.lo, s.log_lo));
  const __m256d bound = _mm256_set1_pd(kDifferenceTestBound);
  // below and above bracket ln p. Where they round to the same double, that double is RN(ln p).
  const __m256d below = _mm256_add_pd(a, _mm256_sub_pd(b, bound));
  const __m256d above = _mm256_add_pd(a, _mm256_add_pd(b, bound));
  // NEQ_UQ also flags NaN. Masking with used drops unused lanes, whose p may be exactly 1, which
  // the test never decides.
  const int undecided = _mm256_movemask_pd(_mm256_cmp_pd(below, above, _CMP_NEQ_UQ)) & s.used;
  if (undecided != 0) [[unlikely]] return settle(below, p, undecided);
  // When every used lane is decided, below equals above there, so below is the result.
  return below;
}

template <bool Single>
INFODIV_AVX2 inline __m256d subtract_term(__m256d acc, const Cells& c, const Lanes& s, const Ln2& l2) noexcept {
  const __m256d p = proportion(c, s);
  const __m256d log = log_of_proportion(p, c, s);
  // Single: t = p RN(L/c). Pooled: t = RN(RN(p L)/c). These are the two rounding orders of the
  // plain kernels.
  const __m256d t = Single ? _mm256_mul_pd(p, divide(log, l2)) : divide(_mm256_mul_pd(p, log), l2);
  // No mask is needed. A zero cell's t is ±0, and H - (±0) leaves H unchanged.
  return _mm256_sub_pd(acc, t);
}

// A group of several segments as its rows' merges read it (the AVX-512
// kernels' Merges, with AVX2's lane masks).
struct Merges {
  // One lane mask per segment. Each segment covers at least one of the four lanes, so there are at
  // most four.
  __m256i lanes[kLanes];
  SegmentOffsets at;
};

INFODIV_AVX2 inline Merges merges_of(const LaneGroup& group, const SegmentOffsets& at) noexcept {
  Merges merges{};
  for (std::int32_t k = 0; k < group.segments; ++k) {
    const LaneSegment& seg = group.segment[k];
    merges.lanes[k] =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLaneMasks.bits[seg.lane_begin][seg.lane_end]));
  }
  merges.at = at;
  return merges;
}

// The terms of rows [first, end) of a group of `Count` segments (0: any count).
template <std::size_t Terms, std::int32_t Count>
INFODIV_AVX2 inline __m256d merged_rows(__m256d acc, const PaddedRows& m, const Merges& merges, std::size_t first,
                                        std::size_t end, const Lanes& s, const Ln2& l2) noexcept {
  // A Count of 2 or 3 gives the segment loop a constant trip count; 0 reads the count at run time.
  const std::int32_t count = Count != 0 ? Count : merges.at.count;
  for (std::size_t r = first; r < end; ++r) {
    const std::size_t row = r * m.stride;
    const __m256d zero = _mm256_setzero_pd();
    Cells first_cells{zero, zero, zero, zero}, second_cells = first_cells, last_cells = first_cells;
    // When every segment shares its first column, one broadcast serves all lanes and the loop
    // skips the first term.
    if (Terms >= 2 && merges.at.same_first) first_cells = broadcast(m, row + merges.at.first[0]);
    for (std::int32_t k = 0; k < count; ++k) {
      const __m256d mask = _mm256_castsi256_pd(merges.lanes[k]);
      if (Terms >= 2 && !merges.at.same_first) merge_broadcast(first_cells, mask, m, row + merges.at.first[k]);
      if constexpr (Terms == 3) merge_broadcast(second_cells, mask, m, row + merges.at.second[k]);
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
// 4 from `base`: one permute per table (vpermps on the doubles' halves)
// spreads the window to the lanes, where the merges take a masked load or a
// broadcast and a blend per segment and table.
struct Spread {
  std::size_t base;
  __m256i index;  // each lane's column in the window, as two 32-bit halves
};

INFODIV_AVX2 inline bool spread_of(const std::size_t* columns, Spread& spread) noexcept {
  std::int64_t offsets[kLanes];
  // Fails when the lanes' columns span four or more. Columns 10, 11, 13, 12 give base 10 and
  // offsets 0, 1, 3, 2.
  if (!column_window(columns, kLanes, kLanes, spread.base, offsets)) return false;
  std::int32_t index[2 * kLanes];
  for (std::size_t l = 0; l < kLanes; ++l) {
    // The permute sees each double as two 32-bit elements, so offset o selects elements 2o and 2o
    // + 1. Offset 3 gives 6 and 7.
    index[2 * l] = static_cast<std::int32_t>(2 * offsets[l]);
    index[2 * l + 1] = index[2 * l] + 1;
  }
  spread.index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index));
  return true;
}

// The spreads of a group's terms that vary across its segments (the first
// only where the segments differ in it), if every one fits a window.
struct Spreads {
  Spread first, second, last;
};

template <std::size_t Terms>
INFODIV_AVX2 inline bool spreads_of(const LaneGroup& group, bool same_first, Spreads& spreads) noexcept {
  const LaneColumns columns = lane_columns(group);
  if (!spread_of(columns.last, spreads.last)) return false;
  if (Terms == 3 && !spread_of(columns.second, spreads.second)) return false;
  // The first term needs a window only when the segments differ in it. With one term, only the
  // last is read.
  return Terms == 1 || same_first || spread_of(columns.first, spreads.first);
}

INFODIV_AVX2 inline __m256d spread_lanes(const double* window, __m256i index) noexcept {
  // Loads four doubles from the window start. The tail padding lets such a load start at any
  // lane's column.
  return _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(_mm256_loadu_pd(window)), index));
}

INFODIV_AVX2 inline Cells spread(const PaddedRows& m, std::size_t row, const Spread& s) noexcept {
  // base already includes kLead, as every column index here does.
  const std::size_t at = row + s.base;
  return {spread_lanes(m.cells + at, s.index), spread_lanes(m.log_hi + at, s.index),
          spread_lanes(m.log_lo + at, s.index), spread_lanes(m.inverse + at, s.index)};
}

// The terms of rows [first, end) of a group of several segments whose
// varying terms spread from windows; `first_column` is the shared first
// column where the segments share it.
template <std::size_t Terms>
INFODIV_AVX2 inline __m256d spread_rows(__m256d acc, const PaddedRows& m, const Spreads& spreads, bool same_first,
                                        std::size_t first_column, std::size_t first, std::size_t end, const Lanes& s,
                                        const Ln2& l2) noexcept {
  for (std::size_t r = first; r < end; ++r) {
    const std::size_t row = r * m.stride;
    if constexpr (Terms == 1) {
      acc = subtract_term<true>(acc, spread(m, row, spreads.last), s, l2);
    } else {
      // When the segments share the first column, it is one broadcast at at.first[0].
      const Cells first_cells = same_first ? broadcast(m, row + first_column) : spread(m, row, spreads.first);
      acc = subtract_term<false>(acc, first_cells, s, l2);
      if constexpr (Terms == 3) acc = subtract_term<false>(acc, spread(m, row, spreads.second), s, l2);
      acc = subtract_term<false>(acc, spread(m, row, spreads.last), s, l2);
    }
  }
  return acc;
}

template <std::size_t Terms>
INFODIV_AVX2 void kernel(const PaddedRows& m, std::size_t rows, const LaneGroup* groups, std::size_t count,
                         double* h) {
  const Ln2 l2{_mm256_set1_pd(ln2()), _mm256_set1_pd(kReciprocalOfLn2)};
  // Reciprocals and split logarithms of the totals are computed once per group, not once per
  // block.
  std::vector<LaneTotals> totals(count);
  for (std::size_t g = 0; g < count; ++g) totals[g] = lane_totals(groups[g]);
  // The sums of h carry across row blocks, so they start at +0.
  std::fill(h, h + count * kLanes, 0.0);
  // With stride 16, 32768 / (4 * 8 * 16) = 64 rows per block. All groups take rows 0 to 63, then
  // rows 64 to 127, so each lane still adds in row order.
  const std::size_t block = difference_block_rows(m.stride);
  for (std::size_t first = 0; first < rows; first += block) {
    const std::size_t end = std::min(rows, first + block);
    for (std::size_t g = 0; g < count; ++g) {
      const LaneGroup& group = groups[g];
      const Lanes s = load_lanes(totals[g], group.used);
      // Each group resumes its partial sums from h.
      __m256d acc = _mm256_loadu_pd(h + kLanes * g);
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
        // Takes the permute path when every varying term fits a four-column window; otherwise it
        // merges segment by segment.
        if (spreads_of<Terms>(group, at.same_first, spreads)) {
          acc = spread_rows<Terms>(acc, m, spreads, at.same_first, at.first[0], first, end, s, l2);
        } else {
          const Merges merges = merges_of(group, at);
          // Two and three segments get fixed-count loops; any other count takes the general loop.
          switch (at.count) {
            case 2: acc = merged_rows<Terms, 2>(acc, m, merges, first, end, s, l2); break;
            case 3: acc = merged_rows<Terms, 3>(acc, m, merges, first, end, s, l2); break;
            default: acc = merged_rows<Terms, 0>(acc, m, merges, first, end, s, l2); break;
          }
        }
      }
      // The partial sums go back to h for the next block.
      _mm256_storeu_pd(h + kLanes * g, acc);
    }
  }
}

}  // namespace
#endif

// Any terms value other than 2 or 3 runs the single-entropy kernel. Off x86-64, nothing is written
// to h.
void lane_entropies_by_difference_avx2(std::size_t terms, const PaddedRows& m, std::size_t rows,
                                       const LaneGroup* groups, std::size_t count, double* h) {
#if defined(__x86_64__)
  (terms == 3 ? kernel<3> : terms == 2 ? kernel<2> : kernel<1>)(m, rows, groups, count, h);
#else
  (void)terms, (void)m, (void)rows, (void)groups, (void)count, (void)h;
#endif
}

}  // namespace infodiv
