// The system's own exponential and power, for the diversity profiles: no C
// library function, no fma, only IEEE double additions, multiplications and
// divisions in a fixed order, so that every result is the same bits on every
// host whose doubles are IEEE binary64 (x86-64, Windows, aarch64), whatever
// its C library. They are not correctly rounded; their accuracy, measured
// against MPFR by exponential_mpfr_test.cc, is stated at each function.
//
// Method (Cody and Waite's reduction):
//   x = k ln2 + r, k = round(x / ln2), |r| <= ln2/2 + 2^-40,
//   r = (x - k ln2_hi) - k ln2_mid with natural_log.h's ln 2 on the 2^-42 grid
//   (kLn2Hi: k ln2_hi is exact for |k| < 2^11, and x - k ln2_hi is exact by
//   Sterbenz's lemma for |k| >= 2 and within half an ulp of r otherwise);
//   ln2_hi + ln2_mid is within 2^-97 of ln 2, so r errs by at most
//   0.5 ulp(r) + 2^-85.
//   e^r = 1 + (r + r^2 Q(r)), Q the Taylor series 1/2! + r/3! + ... + r^11/13!
//   by Horner's rule: the terms left out weigh below |r|^14/14! < 2^-57 at
//   |r| = 0.35, the roundings of r^2 Q below 2^-56 (r^2 Q < 0.07), and the
//   last sum one half ulp. e^x = e^r 2^k, scaled by exact powers of two
//   (with one more rounding where the result is subnormal).
#pragma once

namespace infodiv {

// e^x for every double x: +inf above about 709.78, +0 below about -745.13,
// NaN for NaN, 1 for +-0. Measured against MPFR over about 416,000 arguments
// across the range and its edges: within 1 ulp of the exact value (the
// subnormal ulp below the normal range), the largest error seen 0.93 ulp;
// exponential_mpfr_test.cc holds the bound and prints the largest. Does not
// throw.
double exponential(double x) noexcept;

// x^y = e^(y ln x) for a finite x > 0 and a finite y (natural_log, then
// exponential of the product), save four exponents that take one rounding or
// none: y = 0 gives 1, y = 1 gives x, y = 2 gives x * x and y = -1 gives
// 1 / x. The product y ln x rounds, so the relative error grows with
// |y ln x| (the rounding of ln x and of the product): measured against MPFR
// within (1 + 2 |y ln x|) ulp, as exponential_mpfr_test.cc holds. Does not throw.
double power(double x, double y) noexcept;

// The same with ln x given (`ln_x` = natural_log(x), read only when needed),
// for callers that raise one x to several powers.
double power_with_log(double x, double ln_x, double y) noexcept;

}  // namespace infodiv
