// The exact lane kernels without a division or a full logarithm per term.
// Each term keeps the doubles of the plain kernels (triple_entropies.h):
//   p = RN(x / S), and where p > 0: L = RN(ln p), then
//   t = RN(RN(p L) / c) pooled or t = RN(p RN(L / c)) single, H = RN(H - t),
// c = RN(ln 2) = natural_log(2), in row order; RN rounds to nearest even.
// They are reached another way, each step proved here and held bit for bit
// against the plain kernels (log_difference_test.cc, and the `slow` sweep).
//
// Range guard. The kernels run where every cell is >= 0, every non-zero
// cell >= 2^-400 and every column total in (0, 2^398] (cells_allow_difference),
// so every total S of up to three columns lies in [2^-400, 2^400], and for a
// non-zero x in S, p in [2^-800, 1]: every quotient, remainder and product
// below stays a normal double far from underflow and overflow. Elsewhere the
// plain vector kernels run.
//
// 1. p = RN(x / S) by fmas (Markstein's theorem). Per lane: rh = RN(1/S)
// (a division), e = fma(-rh, S, 1), exact as the remainder of a rounded
// quotient (Bohlender, Walter, Kornerup, Matula, ARITH 10, 1991), rl =
// RN(e rh), so |rh + rl - 1/S| < 2^-104.9 / S. Per term q0 = fma(x, rh,
// RN(x rl)) is x/S times (1 + theta), |theta| < 2^-104, before its one
// rounding: within one ulp of x/S (faithful). r = fma(-q0, S, x) is then
// exact (the remainder of a faithful quotient, Boldo and Daumas, ARITH 16,
// 2003: x >= 2^-400 is far above the underflow condition), and Markstein's
// theorem (P. Markstein, IBM J. Res. Dev. 34(1), 1990; Handbook of
// Floating-Point Arithmetic, "Markstein's theorem": y within half an ulp of
// 1/b and q within one ulp of a/b give RN(q + (a - bq) y) = RN(a/b), no
// underflow or overflow) gives p = fma(r, rh, q0) = RN(x / S).
//
// 2. RN(z / c) by fmas, z = RN(p L) or L. y = RN(1/c) = 0x1.71547652b82fep0
// and |1 - c y| = 2^-54.22 < 2^-54 (checked exactly in integers by the
// test). So z y = (z/c)(1 - delta), |delta| < 2^-54, is within half an ulp
// of z/c, and q = RN(z y) within one ulp of it (half an ulp more). Then
// r = fma(-q, c, z) is exact and t = fma(r, y, q) = RN(z / c) by Markstein's
// theorem. |z| is 0 (p = 1, L = +0: q, r, t all +0 as z/c is) or in
// [2^-810, 600]: no underflow.
//
// 3. L = RN(ln p) by difference. r' = fma(-p, S, x) is exact (p is a rounded
// quotient) and p = (x - r')/S, so
//   ln p = ln x - ln S + ln(1 - d),  d = r'/x,  |d| <= 2^-53.
// ln x (per cell) and ln S (per lane) come from natural_log_split as
// hi + lo within 2^-92, hi on the 2^-42 grid and |hi| < 2^9, |lo| < 2^-41.3.
// a = hi_x - hi_S is exact (a multiple of 2^-42 below 2^10), and
// b = fma(-r', RN(1/x), RN(lo_x - lo_S)) differs from B = ln p - a by at
// most 2 2^-92 (the split logarithms) + 2^-93 (lo_x - lo_S, below 2^-40.3)
// + 2^-93 (b's own rounding, |b| < 2^-40) + 2^-106 (RN(1/x)'s error times
// |d|) + 2^-107 (ln(1 - d) + d): below 2^-90.4. With E = 2^-89, b - E and
// b + E round by at most 2^-93 (below 2^-40 in magnitude), so
//   a + RN(b - E) <= a + B = ln p <= a + RN(b + E),
// and rounding to nearest is monotonic: where RN(a + RN(b - E)) equals
// RN(a + RN(b + E)), that double is RN(ln p). The two ends are never both
// zero (RN(b + E) > RN(b - E), and no sum here underflows), so p = 1
// (ln p = +0) is always left undecided. An undecided lane takes
// natural_log_avx512(p) or natural_log_avx2(p): about one term in 2^35 for
// counts, more only where ln p sits near a midpoint.
//
// 4. The masks. A zero cell carries 0 for hi, lo and 1/x. Its p is +-0, its
// L a finite value (a = -hi_S), so the pooled t is RN(+-0 / c) = +-0 and the
// single t = +-0 * RN(L / c) = +-0, and H - (+-0) = H exactly (H >= +0 from
// +0 on: every term subtracts t <= 0), as the plain kernels' skip of p = 0
// leaves H. Unused lanes (total 1, cells of real columns or zeros) compute
// finite values that nobody reads, and are left out of the rounding test:
// their p = x / 1 is exactly 1 wherever such a cell is 1, which the test
// never decides.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/data_matrix.h"

namespace infodiv {

// The guard of the kernels by difference, for a matrix whose column totals
// (in row order) are `totals`.
bool cells_allow_difference(const DataMatrix& m, const std::vector<double>& totals) noexcept;

// Rows per block of the kernels: the four tables' rows of a block (cells,
// hi, lo, 1/x; `stride` cells a row) within about 32 KiB, so that every group
// of lanes of a call reads them from the first-level cache. Blocks change no
// sum's order: each lane still adds its terms row after row.
inline std::size_t difference_block_rows(std::size_t stride) noexcept {
  return std::clamp<std::size_t>(32768 / (4 * sizeof(double) * stride), 4, 64);
}

// The bound E of the rounding test, and RN(1 / RN(ln 2)).
inline constexpr double kDifferenceTestBound = 0x1p-89;
inline constexpr double kReciprocalOfLn2 = 0x1.71547652b82fep0;

}  // namespace infodiv
