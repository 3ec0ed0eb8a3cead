// Eight correctly rounded natural logarithms at once with AVX-512F: each lane
// is natural_log() of its input, bit for bit. The method and its error bound
// are natural_log.h's. getmant and getexp split x, subnormals included; r
// rounds rcp14's approximation of 1/m (relative error < 2^-14) to a multiple
// of 2^-6, so |m r - 1| <= 2^-6 + 2^-14 < tau, and the fmas compute t and t^2
// exactly. -ln r comes from 32-entry tables held in registers, two two-source
// permutes and a blend each instead of a gather: k = 64 (r = 1) reads the
// entry of k = 32 (ln 2) with e one lower, which is the same sum. Include only
// where the caller is compiled for AVX-512F (the INFODIV_AVX512 target
// attribute) and dispatch on cpu_has_avx512() at run time.
#pragma once

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>

#include <cstdint>

#include "core/natural_log.h"
#include "core/natural_log_avx2.h"

#define INFODIV_AVX512 __attribute__((target("avx512f")))

namespace infodiv {

namespace natural_log_detail {

// Entry (j mod 32) of a table of 32 doubles: bits 0 to 3 of each lane of j
// pick one of 16 entries, bit 4 the half.
INFODIV_AVX512 inline __m512d lookup32(const double* table, __m512i j, __mmask8 upper_half) noexcept {
  const __m512d lower = _mm512_permutex2var_pd(_mm512_loadu_pd(table), j, _mm512_loadu_pd(table + 8));
  const __m512d upper = _mm512_permutex2var_pd(_mm512_loadu_pd(table + 16), j, _mm512_loadu_pd(table + 24));
  return _mm512_mask_blend_pd(upper_half, lower, upper);
}

// The reduction of x = 2^e m: r, a reciprocal of m on the 2^-6 grid, and
// t = m r - 1, exact; j indexes the tables of -ln r by its bits 0 to 4.
struct ReductionAvx512 {
  __m512d e, t;
  __m512i j;
  __mmask8 upper_half;  // bit 4 of j
};
INFODIV_AVX512 inline ReductionAvx512 reduce_avx512(__m512d x) noexcept {
  const __m512d one = _mm512_set1_pd(1.0);
  // The zero-masked forms: GCC 12 warns about the unmasked ones' undefined
  // pass-through operand.
  const __m512d m = _mm512_maskz_getmant_pd(0xff, x, _MM_MANT_NORM_1_2, _MM_MANT_SIGN_nan);
  const __m512d exponent = _mm512_maskz_getexp_pd(0xff, x);
  // r: rcp14's reciprocal rounded to a multiple of 2^-6 by adding 1.5 2^46,
  // whose unit in the last place is 2^-6; the low bits of the sum are 64 r,
  // in 32..64 for every m in [1, 2), and its bit 5 is clear only at 64.
  const __m512d magic = _mm512_set1_pd(0x1.8p46);
  const __m512d shifted = _mm512_add_pd(_mm512_maskz_rcp14_pd(0xff, m), magic);
  const __m512d r = _mm512_sub_pd(shifted, magic);
  const __m512i j = _mm512_castpd_si512(shifted);
  return {_mm512_mask_sub_pd(exponent, _mm512_testn_epi64_mask(j, _mm512_set1_epi64(32)), exponent, one),
          _mm512_fmsub_pd(m, r, one), j, _mm512_test_epi64_mask(j, _mm512_set1_epi64(16))};
}

}  // namespace natural_log_detail

// ln of each lane, rounded to nearest, for finite lanes > 0 (subnormals
// included); other lanes get what natural_log_accurate gives: their sums run
// into NaN (getmant's sign rule makes m NaN below 0; zeros and infinity give
// an infinite e and so an inf - inf), which no rounding test passes. Does not
// throw.
INFODIV_AVX512 inline __m512d natural_log_avx512(__m512d x) noexcept {
  using namespace natural_log_detail;
  const auto [e, t, j, upper_half] = reduce_avx512(x);
  const __m512d table_hi = lookup32(kLogColumns.hi, j, upper_half);
  const __m512d table_mid = lookup32(kLogColumns.mid, j, upper_half);

  // natural_log()'s sums; the fmas take t^2 exactly where it needs s_lo.
  const __m512d half_t = _mm512_mul_pd(_mm512_set1_pd(0.5), t);
  const __m512d s_hi = _mm512_mul_pd(t, t);
  const __m512d big = _mm512_fmadd_pd(e, _mm512_set1_pd(kLn2Hi), table_hi);
  const __m512d u_hi = _mm512_fnmadd_pd(half_t, t, t);
  const __m512d hi = _mm512_add_pd(big, u_hi);
  const __m512d w = _mm512_sub_pd(t, _mm512_sub_pd(hi, big));
  const __m512d b = _mm512_fnmadd_pd(half_t, t, w);
  __m512d p = _mm512_set1_pd(kPoly[7]);
  for (int i = 6; i >= 0; --i) p = _mm512_fmadd_pd(p, t, _mm512_set1_pd(kPoly[i]));
  const __m512d t3 = _mm512_mul_pd(t, s_hi);
  const __m512d lo = _mm512_fmadd_pd(t3, p, _mm512_add_pd(b, _mm512_fmadd_pd(e, _mm512_set1_pd(kLn2Mid), table_mid)));
  // err = 2^-51 |t3| + 2^-80 |hi| carrying the sign of hi (t3 takes it with
  // one ternary-logic operation): the test below is symmetric in err's sign.
  const __m512i sign = _mm512_set1_epi64(std::int64_t{1} << 63);
  const __m512d t3_signed_as_hi = _mm512_castsi512_pd(
      _mm512_ternarylogic_epi64(sign, _mm512_castpd_si512(t3), _mm512_castpd_si512(hi), 0xac));
  const __m512d err = _mm512_fmadd_pd(_mm512_set1_pd(kErrorPerCube), t3_signed_as_hi,
                                      _mm512_mul_pd(_mm512_set1_pd(kErrorPerResult), hi));
  const __m512d below = _mm512_add_pd(hi, _mm512_sub_pd(lo, err));
  const __m512d above = _mm512_add_pd(hi, _mm512_add_pd(lo, err));
  const __mmask8 undecided = _mm512_cmp_pd_mask(below, above, _CMP_NEQ_UQ);
  if (undecided == 0) [[likely]] return below;
  double in[8], out[8];  // unaligned: MinGW does not align the stack to 64 bytes
  _mm512_storeu_pd(in, x);
  _mm512_storeu_pd(out, below);
  finish_lanes(in, out, undecided, 8);
  return _mm512_loadu_pd(out);
}

}  // namespace infodiv

#else
#include "core/natural_log.h"
#include "core/vector_path.h"
#endif
