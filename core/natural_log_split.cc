// The split logarithm's lanes; natural_log_split.h states the method and
// proves its bound.
#include "core/natural_log_split.h"

#include <algorithm>
#include <cstddef>

#include "core/natural_log.h"
#include "core/natural_log_avx2.h"
#include "core/natural_log_avx512.h"

namespace infodiv {

#if defined(__x86_64__) || defined(_M_X64)
namespace {

using namespace natural_log_detail;

// (-1)^(k+1) / k for k = 2..7 as hi + lo, lo the nearest double to the rest.
struct Coefficient {
  double hi, lo;
};
// Indexed by k itself, so entries 0 and 1 are never read: the Horner loop below stops at k = 2.
// For k = 2 and k = 4 the reciprocal is exact in a double, so lo is zero.
constexpr Coefficient kSeriesHead[8] = {
    {0, 0},
    {0, 0},
    {-0x1p-1, 0},
    {0x1.5555555555555p-2, 0x1.5555555555555p-56},
    {-0x1p-2, 0},
    {0x1.999999999999ap-3, -0x1.999999999999ap-57},
    {-0x1.5555555555555p-3, -0x1.5555555555555p-57},
    {0x1.2492492492492p-3, 0x1.2492492492492p-57},
};
// (-1)^(k+1) / k for k = 8..16, nearest doubles (index k - 8).
constexpr double kSeriesTail[9] = {
    -0x1p-3,
    0x1.c71c71c71c71cp-4,
    -0x1.999999999999ap-4,
    0x1.745d1745d1746p-4,
    -0x1.5555555555555p-4,
    0x1.3b13b13b13b14p-4,
    -0x1.2492492492492p-4,
    0x1.1111111111111p-4,
    -0x1p-4,
};

// The lo column of -ln r, for lookup32.
constexpr auto kLogLoColumn = [] {
  // A struct around a plain array, so the constexpr lambda can build the column and return it by
  // value. Its lo array is then passed to the lookups the same way kLogColumns.hi and
  // kLogColumns.mid are.
  struct {
    double lo[33];
  } column{};
  // Entry i belongs to r = (i + 32)/64, so index 0 is r = 1/2 and index 32 is r = 1.
  for (int i = 0; i < 33; ++i) column.lo[i] = kLogOfReciprocal[i].lo;
  return column;
}();

// Eight lanes at once. Every term of hi_out is a multiple of 2^-42, so its sums are exact, and
// every rounding error ends up in lo_out.
INFODIV_AVX512 inline void split_avx512(__m512d x, __m512d& hi_out, __m512d& lo_out) noexcept {
  // All three lookups use the same j and upper_half, so the hi, mid and lo they return belong to
  // one r.
  const auto [e, t, j, upper_half] = reduce_avx512(x);  // natural_log_avx512's
  const __m512d table_hi = lookup32(kLogColumns.hi, j, upper_half);
  const __m512d table_mid = lookup32(kLogColumns.mid, j, upper_half);
  const __m512d table_lo = lookup32(kLogLoColumn.lo, j, upper_half);

  // Q(t): the tail in doubles, then the head in double-double steps.
  __m512d q_hi = _mm512_set1_pd(kSeriesTail[8]);
  // After this loop q_hi is the sum of kSeriesTail[k] t^k. Index 0 is -1/8, the t^6 coefficient of
  // Q.
  for (int k = 7; k >= 0; --k) q_hi = _mm512_fmadd_pd(q_hi, t, _mm512_set1_pd(kSeriesTail[k]));
  __m512d q_lo = _mm512_setzero_pd();
  // Each step sets q = a_k + t q as a double-double. The inner fmsub gives the rounding error of t
  // q_hi exactly; only t q_lo and the adds into q_lo round.
  for (int k = 7; k >= 2; --k) {
    const __m512d a_hi = _mm512_set1_pd(kSeriesHead[k].hi);
    const __m512d m_hi = _mm512_mul_pd(t, q_hi);
    const __m512d m_lo = _mm512_fmadd_pd(t, q_lo, _mm512_fmsub_pd(t, q_hi, m_hi));
    const __m512d s = _mm512_add_pd(a_hi, m_hi);
    const __m512d s_err = _mm512_sub_pd(m_hi, _mm512_sub_pd(s, a_hi));  // fast two-sum: |a_hi| > |m_hi|
    q_lo = _mm512_add_pd(_mm512_add_pd(_mm512_set1_pd(kSeriesHead[k].lo), m_lo), s_err);
    q_hi = s;
  }
  // v = t^2 Q, then t + v_hi = u_hi + u_lo.
  const __m512d s_hi = _mm512_mul_pd(t, t);
  // s_hi + s_lo is t^2 exactly.
  const __m512d s_lo = _mm512_fmsub_pd(t, t, s_hi);
  const __m512d v_hi = _mm512_mul_pd(s_hi, q_hi);
  // This gathers the exact error of s_hi q_hi plus the two cross terms with the low parts. s_lo
  // q_lo is left out.
  const __m512d v_lo = _mm512_fmadd_pd(s_lo, q_hi, _mm512_fmadd_pd(s_hi, q_lo, _mm512_fmsub_pd(s_hi, q_hi, v_hi)));
  const __m512d u_hi = _mm512_add_pd(t, v_hi);
  // Fast two-sum: u_hi + u_lo equals t + v_hi exactly, which needs |t| >= |v_hi|.
  const __m512d u_lo = _mm512_sub_pd(v_hi, _mm512_sub_pd(u_hi, t));
  // e ln2_mid = a_hi + a_lo exactly.
  const __m512d ln2_mid = _mm512_set1_pd(kLn2Mid);
  const __m512d a_hi = _mm512_mul_pd(e, ln2_mid);
  const __m512d a_lo = _mm512_fmsub_pd(e, ln2_mid, a_hi);
  // 0x1.8p10 is 1536, which lies in [2^10, 2^11), where a double's ulp is 2^(10-52) = 2^-42.
  // Adding it and subtracting it again therefore rounds y to that grid.
  const __m512d grid = _mm512_set1_pd(0x1.8p10);
  // This only works while the add and the subtract are rounded separately. Floating-point
  // reassociation would reduce it to u_hi and break the exactness of hi_out.
  const __m512d u_grid = _mm512_sub_pd(_mm512_add_pd(u_hi, grid), grid);
  const __m512d a_grid = _mm512_sub_pd(_mm512_add_pd(a_hi, grid), grid);
  // The fma is exact here: e ln2_hi and table_hi are both on the 2^-42 grid, and their sum is
  // below 2^10.
  const __m512d big = _mm512_fmadd_pd(e, _mm512_set1_pd(kLn2Hi), table_hi);
  hi_out = _mm512_add_pd(_mm512_add_pd(big, u_grid), a_grid);
  // lo is summed from the smallest terms up, as the bound in natural_log_split.h assumes.
  __m512d lo = _mm512_fmadd_pd(e, _mm512_set1_pd(kLn2Lo), table_lo);
  lo = _mm512_add_pd(lo, a_lo);
  lo = _mm512_add_pd(lo, v_lo);
  lo = _mm512_add_pd(lo, u_lo);
  lo = _mm512_add_pd(lo, table_mid);
  // u_hi - u_grid and a_hi - a_grid are the exact parts cut off at the grid.
  lo = _mm512_add_pd(lo, _mm512_sub_pd(u_hi, u_grid));
  lo_out = _mm512_add_pd(lo, _mm512_sub_pd(a_hi, a_grid));
}

// Whole vectors of eight go first. Any remainder goes through one padded vector, so any n works, 0
// included.
INFODIV_AVX512 void split_array_avx512(const double* x, double* hi, double* lo, std::size_t n) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m512d h, l;
    split_avx512(_mm512_loadu_pd(x + i), h, l);
    _mm512_storeu_pd(hi + i, h);
    _mm512_storeu_pd(lo + i, l);
  }
  // This returns early when n is a multiple of 8, so the stack buffers stay unused.
  if (i == n) return;
  double in[8], h_out[8], l_out[8];
  // The padding is 1.0, a positive normal input that split_avx512 accepts. Its results are never
  // copied out.
  std::fill(in, in + 8, 1.0);
  std::copy(x + i, x + n, in);
  __m512d h, l;
  split_avx512(_mm512_loadu_pd(in), h, l);
  _mm512_storeu_pd(h_out, h);
  _mm512_storeu_pd(l_out, l);
  // Only the n - i real lanes are written back.
  std::copy(h_out, h_out + (n - i), hi + i);
  std::copy(l_out, l_out + (n - i), lo + i);
}


