// The one natural logarithm of the system: natural_log(x) is ln x correctly
// rounded, the double nearest to the exact logarithm, for every finite x > 0,
// subnormals included. Every entropy term, in every phase, calls it or one of
// its vector twins (natural_log_avx2.h, natural_log_avx512.h), which return
// the same correctly rounded values lane by lane. A correctly rounded result
// depends on x alone, so the last bits of a result never depend on the code
// path, the CPU, the thread count or the C library, and anyone can recompute
// them with MPFR (natural_log_mpfr_test.cc does, for every version).
//
// Method: Tang's table-driven reduction and Ziv's two steps, in the manner of
// CRlibm's logarithm; the code is this project's own.
//   P. T. P. Tang, Table-driven implementation of the logarithm function in
//     IEEE floating-point arithmetic, ACM TOMS 16(4), 1990.
//   A. Ziv, Fast evaluation of elementary mathematical functions with
//     correctly rounded last bit, ACM TOMS 17(3), 1991.
//   F. de Dinechin, C. Lauter, J.-M. Muller, Fast and correctly rounded
//     logarithms in double-precision, RAIRO-ITA 41(1), 2007.
//   V. Lefevre, J.-M. Muller, Worst cases for correct rounding of the
//     elementary functions in double precision, ARITH 15, 2001.
//   T. J. Dekker, A floating-point technique for extending the available
//     precision, Numerische Mathematik 18, 1971 (exact sums and products).
//
// Reduction. x = 2^e m with m in [1, 2). A reciprocal r = k/64, k in 32..64,
// is picked with |m r - 1| <= tau = 0x1.14p-6 (< 2^-5): here from the leading
// 7 bits of the mantissa (kBucketReciprocal); the vector versions round an
// approximate reciprocal to a multiple of 2^-6. Then
//   ln x = e ln2 + (-ln r) + ln(1 + t),   t = m r - 1,
// and t is exact: m is a multiple of 2^-52 and r of 2^-6, so t is a multiple
// of 2^-58 below 2^-5, 53 bits. -ln r is tabulated (kLogOfReciprocal) as
// hi + mid + lo with hi on the 2^-42 grid (|hi + mid + lo + ln r| < 2^-150),
// ln 2 likewise, so that big = e ln2_hi + hi is exact for |e| < 2^11
// (|mid| < 2^-43, |lo| < 2^-97). big is exactly 0 near 1 (e = 0 and k = 64, or
// e = -1 and k = 32, whose entry is ln 2; x in about [0.984, 1.008)), so that
// ln x keeps its relative accuracy there; elsewhere |ln x| >= 0.0073.
//
// Fast step (this header), in double and double-double arithmetic, u = 2^-53.
//   ln(1 + t) ~ t - t^2/2 + t^3 P(t), P of degree 7 fitted to
//   (ln(1 + t) - t + t^2/2) / t^3 on |t| <= 0x1.18p-6; the error is below
//   2^-55.5 |t|^3 = 0.18u |t|^3 (natural_log_mpfr_test.cc checks it with a
//   Markov bound).
//   hi = big + u_hi, u_hi = t - t^2/2 rounded (t - s_hi/2 without fma, where
//   t^2 = s_hi + s_lo exactly by Dekker's product). hi - big is exact (a fast
//   two-sum: big is 0 or |big| >= ln(64/63) > 2^-6 while |u_hi| < 2^-5), and
//   so is w = t - (hi - big) where |t| >= 2 ulp(hi) (Sterbenz); elsewhere it
//   rounds by at most 2^-103 |hi|. w - t^2/2 is exactly what the two rounded
//   sums lost, below ulp(u_hi) + ulp(hi), so b, its rounded value, is within
//   2^-103 (|t| + |hi|) of it.
//   lo = (b + a2) + t3 P(t), a2 = e ln2_mid + mid; t3 = t s_hi rounded and
//   Horner's P within 1.06u: |t3 P - t^3 P(t)| <= 4.07u |t^3 P(t)| <= 1.38u
//   |t|^3 (|P| <= 0.338); the sums round by 0.35u |t|^3 (t3 P's share) +
//   2^-94.7 (|e| + 2) (a2's, with the test's own two roundings); the dropped
//   table ends weigh 2^-97 + 2^-102 |e|. The vector versions' fmas round less.
//   So |hi + lo - ln x| < 1.91u |t|^3 + 2^-86.4 |hi| after the test's
//   roundings: where big = 0, a2 and the table ends are exactly 0 (at e = -1,
//   k = 32, -ln2_mid + mid and the ends cancel); elsewhere |e| + 2 <= 274
//   |ln x| and |t| <= 2.4 |hi|.
//   Rounding test (Ziv): err = 2^-51 |t3| + 2^-80 |hi| bounds that error plus
//   the test's 0.35u |t|^3 with room to spare, so ln x lies in [hi + RN(lo -
//   err), hi + RN(lo + err)]. Rounding to nearest is monotonic: where both
//   ends round to the same double, that double is RN(ln x). About two inputs
//   in 10^5 fail the test (one in 10^4 near 1).
// Accurate step (natural_log.cc): the same reduction, ln(1 + t) by its series
// in 128-bit fixed point, the sum in a 128-bit floating format, error below
// 2^-123 |ln x|. Lefevre and Muller's exhaustive search shows that ln x of a
// double is never within 2^-119 |ln x| of a midpoint between two doubles (at
// most 64 equal bits follow the rounding bit), so rounding that sum to
// nearest gives RN(ln x).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace infodiv {

