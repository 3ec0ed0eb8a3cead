// exponential and power against MPFR: the error in units in the last place
// of the exact value, over random arguments in every part of their range and
// the edges of the double range. The largest error seen is recorded
// (RecordProperty) and held to the bound that exponential.h states.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/exponential.h"
#include "core/mpfr_value.h"

namespace infodiv {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The exact values' precision.
constexpr mpfr_prec_t kBits = 256;

// |computed - exact| in ulps of the exact value (the subnormal ulp below
// the normal range), the exact value in 256 bits.
double ulp_error(double computed, mpfr_ptr exact) {
  Mpfr difference(kBits), ulp(kBits);
  const double nearest = mpfr_get_d(exact, MPFR_RNDN);
  const int e = nearest == 0 ? -1074 : std::max(std::ilogb(nearest) - 52, -1074);
  mpfr_set_d(difference.get(), computed, MPFR_RNDN);
  mpfr_sub(difference.get(), difference.get(), exact, MPFR_RNDN);
  mpfr_abs(difference.get(), difference.get(), MPFR_RNDN);
  mpfr_set_ui_2exp(ulp.get(), 1, e, MPFR_RNDN);
  mpfr_div(difference.get(), difference.get(), ulp.get(), MPFR_RNDN);
  return mpfr_get_d(difference.get(), MPFR_RNDU);
}

double exponential_error(double x) {
  Mpfr exact(kBits);
  mpfr_set_d(exact.get(), x, MPFR_RNDN);
  mpfr_exp(exact.get(), exact.get(), MPFR_RNDN);
  return ulp_error(exponential(x), exact.get());
}

double power_error(double x, double y) {
  Mpfr exact(kBits), exponent(kBits);
  mpfr_set_d(exact.get(), x, MPFR_RNDN);
  mpfr_set_d(exponent.get(), y, MPFR_RNDN);
  mpfr_pow(exact.get(), exact.get(), exponent.get(), MPFR_RNDN);
  return ulp_error(power(x, y), exact.get());
}

TEST(ExponentialMpfrTest, WithinOneUlp) {
  std::mt19937_64 random(20261213);
  std::vector<double> x;
  std::uniform_real_distribution<double> whole(-745.2, 709.8), near_zero(-1, 1), tiny(-1e-10, 1e-10);
  for (int n = 0; n < 300'000; ++n) x.push_back(whole(random));
  for (int n = 0; n < 100'000; ++n) x.push_back(near_zero(random));
  for (int n = 0; n < 10'000; ++n) x.push_back(tiny(random));
  for (int k = -1100; k <= 1030; ++k) {  // around multiples of ln 2/2, where |r| is largest
    const double edge = k * 0.34657359027997264;
    x.push_back(edge);
    x.push_back(std::nextafter(edge, kInf));
    x.push_back(std::nextafter(edge, -kInf));
  }
  for (double edge : {0x1.62e42fefa39efp9, -0x1.6232bdd7abcd2p9, -0x1.74910d52d3051p9, -0x1.74910d52d3052p9}) {
    x.push_back(edge);
    x.push_back(std::nextafter(edge, kInf));
    x.push_back(std::nextafter(edge, -kInf));
  }
  double worst = 0, worst_at = 0;
  for (double v : x) {
    const double error = exponential_error(v);
    if (error > worst) {
      worst = error;
      worst_at = v;
    }
  }
  RecordProperty("largest_ulp_error", std::to_string(worst));
  std::printf("largest error %.3f ulp at %a\n", worst, worst_at);
  EXPECT_LE(worst, 1.0) << std::hexfloat << "at " << worst_at;
}

TEST(ExponentialMpfrTest, EdgesOfTheRange) {
  // x                        e^x
  EXPECT_EQ(exponential(0.0), 1.0);
  EXPECT_EQ(exponential(-0.0), 1.0);
  EXPECT_EQ(exponential(0x1.62e42fefa3a00p9), kInf);
  EXPECT_EQ(exponential(kInf), kInf);
  EXPECT_EQ(exponential(-kInf), 0.0);
  EXPECT_EQ(exponential(-746.0), 0.0);
  EXPECT_TRUE(std::isnan(exponential(std::numeric_limits<double>::quiet_NaN())));
}

TEST(PowerMpfrTest, WithinOnePlusTwiceTheExponentUlps) {
  std::mt19937_64 random(22);
  std::uniform_real_distribution<double> exponent(-12, 12);
  double worst = 0;
  for (int n = 0; n < 200'000; ++n) {
    // Proportions in every binade down to 2^-60, and values above 1.
    const double x = std::ldexp(1.0 + static_cast<double>(random() >> 12) * 0x1p-52,
                                static_cast<int>(random() % 70) - 60);
    const double y = exponent(random);
    const double r = power(x, y);
    if (!(r > 0x1p-1022) || r == kInf) continue;  // the bound speaks of normal results
    const double error = power_error(x, y);
    const double allowed = 1 + 2 * std::fabs(y * std::log(x));
    worst = std::max(worst, error / allowed);
    ASSERT_LE(error, allowed) << std::hexfloat << x << "^" << y;
  }
  RecordProperty("largest_error_over_bound", std::to_string(worst));
  std::printf("largest error %.3f of the bound\n", worst);
  // x            y     x^y, exactly
  EXPECT_EQ(power(0.3, 0.0), 1.0);
  EXPECT_EQ(power(0.3, 1.0), 0.3);
  EXPECT_EQ(power(0.3, -1.0), 1 / 0.3);
  EXPECT_EQ(power(0.25, 0.5), 0.5);
}

}  // namespace
}  // namespace infodiv