// The same in four AVX2 lanes, with natural_log_avx2's reduction (x normal):
// the table index j = 64 r - 32 runs to 32, whose entry (r = 1) is zero.
INFODIV_AVX2 inline void split_avx2(__m256d x, __m256d& hi_out, __m256d& lo_out) noexcept {
  // j holds 64-bit indices. The gathers scale them by 8 bytes, one double, and read the 33-entry
  // columns directly.
  const auto [e, t, j] = reduce_avx2(x);  // natural_log_avx2's
  const __m256d table_hi = _mm256_i64gather_pd(kLogColumns.hi, j, 8);
  const __m256d table_mid = _mm256_i64gather_pd(kLogColumns.mid, j, 8);
  const __m256d table_lo = _mm256_i64gather_pd(kLogLoColumn.lo, j, 8);

  __m256d q_hi = _mm256_set1_pd(kSeriesTail[8]);
  for (int k = 7; k >= 0; --k) q_hi = _mm256_fmadd_pd(q_hi, t, _mm256_set1_pd(kSeriesTail[k]));
  __m256d q_lo = _mm256_setzero_pd();
  for (int k = 7; k >= 2; --k) {
    const __m256d a_hi = _mm256_set1_pd(kSeriesHead[k].hi);
    const __m256d m_hi = _mm256_mul_pd(t, q_hi);
    const __m256d m_lo = _mm256_fmadd_pd(t, q_lo, _mm256_fmsub_pd(t, q_hi, m_hi));
    const __m256d s = _mm256_add_pd(a_hi, m_hi);
    const __m256d s_err = _mm256_sub_pd(m_hi, _mm256_sub_pd(s, a_hi));
    q_lo = _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(kSeriesHead[k].lo), m_lo), s_err);
    q_hi = s;
  }
  const __m256d s_hi = _mm256_mul_pd(t, t);
  const __m256d s_lo = _mm256_fmsub_pd(t, t, s_hi);
  const __m256d v_hi = _mm256_mul_pd(s_hi, q_hi);
  const __m256d v_lo = _mm256_fmadd_pd(s_lo, q_hi, _mm256_fmadd_pd(s_hi, q_lo, _mm256_fmsub_pd(s_hi, q_hi, v_hi)));
  const __m256d u_hi = _mm256_add_pd(t, v_hi);
  const __m256d u_lo = _mm256_sub_pd(v_hi, _mm256_sub_pd(u_hi, t));
  const __m256d ln2_mid = _mm256_set1_pd(kLn2Mid);
  const __m256d a_hi = _mm256_mul_pd(e, ln2_mid);
  const __m256d a_lo = _mm256_fmsub_pd(e, ln2_mid, a_hi);
  const __m256d grid = _mm256_set1_pd(0x1.8p10);
  const __m256d u_grid = _mm256_sub_pd(_mm256_add_pd(u_hi, grid), grid);
  const __m256d a_grid = _mm256_sub_pd(_mm256_add_pd(a_hi, grid), grid);
  const __m256d big = _mm256_fmadd_pd(e, _mm256_set1_pd(kLn2Hi), table_hi);
  hi_out = _mm256_add_pd(_mm256_add_pd(big, u_grid), a_grid);
  __m256d lo = _mm256_fmadd_pd(e, _mm256_set1_pd(kLn2Lo), table_lo);
  lo = _mm256_add_pd(lo, a_lo);
  lo = _mm256_add_pd(lo, v_lo);
  lo = _mm256_add_pd(lo, u_lo);
  lo = _mm256_add_pd(lo, table_mid);
  lo = _mm256_add_pd(lo, _mm256_sub_pd(u_hi, u_grid));
  lo_out = _mm256_add_pd(lo, _mm256_sub_pd(a_hi, a_grid));
}

