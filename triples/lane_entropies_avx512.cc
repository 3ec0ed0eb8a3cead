// The AVX-512 kernels of the lanes (lane_entropies.h).
#include "triples/lane_entropies.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "core/natural_log.h"
#include "core/natural_log_avx512.h"
#endif

namespace infodiv {

#if defined(__x86_64__)
namespace {

// acc - (p * ln p) / ln 2 in the lanes where p > 0; acc elsewhere, where no
// logarithm is taken (those lanes take the log of 1 and drop it).
INFODIV_AVX512 inline __m512d subtract_term(__m512d acc, __m512d p, __m512d l2) {
  const __mmask8 positive = _mm512_cmp_pd_mask(p, _mm512_setzero_pd(), _CMP_GT_OQ);
  const __m512d q = _mm512_mask_blend_pd(positive, _mm512_set1_pd(1.0), p);
  const __m512d term = _mm512_div_pd(_mm512_mul_pd(q, natural_log_avx512(q)), l2);
  return _mm512_mask_sub_pd(acc, positive, acc, term);
}

// The single entropies' grouping: acc - p * (ln p / ln 2).
INFODIV_AVX512 inline __m512d subtract_single_term(__m512d acc, __m512d p, __m512d l2) {
  const __mmask8 positive = _mm512_cmp_pd_mask(p, _mm512_setzero_pd(), _CMP_GT_OQ);
  const __m512d q = _mm512_mask_blend_pd(positive, _mm512_set1_pd(1.0), p);
  const __m512d term = _mm512_mul_pd(q, _mm512_div_pd(natural_log_avx512(q), l2));
  return _mm512_mask_sub_pd(acc, positive, acc, term);
}

// The entropies of each group's eight lanes, into h (eight per group). The
// cells are loaded per row and segment, never kept in arrays of vectors.
template <std::size_t Terms>
INFODIV_AVX512 void kernel(const PaddedRows& m, std::size_t rows, const LaneGroup* groups, std::size_t count,
                           double* h) {
  const __m512d l2 = _mm512_set1_pd(ln2());
  for (std::size_t g = 0; g < count; ++g) {
    const LaneGroup& group = groups[g];
    const __m512d total = _mm512_loadu_pd(group.total);
    __m512d acc = _mm512_setzero_pd();
    const double* row = m.cells;
    if (group.segments == 1) {
      const LaneSegment& s = group.segment[0];
      for (std::size_t r = 0; r < rows; ++r, row += m.stride) {
        if constexpr (Terms == 1) {
          acc = subtract_single_term(acc, _mm512_div_pd(_mm512_loadu_pd(row + s.last), total), l2);
        } else {
          acc = subtract_term(acc, _mm512_div_pd(_mm512_set1_pd(row[s.shared[0]]), total), l2);
          if constexpr (Terms == 3)
            acc = subtract_term(acc, _mm512_div_pd(_mm512_set1_pd(row[s.shared[1]]), total), l2);
          acc = subtract_term(acc, _mm512_div_pd(_mm512_loadu_pd(row + s.last), total), l2);
        }
      }
    } else {
      for (std::size_t r = 0; r < rows; ++r, row += m.stride) {
        __m512d first = _mm512_setzero_pd(), second = _mm512_setzero_pd(), last = _mm512_setzero_pd();
        for (std::int32_t k = 0; k < group.segments; ++k) {
          const LaneSegment& s = group.segment[k];
          const auto mask = static_cast<__mmask8>((1u << s.lane_end) - (1u << s.lane_begin));
          if constexpr (Terms >= 2) first = _mm512_mask_mov_pd(first, mask, _mm512_set1_pd(row[s.shared[0]]));
          if constexpr (Terms == 3) second = _mm512_mask_mov_pd(second, mask, _mm512_set1_pd(row[s.shared[1]]));
          last = _mm512_mask_loadu_pd(last, mask, row + s.last);
        }
        if constexpr (Terms == 1) {
          acc = subtract_single_term(acc, _mm512_div_pd(last, total), l2);
        } else {
          acc = subtract_term(acc, _mm512_div_pd(first, total), l2);
          if constexpr (Terms == 3) acc = subtract_term(acc, _mm512_div_pd(second, total), l2);
          acc = subtract_term(acc, _mm512_div_pd(last, total), l2);
        }
      }
    }
    _mm512_storeu_pd(h + 8 * g, acc);
  }
}

}  // namespace
#endif

void lane_entropies_avx512(std::size_t terms, const PaddedRows& m, std::size_t rows, const LaneGroup* groups,
                           std::size_t count, double* h) {
#if defined(__x86_64__)
  (terms == 3 ? kernel<3> : terms == 2 ? kernel<2> : kernel<1>)(m, rows, groups, count, h);
#else
  (void)terms, (void)m, (void)rows, (void)groups, (void)count, (void)h;
#endif
}

}  // namespace infodiv
