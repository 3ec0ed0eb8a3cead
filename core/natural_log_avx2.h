// Four correctly rounded natural logarithms at once with AVX2 and FMA: each
// lane is natural_log() of its input, bit for bit. The method and its error
// bound are natural_log.h's; only the reciprocal differs: r rounds rcpps's
// approximation of 1/m (relative error <= 1.5 2^-12) to a multiple of 2^-6,
// so |m r - 1| <= 2^-6 + 1.6 2^-12 < tau, and the fmas compute t and t^2
// exactly. Include only where the caller is compiled for AVX2 and FMA (the
// INFODIV_AVX2 target attribute) and dispatch on cpu_has_avx2() at run time.
#pragma once

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>

#include <bit>
#include <cstdint>

#include "core/natural_log.h"
#include "core/vector_path.h"

#define INFODIV_AVX2 __attribute__((target("avx2,fma")))

namespace infodiv {

namespace natural_log_detail {

// An integer constant as doubles, so that it stays an operand in memory
// rather than being rebuilt in one of the 16 registers at every use.
INFODIV_AVX2 inline __m256d constant(std::uint64_t bits) noexcept { return _mm256_set1_pd(std::bit_cast<double>(bits)); }

// The reduction of x = 2^e m (x normal): r, a reciprocal of m on the 2^-6
// grid, and t = m r - 1, exact; j = 64 r - 32 indexes the tables of -ln r.
struct ReductionAvx2 {
  __m256d e, t;
  __m256i j;
};
INFODIV_AVX2 inline ReductionAvx2 reduce_avx2(__m256d x) noexcept {
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d m = _mm256_or_pd(_mm256_and_pd(x, constant(0x000fffffffffffff)), one);
  // The biased exponent into the mantissa of 2^52, exactly.
  const __m256d e = _mm256_sub_pd(
      _mm256_or_pd(_mm256_castsi256_pd(_mm256_srli_epi64(_mm256_castpd_si256(x), 52)), _mm256_set1_pd(0x1p52)),
      _mm256_set1_pd(0x1p52 + 1023));
  // r: rcpps's reciprocal rounded to a multiple of 2^-6 by adding 1.5 2^46,
  // whose unit in the last place is 2^-6; the low bits of the sum are 64 r,
  // in 32..64 for every m in [1, 2), whatever the lane holds.
  const __m256d magic = _mm256_set1_pd(0x1.8p46);
  const __m256d shifted = _mm256_add_pd(_mm256_cvtps_pd(_mm_rcp_ps(_mm256_cvtpd_ps(m))), magic);
  const __m256d r = _mm256_sub_pd(shifted, magic);
  const __m256i j = _mm256_sub_epi64(_mm256_castpd_si256(shifted),
                                     _mm256_castpd_si256(constant(0x42d8000000000000 + kFirstReciprocal)));
  return {e, _mm256_fmsub_pd(m, r, one), j};
}

}  // namespace natural_log_detail

// ln of each lane, rounded to nearest, for finite lanes > 0 (subnormals
// included); other lanes get what natural_log_accurate gives. Does not throw.
INFODIV_AVX2 inline __m256d natural_log_avx2(__m256d x) noexcept {
  using namespace natural_log_detail;
  const auto [e, t, j] = reduce_avx2(x);
  const __m256d table_hi = _mm256_i64gather_pd(kLogColumns.hi, j, 8);
  const __m256d table_mid = _mm256_i64gather_pd(kLogColumns.mid, j, 8);

  // natural_log()'s sums; the fmas take t^2 exactly where it needs s_lo.
  const __m256d half_t = _mm256_mul_pd(_mm256_set1_pd(0.5), t);
  const __m256d s_hi = _mm256_mul_pd(t, t);
  const __m256d big = _mm256_fmadd_pd(e, _mm256_set1_pd(kLn2Hi), table_hi);
  const __m256d u_hi = _mm256_fnmadd_pd(half_t, t, t);
  const __m256d hi = _mm256_add_pd(big, u_hi);
  const __m256d w = _mm256_sub_pd(t, _mm256_sub_pd(hi, big));
  const __m256d b = _mm256_fnmadd_pd(half_t, t, w);
  __m256d p = _mm256_set1_pd(kPoly[7]);
  for (int i = 6; i >= 0; --i) p = _mm256_fmadd_pd(p, t, _mm256_set1_pd(kPoly[i]));
  const __m256d t3 = _mm256_mul_pd(t, s_hi);
  const __m256d lo = _mm256_fmadd_pd(t3, p, _mm256_add_pd(b, _mm256_fmadd_pd(e, _mm256_set1_pd(kLn2Mid), table_mid)));
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d err = _mm256_fmadd_pd(_mm256_set1_pd(kErrorPerCube), _mm256_andnot_pd(sign, t3),
                                      _mm256_mul_pd(_mm256_set1_pd(kErrorPerResult), _mm256_andnot_pd(sign, hi)));
  const __m256d below = _mm256_add_pd(hi, _mm256_sub_pd(lo, err));
  const __m256d above = _mm256_add_pd(hi, _mm256_add_pd(lo, err));
  const __m256d normal = _mm256_and_pd(_mm256_cmp_pd(x, _mm256_set1_pd(0x1p-1022), _CMP_GE_OQ),
                                       _mm256_cmp_pd(x, _mm256_set1_pd(0x1.fffffffffffffp1023), _CMP_LE_OQ));
  const int decided = _mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(below, above, _CMP_EQ_OQ), normal));
  if (decided == 0xf) [[likely]] return below;
  double in[4], out[4];  // unaligned: MinGW does not align the stack to 32 bytes
  _mm256_storeu_pd(in, x);
  _mm256_storeu_pd(out, below);
  finish_lanes(in, out, static_cast<unsigned>(~decided) & 0xf, 4);
  return _mm256_loadu_pd(out);
}

}  // namespace infodiv

#else
#include "core/natural_log.h"
#include "core/vector_path.h"
#endif