// Same structure as split_array_avx512, with four lanes and a tail padded with 1.0.
INFODIV_AVX2 void split_array_avx2(const double* x, double* hi, double* lo, std::size_t n) noexcept {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m256d h, l;
    split_avx2(_mm256_loadu_pd(x + i), h, l);
    _mm256_storeu_pd(hi + i, h);
    _mm256_storeu_pd(lo + i, l);
  }
  if (i == n) return;
  double in[4], h_out[4], l_out[4];
  std::fill(in, in + 4, 1.0);
  std::copy(x + i, x + n, in);
  __m256d h, l;
  split_avx2(_mm256_loadu_pd(in), h, l);
  _mm256_storeu_pd(h_out, h);
  _mm256_storeu_pd(l_out, l);
  std::copy(h_out, h_out + (n - i), hi + i);
  std::copy(l_out, l_out + (n - i), lo + i);
}

}  // namespace
#endif

// For any path other than avx512 or avx2, and on non-x86 builds, hi and lo are left unwritten.
void natural_log_split(VectorPath path, const double* x, double* hi, double* lo, std::size_t n) noexcept {
#if defined(__x86_64__) || defined(_M_X64)
  if (path == VectorPath::avx512) split_array_avx512(x, hi, lo, n);
  if (path == VectorPath::avx2) split_array_avx2(x, hi, lo, n);
#else
  (void)path, (void)x, (void)hi, (void)lo, (void)n;
#endif
}

}  // namespace infodiv
