// The AVX2 kernels of the lanes (lane_entropies.h).
#include "triples/lane_entropies.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "core/natural_log.h"
#include "core/natural_log_avx2.h"
#include "triples/lane_masks.h"
#endif

namespace infodiv {

#if defined(__x86_64__)
namespace {

// acc - (p * ln p) / ln 2 in the lanes where p > 0; acc elsewhere, where no
// logarithm is taken (those lanes take the log of 1 and drop it).
INFODIV_AVX2 inline __m256d subtract_term(__m256d acc, __m256d p, __m256d l2) {
  // The ordered comparison is false for zero and NaN, so only strictly positive proportions
  // subtract a term. Every other lane passes 1 to the logarithm, so no lane evaluates ln 0.
  const __m256d positive = _mm256_cmp_pd(p, _mm256_setzero_pd(), _CMP_GT_OQ);
  const __m256d q = _mm256_blendv_pd(_mm256_set1_pd(1.0), p, positive);
  const __m256d term = _mm256_div_pd(_mm256_mul_pd(q, natural_log_avx2(q)), l2);
  return _mm256_blendv_pd(acc, _mm256_sub_pd(acc, term), positive);
}

// The single entropies' grouping: acc - p * (ln p / ln 2).
INFODIV_AVX2 inline __m256d subtract_single_term(__m256d acc, __m256d p, __m256d l2) {
  const __m256d positive = _mm256_cmp_pd(p, _mm256_setzero_pd(), _CMP_GT_OQ);
  const __m256d q = _mm256_blendv_pd(_mm256_set1_pd(1.0), p, positive);
  // Divides ln q by ln 2 before multiplying by q, the rounding order of the single entropies. It
  // therefore is not interchangeable bit for bit with subtract_term.
  const __m256d term = _mm256_mul_pd(q, _mm256_div_pd(natural_log_avx2(q), l2));
  return _mm256_blendv_pd(acc, _mm256_sub_pd(acc, term), positive);
}

// The entropies of each group's four lanes, into h (four per group). The
// cells are loaded per row and segment, never kept in arrays of vectors.
template <std::size_t Terms>
INFODIV_AVX2 void kernel(const PaddedRows& m, std::size_t rows, const LaneGroup* groups, std::size_t count, double* h) {
  const __m256d l2 = _mm256_set1_pd(ln2());
  for (std::size_t g = 0; g < count; ++g) {
    const LaneGroup& group = groups[g];
    // finish() sets total 1 in a last group's unused lanes, so their divisions stay finite.
    const __m256d total = _mm256_loadu_pd(group.total);
    __m256d acc = _mm256_setzero_pd();
    const double* row = m.cells;
    // With one segment, the last term's four consecutive columns come in one unaligned load. For a
    // last group's unused lanes, this load may run into the next row or the tail padding.
    if (group.segments == 1) {
      const LaneSegment& s = group.segment[0];
      for (std::size_t r = 0; r < rows; ++r, row += m.stride) {
        if constexpr (Terms == 1) {
          // With one term, lane l reads column s.last + l and the shared columns are not read.
          acc = subtract_single_term(acc, _mm256_div_pd(_mm256_loadu_pd(row + s.last), total), l2);
        } else {
          acc = subtract_term(acc, _mm256_div_pd(_mm256_set1_pd(row[s.shared[0]]), total), l2);
          if constexpr (Terms == 3)
            acc = subtract_term(acc, _mm256_div_pd(_mm256_set1_pd(row[s.shared[1]]), total), l2);
          acc = subtract_term(acc, _mm256_div_pd(_mm256_loadu_pd(row + s.last), total), l2);
        }
      }
    } else {
      for (std::size_t r = 0; r < rows; ++r, row += m.stride) {
        // Starts from zero. Each segment then blends its shared broadcasts and its masked load
        // into its own lanes [lane_begin, lane_end) only.
        __m256d first = _mm256_setzero_pd(), second = _mm256_setzero_pd(), last = _mm256_setzero_pd();
        for (std::int32_t k = 0; k < group.segments; ++k) {
          const LaneSegment& s = group.segment[k];
          const __m256i lanes =
              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLaneMasks.bits[s.lane_begin][s.lane_end]));
          const __m256d mask = _mm256_castsi256_pd(lanes);
          if constexpr (Terms >= 2) first = _mm256_blendv_pd(first, _mm256_set1_pd(row[s.shared[0]]), mask);
          if constexpr (Terms == 3) second = _mm256_blendv_pd(second, _mm256_set1_pd(row[s.shared[1]]), mask);
          // s.last is lane 0's column, so element l of the load is lane l's column. The mask
          // limits reads to the segment's lanes, even where that address starts before the
          // segment's first lane.
          last = _mm256_blendv_pd(last, _mm256_maskload_pd(row + s.last, lanes), mask);
        }
        if constexpr (Terms == 1) {
          acc = subtract_single_term(acc, _mm256_div_pd(last, total), l2);
        } else {
          acc = subtract_term(acc, _mm256_div_pd(first, total), l2);
          if constexpr (Terms == 3) acc = subtract_term(acc, _mm256_div_pd(second, total), l2);
          acc = subtract_term(acc, _mm256_div_pd(last, total), l2);
        }
      }
    }
    // Four entropies per group, at h[4g] to h[4g + 3].
    _mm256_storeu_pd(h + 4 * g, acc);
  }
}

}  // namespace
#endif

// Any terms value other than 2 or 3 runs the single-entropy kernel. Off x86-64, nothing is written
// to h.
void lane_entropies_avx2(std::size_t terms, const PaddedRows& m, std::size_t rows, const LaneGroup* groups,
                         std::size_t count, double* h) {
#if defined(__x86_64__)
  (terms == 3 ? kernel<3> : terms == 2 ? kernel<2> : kernel<1>)(m, rows, groups, count, h);
#else
  (void)terms, (void)m, (void)rows, (void)groups, (void)count, (void)h;
#endif
}

}  // namespace infodiv
