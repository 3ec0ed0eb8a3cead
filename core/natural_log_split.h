// ln x as an unevaluated sum hi + lo good to 2^-92 absolute, with hi on the
// grid of 2^-42: the logarithms of cells and totals from which the exact
// triple kernels take ln p by difference. Two such hi subtract exactly (both
// are multiples of 2^-42 below 2^10 in magnitude), and the rest of a
// difference of logarithms is a small double.
//
// Method: natural_log.h's reduction, x = 2^e m, r = k/64 from rcp14 or
// rcpps as in natural_log_avx512.h and natural_log_avx2.h, t = m r - 1
// exact, |t| <= tau = 0x1.14p-6, and
//   ln x = e ln2 + (-ln r) + t + t^2 Q(t),  Q(t) = sum_{k=2..16} (-1)^(k+1) t^(k-2) / k,
// the series cut after t^16/16: |t^2 (Q - the whole series)| < tau^17 / 17
// / (1 - tau) < 2^-103.5. Q by Horner's rule: its terms from t^6/8 on in
// doubles (their rounding errors weigh |t|^8 2^-54.9 < 2^-101.7), then
// 1/7, 1/6, ..., 1/2 in double-double steps, each exact but for the two
// roundings of its low part and one of t times the low part carried in,
// below 2^-102 of the step's value (|Q| < 0.52), so Q is within 2^-101 and
// t^2 Q within 2^-112. t^2 = s_hi + s_lo and s_hi q_hi come exactly from
// fmas; the products with the low parts round by less than 2^-118.
//   Then t + v_hi = u_hi + u_lo by a fast two-sum (|v_hi| < |t| tau), and
// e ln2_mid = a_hi + a_lo exactly by an fma. u_hi and a_hi are cut at the
// grid, (y + 1.5 2^10) - 1.5 2^10 being y rounded to a multiple of 2^-42 for
// |y| < 2^9, and the cut-off parts y - grid(y) are exact and below 2^-43.
// hi = (e ln2_hi + hi_table) + grid(u_hi) + grid(a_hi) is exact: every part
// is a multiple of 2^-42, every sum below 2^10 (|e| <= 1074 and ln2_hi's
// 42 bits make e ln2_hi exact). lo adds the rest, smallest first:
// e ln2_lo + lo_table (one fma), a_lo, v_lo, u_lo, mid_table and the two
// cut-off parts; the last three are at most 2^-43 each and every partial
// sum below 2^-41.3 < 2^-41, so lo's sums round by less than 3 2^-95 +
// 2^-100 in all. The tables' ends (hi + mid + lo within 2^-150 of -ln r and
// of ln 2) add below 2^-139. In all |hi + lo - ln x| < 2^-93.3 < 2^-92 (the
// bound below keeps that margin; the test's worst case is near 2^-94.5), and
// |lo| < 3 2^-43 + 2^-57 < 0x1.9p-42.
// natural_log_split_test.cc holds every lane to that bound against the
// accurate step's 128-bit sum (natural_log_residual).
#pragma once

#include <cstddef>

#include "core/vector_path.h"

namespace infodiv {

// The bound of |hi + lo - ln x| (absolute), and of |lo|.
inline constexpr double kSplitLogError = 0x1p-92;
inline constexpr double kSplitLogLowBound = 0x1.9p-42;

// hi[i] + lo[i] = ln x[i] within kSplitLogError, hi[i] a multiple of 2^-42,
// for every positive normal x[i] below 2^1024 (callers pass nothing else).
// `path` must be avx512 or avx2 (this CPU's, with FMA); the array may have
// any length. Does not throw, does not allocate.
void natural_log_split(VectorPath path, const double* x, double* hi, double* lo, std::size_t n) noexcept;

}  // namespace infodiv