namespace natural_log_detail {

// -ln(k/64) for k = 32..64 (index k - 32): hi on the 2^-42 grid, then the
// nearest doubles to what is left, twice.
struct LogOfReciprocal {
  double hi, mid, lo;
};
inline constexpr int kFirstReciprocal = 32;
inline constexpr LogOfReciprocal kLogOfReciprocal[33] = {
    {0x1.62e42fefa38p-1, 0x1.ef35793c7673p-45, 0x1.f97b57a079a19p-103},  // k = 32
    {0x1.5322e268678p-1, 0x1.5ccc45d257531p-47, -0x1.65f51fedc0f3cp-101},  // k = 33
    {0x1.43d9ff2f92p-1, 0x1.e267b0b7efae1p-44, -0x1.c69a07a649503p-98},  // k = 34
    {0x1.35028ad9d9p-1, -0x1.bd1f01ab60655p-44, -0x1.5c34a1f0fceacp-100},  // k = 35
    {0x1.269621134d8p-1, 0x1.c93c1df5bb3b6p-44, 0x1.55385461e921cp-102},  // k = 36
    {0x1.188ee40f24p-1, -0x1.accec41d52e6cp-44, 0x1.5fe25a5452a3cp-100},  // k = 37
    {0x1.0ae76e2d058p-1, -0x1.82de51de06076p-44, -0x1.f2a3fa6ca3498p-99},  // k = 38
    {0x1.fb358af7a5p-2, -0x1.def40b87d36d9p-44, -0x1.b4e7d6757f2e4p-98},  // k = 39
    {0x1.e148a1a272p-2, 0x1.b36537e3375b2p-44, 0x1.1fec865e63563p-102},  // k = 40
    {0x1.c7ff9c7455p-2, 0x1.324911f56db29p-44, -0x1.2d94eb17fb281p-99},  // k = 41
    {0x1.af5295248dp-2, -0x1.17cc552774458p-45, -0x1.7988b8fc589c1p-100},  // k = 42
    {0x1.973a343135p-2, 0x1.ab73b16bf4984p-44, -0x1.c79fccc36ba2dp-100},  // k = 43
    {0x1.7fafa3bd81p-2, 0x1.46fb79bf6d4cbp-44, 0x1.225e657ce261ep-100},  // k = 44
    {0x1.68ac83e9c7p-2, -0x1.7af966c548a3p-44, 0x1.78672ef00fa72p-102},  // k = 45
    {0x1.522ae0738ap-2, 0x1.ebe708164c759p-45, 0x1.a1a888231891bp-99},  // k = 46
    {0x1.3c25277333p-2, 0x1.83b54b606bd5cp-46, 0x1.39d42af7ac0c1p-100},  // k = 47
    {0x1.269621134ep-2, -0x1.1b61f10522625p-44, 0x1.55385461e921cp-103},  // k = 48
    {0x1.1178e8227ep-2, 0x1.1ef78ce2d07f2p-44, -0x1.a42fc38895c05p-99},  // k = 49
    {0x1.f991c6cb3cp-3, -0x1.90d04cd7cc834p-44, 0x1.431b60ec89db9p-102},  // k = 50
    {0x1.d1037f2656p-3, -0x1.84a7e75b6f6e4p-47, 0x1.a21f01fe115ecp-101},  // k = 51
    {0x1.a93ed3c8aep-3, -0x1.8724350562169p-45, 0x1.01b99b9dc622cp-100},  // k = 52
    {0x1.823c16551ap-3, 0x1.e0ddb9a631e83p-46, 0x1.fa61207ab3db7p-103},  // k = 53
    {0x1.5bf406b544p-3, -0x1.27023eb68981cp-46, 0x1.0316d2c2a0e1dp-102},  // k = 54
    {0x1.365fcb015ap-3, -0x1.fd3a0afb9691bp-44, 0x1.2b2a1c206c034p-100},  // k = 55
    {0x1.1178e8227ep-3, 0x1.1ef78ce2d07f2p-45, -0x1.a42fc38895c05p-100},  // k = 56
    {0x1.da72763844p-4, 0x1.a89401fa71733p-46, 0x1.8beaafb9d7407p-106},  // k = 57
    {0x1.9335e5d594p-4, 0x1.3115c3abd47dap-45, -0x1.96d7bb4653e68p-99},  // k = 58
    {0x1.4d3115d208p-4, -0x1.53a2582f4e1efp-48, -0x1.34262cb58921bp-102},  // k = 59
    {0x1.08598b59e4p-4, -0x1.7e5dd7009902cp-46, 0x1.9b96097e362c8p-103},  // k = 60
    {0x1.894aa149f8p-5, 0x1.9a19a8be97661p-44, -0x1.770ceafcb9f94p-98},  // k = 61
    {0x1.0415d89e78p-5, -0x1.dddc7f461c516p-44, 0x1.b1113bc1c184dp-98},  // k = 62
    {0x1.020565893p-6, 0x1.611d27c8e8417p-44, -0x1.8e1119642aac1p-100},  // k = 63
    {0x0p+0, 0x0p+0, 0x0p+0},  // k = 64
};

// The hi and mid columns of that table, for vector loads.
struct LogColumns {
  double hi[33];
  double mid[33];
};
inline constexpr LogColumns kLogColumns = [] {
  LogColumns columns{};
  for (int i = 0; i < 33; ++i) {
    columns.hi[i] = kLogOfReciprocal[i].hi;
    columns.mid[i] = kLogOfReciprocal[i].mid;
  }
  return columns;
}();

// ln 2 in the same form (the entry of k = 32).
inline constexpr double kLn2Hi = kLogOfReciprocal[0].hi;
inline constexpr double kLn2Mid = kLogOfReciprocal[0].mid;
inline constexpr double kLn2Lo = kLogOfReciprocal[0].lo;

// k - 32 for each bucket of m, indexed by the leading 7 bits of the mantissa
// (bucket i holds m in [1 + i/128, 1 + (i+1)/128)); each k makes |m k/64 - 1|
// <= tau over its whole bucket.
inline constexpr std::uint8_t kBucketReciprocal[128] = {
    32, 31, 31, 30, 30, 29, 29, 28, 28, 28, 27, 27, 26, 26, 25, 25,
    25, 24, 24, 24, 23, 23, 22, 22, 22, 21, 21, 21, 20, 20, 20, 19,
    19, 19, 18, 18, 18, 17, 17, 17, 17, 16, 16, 16, 15, 15, 15, 15,
    14, 14, 14, 14, 13, 13, 13, 13, 12, 12, 12, 12, 11, 11, 11, 11,
    11, 10, 10, 10, 10,  9,  9,  9,  9,  9,  8,  8,  8,  8,  8,  7,
     7,  7,  7,  7,  7,  6,  6,  6,  6,  6,  5,  5,  5,  5,  5,  5,
     4,  4,  4,  4,  4,  4,  4,  3,  3,  3,  3,  3,  3,  2,  2,  2,
     2,  2,  2,  2,  2,  1,  1,  1,  1,  1,  1,  1,  0,  0,  0,  0,
};

// P(t) = c3 + c4 t + ... + c10 t^7.
inline constexpr double kPoly[8] = {
    0x1.5555555555555p-2, -0x1p-2,
    0x1.999999999e953p-3, -0x1.5555555559e6ap-3,
    0x1.249247d75d8fbp-3, -0x1.fffffd9d1e6f6p-4,
    0x1.c754252b1e3e8p-4, -0x1.99cca8c40af12p-4,
};

// The rounding test's error bound: kErrorPerCube |t s_hi| + kErrorPerResult |hi|.
inline constexpr double kErrorPerCube = 0x1p-51;
inline constexpr double kErrorPerResult = 0x1p-80;

// The accurate step (natural_log.cc): RN(ln x) for every x, and the special
// values: ln +-0 = -inf, ln x = NaN for x < 0 or NaN, ln inf = inf.
double natural_log_accurate(double x) noexcept;

// RN((hi + lo) - ln x) for a positive normal x and normal or zero hi and
// lo, the sum and ln x in the accurate step's 128 bits (hi + lo - ln x
// within 2^-117 when |ln x| < 2^10): the error of a split logarithm, for
// tests.
double natural_log_residual(double x, double hi, double lo) noexcept;

// y[i] = natural_log_accurate(x[i]) for each lane i (bit i of lanes) of a
// vector version that its fast step left undecided, or whose input is not a
// positive double it handles. Out of line, so that the caller's vectors stay
// out of this rare path's stack frame.
void finish_lanes(const double* x, double* y, unsigned lanes, unsigned count) noexcept;

// x = 2^e m, m in [1, 2), r = (j + 32)/64 from the bucket table and t = m r - 1
// (exact), for a positive normal x given as its bits.
struct Reduction {
  double e, t;
  unsigned j;
};
inline Reduction reduce(std::uint64_t bits) noexcept {
  const std::uint64_t m_bits = (bits & 0x000fffffffffffffu) | 0x3ff0000000000000u;
  const double m = std::bit_cast<double>(m_bits);
  const unsigned j = kBucketReciprocal[(bits >> 45) & 127];
  const double r = static_cast<double>(static_cast<int>(j) + kFirstReciprocal) * 0x1p-6;
  // Without fma: m_hi (m without its last 7 bits) times r has at most 53
  // bits, so has (m - m_hi) r, and so have the sums.
  const double m_hi = std::bit_cast<double>(m_bits & ~std::uint64_t{0x7f});
  const double t = (m_hi * r - 1.0) + (m - m_hi) * r;
  const double e = static_cast<double>(static_cast<std::int64_t>(bits >> 52) - 1023);
  return {e, t, j};
}

// The fast step for a positive normal x, given as its bits: the value and
// whether the rounding test decided it (when not, the value means nothing).
struct FastStep {
  double value;
  bool decided;
};
inline FastStep fast_step(std::uint64_t bits) noexcept {
  const auto [e, t, j] = reduce(bits);
  // t^2 = s_hi + s_lo exactly (Dekker's product, Veltkamp's split).
  const double split = t * 0x1.0000002p27;
  const double t_hi = split - (split - t);
  const double t_lo = t - t_hi;
  const double s_hi = t * t;
  const double s_lo = ((t_hi * t_hi - s_hi) + 2.0 * t_hi * t_lo) + t_lo * t_lo;
  const double big = e * kLn2Hi + kLogOfReciprocal[j].hi;
  const double u_hi = t - 0.5 * s_hi;
  const double hi = big + u_hi;
  // w - t^2/2 = (t - t^2/2 - u_hi) + (big + u_hi - hi): what the two sums lost.
  const double w = t - (hi - big);
  const double b = (w - 0.5 * s_hi) - 0.5 * s_lo;
  double p = kPoly[7];
  for (int i = 6; i >= 0; --i) p = kPoly[i] + t * p;
  const double t3 = t * s_hi;
  const double a2 = e * kLn2Mid + kLogOfReciprocal[j].mid;
  const double lo = (b + a2) + t3 * p;
  const double err = kErrorPerCube * std::fabs(t3) + kErrorPerResult * std::fabs(hi);
  const double below = hi + (lo - err);
  const double above = hi + (lo + err);
  return {below, below == above};
}

}  // namespace natural_log_detail

// ln x rounded to nearest for a finite x > 0 (subnormals included); the
// callers never pass anything else (natural_log_accurate says what the others
// give). Does not throw, does not allocate.
inline double natural_log(double x) noexcept {
  using namespace natural_log_detail;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  // Subnormals, zeros, negatives, infinity and NaN take the accurate step.
  if (bits - 0x0010000000000000u < 0x7fe0000000000000u) {
    const FastStep fast = fast_step(bits);
    if (fast.decided) [[likely]] return fast.value;
  }
  return natural_log_accurate(x);
}

// ln 2 through the same function, as the base-2 conversions require.
inline double ln2() noexcept {
  static const double value = natural_log(2.0);
  return value;
}

}  // namespace infodiv
