#include "core/exponential.h"

#include <bit>
#include <cstdint>

#include "core/natural_log.h"

namespace infodiv {
namespace {

// 1/n! for n = 2..13, each correctly rounded: n! is exact in a double.
struct InverseFactorials {
  double value[12];
};
inline constexpr InverseFactorials kInverseFactorial = [] {
  InverseFactorials table{};
  double factorial = 1;
  for (int n = 2; n <= 13; ++n) {
    factorial *= n;
    table.value[n - 2] = 1.0 / factorial;
  }
  return table;
}();

// 1 / ln 2 rounded; an error in k only moves r within the polynomial's range.
constexpr double kInverseLn2 = 0x1.71547652b82fep0;
// Adding and subtracting 1.5 * 2^52 rounds a double below 2^51 in magnitude
// to the nearest integer, ties to even.
constexpr double kRoundShift = 0x1.8p52;
// Beyond these, e^x rounds to infinity or to 0.
constexpr double kOverflowAbove = 0x1.62e42fefa39efp9;   // the largest x with e^x finite
constexpr double kUnderflowBelow = -0x1.74910d52d3052p9;  // e^x below half the smallest subnormal

// 2^e for a normal exponent e in [-1022, 1023], exactly.
double two_to(std::int64_t e) noexcept { return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52); }

}  // namespace

double exponential(double x) noexcept {
  if (x != x) return x;
  if (x > kOverflowAbove) return std::bit_cast<double>(std::uint64_t{0x7ff0000000000000});
  if (x < kUnderflowBelow) return 0;
  const double k = (x * kInverseLn2 + kRoundShift) - kRoundShift;
  const double r = (x - k * natural_log_detail::kLn2Hi) - k * natural_log_detail::kLn2Mid;
  double q = kInverseFactorial.value[11];
  for (int i = 10; i >= 0; --i) q = kInverseFactorial.value[i] + r * q;
  const double e_r = 1 + (r + (r * r) * q);
  const auto e = static_cast<std::int64_t>(k);
  if (e > 1023) return (e_r * 2) * two_to(e - 1);
  if (e < -1022) return (e_r * two_to(e + 600)) * two_to(-600);  // one rounding, to the subnormal grid
  return e_r * two_to(e);
}

double power_with_log(double x, double ln_x, double y) noexcept {
  if (y == 0) return 1;
  if (y == 1) return x;
  if (y == 2) return x * x;
  if (y == -1) return 1 / x;
  return exponential(y * ln_x);
}

double power(double x, double y) noexcept { return power_with_log(x, natural_log(x), y); }

}  // namespace infodiv
