// The logarithm without MPFR: special values, every version against the
// accurate step bit for bit, lanes that the accurate step finishes, and ln2. natural_log_mpfr_test.cc holds every version to MPFR.
#include "core/natural_log.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/natural_log_versions.h"

namespace infodiv {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

// Inputs beside which a lane is placed: ordinary values, one that the fast
// step cannot decide (a published hard case), a subnormal.
std::vector<double> neighbours() {
  return {0.3, 7.25, 0x1.ea71d85cee02p-509, 1e-310, 0.999, 123456.0, 0x1p-3, 0.61};
}

TEST(NaturalLogTest, SpecialAndExactValuesInEveryLane) {
  struct Case {
    double x, log;
  };
  // x                          ln x, rounded to nearest (MPFR)
  const Case cases[] = {
      {0.0, -kInf},
      {-0.0, -kInf},
      {-1.0, kNaN},
      {-0x1p-1074, kNaN},
      {-kInf, kNaN},
      {kNaN, kNaN},
      {kInf, kInf},
      {1.0, 0.0},
      {2.0, 0x1.62e42fefa39efp-1},
      {0.5, -0x1.62e42fefa39efp-1},
      {0x1.fffffffffffffp+1023, 0x1.62e42fefa39efp+9},
      {0x1p-1074, -0x1.74385446d71c3p+9},
      {0x1p-1022, -0x1.6232bdd7abcd2p+9},
      {0x1.5bf0a8b145769p+1, 1.0},  // e
      {10.0, 0x1.26bb1bbb55516p+1},
      {0x1.0000000000001p0, 0x1.fffffffffffffp-53},
      {0x1.fffffffffffffp-1, -0x1p-53},
      {0x1.ea71d85cee02p-509, -0x1.60296a66b43p+8},
      {0x1.fffffffff7fffp-1, -0x1.0002000002001p-38},
  };
  for (const Case& c : cases) {
    for (LogVersion version : runnable_versions()) {
      for (std::size_t lane = 0; lane < 8; ++lane) {
        std::vector<double> x = neighbours();
        x[lane] = c.x;
        const std::vector<double> y = natural_log_by(version, x);
        SCOPED_TRACE(version_name(version) + ", lane " + std::to_string(lane) + ", x = " + std::to_string(c.x));
        for (std::size_t i = 0; i < x.size(); ++i) {
          const double want = i == lane ? c.log : natural_log_detail::natural_log_accurate(x[i]);
          ASSERT_TRUE(same_bits(y[i], want)) << std::hexfloat << "ln " << x[i] << " = " << y[i] << ", not " << want;
        }
      }
    }
  }
  EXPECT_FALSE(std::signbit(natural_log(1.0)));
}

// The fast steps against the accurate step, an independent computation of the
// same rounded value: inputs over every binade, proportions, values near 1,
// where the reduction switches (m near 2 and near 1), and subnormals.
TEST(NaturalLogTest, EveryVersionMatchesTheAccurateStep) {
  std::mt19937_64 random(20261211);
  std::vector<double> x;
  for (int n = 0; n < 40000; ++n) {
    const auto mantissa = static_cast<double>(random() >> 12) * 0x1p-52;
    x.push_back(std::ldexp(1.0 + mantissa, static_cast<int>(random() % 2098) - 1074));
    const std::uint64_t b = 1 + random() % 100000;
    x.push_back(static_cast<double>(1 + random() % b) / static_cast<double>(b));
    x.push_back(1.0 + (static_cast<double>(random() >> 11) * 0x1p-53 - 0.5) * 0x1p-4);
    x.push_back(std::ldexp(2.0 - static_cast<double>(random() >> 11) * 0x1p-58, static_cast<int>(random() % 8) - 4));
    x.push_back(std::bit_cast<double>(random() % 0x0010000000000000u + 1));
  }
  const std::vector<double> want = natural_log_by(LogVersion::accurate, x);
  for (LogVersion version : runnable_versions()) {
    const std::vector<double> got = natural_log_by(version, x);
    for (std::size_t i = 0; i < x.size(); ++i) {
      ASSERT_TRUE(same_bits(got[i], want[i]))
          << version_name(version) << std::hexfloat << ": ln " << x[i] << " = " << got[i] << ", not " << want[i];
    }
  }
}

TEST(NaturalLogTest, Ln2IsTheLogarithmOfTwo) {
  EXPECT_EQ(ln2(), 0x1.62e42fefa39efp-1);
  EXPECT_EQ(ln2(), natural_log(2.0));
}

}  // namespace
}  // namespace infodiv
