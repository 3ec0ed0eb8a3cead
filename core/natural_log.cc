// The accurate step of the logarithm, its special values, and the choice of
// its version. natural_log.h proves the fast step and states the method.
#include "core/natural_log.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace infodiv {

namespace natural_log_detail {
namespace {

__extension__ typedef unsigned __int128 uint128;

// mantissa * 2^(exponent - 127), the mantissa in [2^127, 2^128), or zero
// (mantissa 0). Each operation below truncates to 128 bits: relative error
// below 2^-127 of its largest operand.
struct Wide {
  uint128 mantissa = 0;
  int exponent = 0;
  bool negative = false;
};

int leading_zeros(uint128 v) {
  const auto high = static_cast<std::uint64_t>(v >> 64);
  return high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(static_cast<std::uint64_t>(v));
}

Wide normalized(uint128 mantissa, int exponent, bool negative) {
  if (mantissa == 0) return {};
  const int shift = leading_zeros(mantissa);
  return {mantissa << shift, exponent - shift, negative};
}

// Exact, for a normal double or zero.
Wide wide(double d) {
  if (d == 0) return {};
  const auto bits = std::bit_cast<std::uint64_t>(d);
  const uint128 significand = (bits & 0x000fffffffffffffu) | 0x0010000000000000u;
  const int exponent = static_cast<int>((bits >> 52) & 0x7ff) - 1075;  // d = significand 2^exponent
  return {significand << 75, exponent + 52, (bits >> 63) != 0};
}

Wide add(Wide a, Wide b) {
  if (b.mantissa == 0) return a;
  if (a.mantissa == 0) return b;
  if (b.exponent > a.exponent || (b.exponent == a.exponent && b.mantissa > a.mantissa)) std::swap(a, b);
  const int shift = a.exponent - b.exponent;
  const uint128 aligned = shift >= 128 ? 0 : b.mantissa >> shift;
  if (a.negative == b.negative) {
    const uint128 sum = a.mantissa + aligned;
    if (sum >= a.mantissa) return {sum, a.exponent, a.negative};
    return {(sum >> 1) | (uint128{1} << 127), a.exponent + 1, a.negative};  // carried out
  }
  return normalized(a.mantissa - aligned, a.exponent, a.negative);
}

// a times a positive integer.
Wide multiply(Wide a, std::uint64_t n) {
  const uint128 low = static_cast<uint128>(static_cast<std::uint64_t>(a.mantissa)) * n;
  const uint128 top = static_cast<uint128>(static_cast<std::uint64_t>(a.mantissa >> 64)) * n + (low >> 64);
  // a.mantissa n = top 2^64 + (low mod 2^64), and top >= 2^63.
  const int shift = leading_zeros(top);
  const uint128 mantissa = shift == 0 ? top : (top << shift) | (static_cast<std::uint64_t>(low) >> (64 - shift));
  return {mantissa, a.exponent + 64 - shift, a.negative};
}

// Rounded to nearest (ties to even, which ln x never meets); the value is a
// normal double's.
double to_double(Wide w) {
  if (w.mantissa == 0) return 0;
  auto significand = static_cast<std::uint64_t>(w.mantissa >> 75);
  const uint128 rest = w.mantissa & ((uint128{1} << 75) - 1);
  const uint128 half = uint128{1} << 74;
  if (rest > half || (rest == half && (significand & 1) != 0)) ++significand;
  const double d = std::ldexp(static_cast<double>(significand), w.exponent - 52);
  return w.negative ? -d : d;
}

// 1/(i + 1) in units of 2^-127, truncated.
constexpr int kSeriesTerms = 22;
constexpr auto kReciprocals = [] {
  std::array<uint128, kSeriesTerms> c{};
  for (int i = 0; i < kSeriesTerms; ++i) {
    c[static_cast<std::size_t>(i)] = (uint128{1} << 127) / static_cast<unsigned>(i + 1);
  }
  return c;
}();

// ln(1 + t) for t = n 2^-58, |t| <= tau < 2^-5.89, relative error below
// 2^-125.3: the series t (1 - t (1/2 - t (1/3 - ...))) to the term t^22/22
// (the rest is below 2^-134 of the sum), by Horner's rule in fixed point with
// units of 2^-127. Each step truncates twice (the constant and the product)
// and shrinks the error carried in by |t|, so the sum p, at least 0.99, is
// within 2.04 units; the last product truncates once more.
Wide log1p_series(std::int64_t n) {
  if (n == 0) return {};
  const std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  uint128 p = kReciprocals[kSeriesTerms - 1];
  for (int i = kSeriesTerms - 2; i >= 0; --i) {
    // |t| p = magnitude p 2^-58, truncated exactly: the high word's share is
    // a multiple of 2^6 units.
    const uint128 tp = ((static_cast<uint128>(static_cast<std::uint64_t>(p >> 64)) * magnitude) << 6) +
                       ((static_cast<uint128>(static_cast<std::uint64_t>(p)) * magnitude) >> 58);
    const uint128 c = kReciprocals[static_cast<std::size_t>(i)];
    p = n > 0 ? c - tp : c + tp;
  }
  Wide sum = multiply(normalized(p, 0, n < 0), magnitude);
  sum.exponent -= 58;
  return sum;
}

// The fast step's reduction and its exact big = e ln2_hi + hi; the rest in
// 128 bits: ln(1 + t) (2^-125.3 relative), e (ln2_mid + ln2_lo) and mid + lo
// (below 2^-160), then three sums that truncate to 2^-127 of their larger
// operand. Where big = 0 the rest is ln(1 + t) alone (the two small sums
// cancel exactly at e = -1, k = 32). Elsewhere |ln x| >= 0.0073 against
// |ln(1 + t)| <= 0.017 and |big| <= |ln x| + 0.017, so the error is below
// 2^-124.1 + 2^-125.8 + 2^-125.3 < 2^-123 of |ln x|.
Wide natural_log_wide(double x) {
  double shift = 0;
  if (x < 0x1p-1022) {  // subnormal: exact scaling into the normal range
    x *= 0x1p54;
    shift = -54;
  }
  const Reduction reduction = reduce(std::bit_cast<std::uint64_t>(x));
  const double e = reduction.e + shift;
  const LogOfReciprocal& table = kLogOfReciprocal[reduction.j];
  const double big = e * kLn2Hi + table.hi;
  Wide e_ln2_rest;
  if (e != 0) {
    e_ln2_rest = multiply(add(wide(kLn2Mid), wide(kLn2Lo)), static_cast<std::uint64_t>(std::fabs(e)));
    e_ln2_rest.negative = e < 0;
  }
  const Wide table_rest = add(wide(table.mid), wide(table.lo));
  // t is a multiple of 2^-58 below 2^-5: n is exact.
  const auto n = static_cast<std::int64_t>(reduction.t * 0x1p58);
  return add(wide(big), add(log1p_series(n), add(e_ln2_rest, table_rest)));
}

}  // namespace

// Special values first; a subnormal x is scaled inside natural_log_wide.
double natural_log_accurate(double x) noexcept {
  if (!(x > 0)) return x == 0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
  if (x == std::numeric_limits<double>::infinity()) return x;
  return to_double(natural_log_wide(x));
}

double natural_log_residual(double x, double hi, double lo) noexcept {
  Wide log = natural_log_wide(x);
  log.negative = !log.negative;
  return to_double(add(add(wide(hi), wide(lo)), log));
}

void finish_lanes(const double* x, double* y, unsigned lanes, unsigned count) noexcept {
  for (unsigned i = 0; i < count; ++i) {
    if ((lanes >> i) & 1) y[i] = natural_log_accurate(x[i]);
  }
}

}  // namespace natural_log_detail
}  // namespace infodiv
