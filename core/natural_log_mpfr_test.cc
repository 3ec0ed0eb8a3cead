// Every version of the logarithm against MPFR: zero differences from the
// correctly rounded value over random doubles in every binade, all proportions
// a/b with b <= 2000, every power of two, the subnormals, inputs near 1 and the
// published hard-to-round cases; plus the tables and the polynomial bound that
// natural_log.h's proof rests on. The billion-input sweep carries the label
// slow (ctest -L slow).
//
// MPFR is slow, so each value first comes from logl (64-bit significand,
// within 2 ulp of ln x: 2^-62 relative), and MPFR is asked only where that
// value lies within 2^-59 of a midpoint between doubles (about 2 % of inputs)
// and on every 64th input whatever logl says, which checks the shortcut.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/mpfr_value.h"
#include "core/natural_log.h"
#include "core/natural_log_selfcheck.h"
#include "core/natural_log_versions.h"

namespace infodiv {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// RN(ln x), and how often MPFR had to say it.
class Oracle {
 public:
  double log(double x, bool check_shortcut) {
    if (std::numeric_limits<long double>::digits >= 64 && x > 0 && x < kInf && x != 1) {
      const long double y = std::log(static_cast<long double>(x));
      const double rounded = static_cast<double>(y);
      const long double up =
          (static_cast<long double>(rounded) + static_cast<long double>(std::nextafter(rounded, kInf))) / 2;
      const long double down =
          (static_cast<long double>(rounded) + static_cast<long double>(std::nextafter(rounded, -kInf))) / 2;
      const long double margin = std::fabs(y) * 0x1p-59L;
      if (std::fabs(y - up) > margin && std::fabs(y - down) > margin) {
        if (check_shortcut && mpfr_log_of(x) != rounded) {
          ADD_FAILURE() << std::hexfloat << "logl's shortcut is wrong at " << x;
        }
        return rounded;
      }
    }
    ++mpfr_calls;
    return mpfr_log_of(x);
  }
  std::uint64_t mpfr_calls = 0;

 private:
  double mpfr_log_of(double x) {
    mpfr_set_d(value_.get(), x, MPFR_RNDN);
    mpfr_log(value_.get(), value_.get(), MPFR_RNDN);
    return mpfr_get_d(value_.get(), MPFR_RNDN);
  }
  Mpfr value_{53};
};

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// x = (1 + f) 2^e with f's 52 bits and e uniform over every binade, the
// subnormal ones included.
std::vector<double> random_binades(std::mt19937_64& random, std::size_t count) {
  std::vector<double> x(count);
  for (double& v : x) {
    const double mantissa = 1.0 + static_cast<double>(random() >> 12) * 0x1p-52;
    v = std::ldexp(mantissa, static_cast<int>(random() % 2098) - 1074);
  }
  return x;
}

struct InputSet {
  std::string name;
  std::function<std::vector<double>()> inputs;
  int accurate_stride;  // the accurate step runs on every nth input
};

void PrintTo(const InputSet& set, std::ostream* out) { *out << set.name; }

std::vector<InputSet> input_sets() {
  return {
      {"random doubles over every binade",
       [] {
         std::mt19937_64 random(20261211);
         return random_binades(random, 10'000'000);
       },
       16},
      {"proportions a/b, 1 <= a <= b <= 2000",
       [] {
         std::vector<double> x;
         for (int b = 1; b <= 2000; ++b) {
           for (int a = 1; a <= b; ++a) x.push_back(static_cast<double>(a) / b);
         }
         return x;
       },
       16},
      {"every power of two",
       [] {
         std::vector<double> x;
         for (int e = -1074; e <= 1023; ++e) x.push_back(std::ldexp(1.0, e));
         return x;
       },
       1},
      {"subnormals",
       [] {
         std::mt19937_64 random(1074);
         std::vector<double> x;
         for (std::uint64_t bits = 1; bits <= 4096; ++bits) {
           x.push_back(std::bit_cast<double>(bits));
           x.push_back(std::bit_cast<double>(0x0010000000000000u - bits));
         }
         for (int n = 0; n < 200'000; ++n) x.push_back(std::bit_cast<double>(random() % 0x000fffffffffffffu + 1));
         return x;
       },
       1},
      {"within 2^-35 of 1",
       [] {
         std::vector<double> x;
         for (int k = 1; k <= 100'000; ++k) {
           x.push_back(1.0 + k * 0x1p-52);
           x.push_back(1.0 - k * 0x1p-53);
           x.push_back(1.0 + k * 0x1p-40);
         }
         return x;
       },
       1},
      {"published hard cases",
       [] {
         std::ifstream in(INFODIV_LOG_HARD_CASES);
         std::vector<double> x;
         for (std::string line; std::getline(in, line);) {
           if (!line.empty() && line[0] != '#') x.push_back(std::stod(line));
         }
         return x;
       },
       1},
  };
}

// Every version against the oracle's values over x (the accurate step on
// every accurate_stride-th input); reports the first differences.
void expect_correctly_rounded(const std::vector<double>& x, const std::vector<double>& want, int accurate_stride) {
  for (LogVersion version : runnable_versions()) {
    std::vector<double> got;
    if (version == LogVersion::accurate) {
      std::vector<double> sample;
      for (std::size_t i = 0; i < x.size(); i += static_cast<std::size_t>(accurate_stride)) sample.push_back(x[i]);
      got = natural_log_by(version, sample);
      for (std::size_t i = 0; i < got.size(); ++i) {
        const std::size_t at = i * static_cast<std::size_t>(accurate_stride);
        ASSERT_TRUE(same_bits(got[i], want[at]))
            << version_name(version) << std::hexfloat << ": ln " << x[at] << " = " << got[i] << ", not " << want[at];
      }
      continue;
    }
    got = natural_log_by(version, x);
    std::size_t differences = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (!same_bits(got[i], want[i]) && differences++ < 5) {
        ADD_FAILURE() << version_name(version) << std::hexfloat << ": ln " << x[i] << " = " << got[i] << ", not "
                      << want[i];
      }
    }
    EXPECT_EQ(differences, 0u) << version_name(version);
  }
}

class NaturalLogMpfrTest : public ::testing::TestWithParam<InputSet> {};

TEST_P(NaturalLogMpfrTest, EveryVersionIsCorrectlyRounded) {
  const std::vector<double> x = GetParam().inputs();
  ASSERT_FALSE(x.empty());
  Oracle oracle;
  std::vector<double> want(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) want[i] = oracle.log(x[i], i % 64 == 0);
  expect_correctly_rounded(x, want, GetParam().accurate_stride);
  RecordProperty("inputs", std::to_string(x.size()));
  RecordProperty("mpfr_calls", std::to_string(oracle.mpfr_calls));
}

INSTANTIATE_TEST_SUITE_P(Inputs, NaturalLogMpfrTest, ::testing::ValuesIn(input_sets()),
                         [](const ::testing::TestParamInfo<InputSet>& set) {
                           std::string name;
                           for (char c : set.param.name) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

// -ln(k/64) split as the header says: hi the nearest multiple of 2^-42, mid
// and lo the nearest doubles to what is left, within the sizes the proof
// takes; each bucket's k within tau.
TEST(NaturalLogTablesTest, AreWhatTheProofAssumes) {
  Mpfr log(400), rest(400);
  for (int k = 32; k <= 64; ++k) {
    SCOPED_TRACE("k = " + std::to_string(k));
    mpfr_set_si(log.get(), k, MPFR_RNDN);
    mpfr_div_ui(log.get(), log.get(), 64, MPFR_RNDN);
    mpfr_log(log.get(), log.get(), MPFR_RNDN);
    mpfr_neg(log.get(), log.get(), MPFR_RNDN);
    const natural_log_detail::LogOfReciprocal& entry = natural_log_detail::kLogOfReciprocal[k - 32];
    mpfr_mul_2si(rest.get(), log.get(), 42, MPFR_RNDN);
    mpfr_rint(rest.get(), rest.get(), MPFR_RNDN);
    mpfr_div_2si(rest.get(), rest.get(), 42, MPFR_RNDN);
    EXPECT_EQ(entry.hi, mpfr_get_d(rest.get(), MPFR_RNDN));
    mpfr_sub_d(rest.get(), log.get(), entry.hi, MPFR_RNDN);
    EXPECT_EQ(entry.mid, mpfr_get_d(rest.get(), MPFR_RNDN));
    mpfr_sub_d(rest.get(), rest.get(), entry.mid, MPFR_RNDN);
    EXPECT_EQ(entry.lo, mpfr_get_d(rest.get(), MPFR_RNDN));
    EXPECT_LT(std::fabs(entry.mid), 0x1p-43);
    EXPECT_LT(std::fabs(entry.lo), 0x1p-97);
  }
  // Bucket i holds m in [1 + i/128, 1 + (i+1)/128); tau = 0x1.14p-6 = 138/8192.
  for (int i = 0; i < 128; ++i) {
    const int k = natural_log_detail::kBucketReciprocal[i] + 32;
    EXPECT_LE(std::abs((128 + i) * k - 8192), 138) << "bucket " << i;
    EXPECT_LE(std::abs((129 + i) * k - 8192), 138) << "bucket " << i;
  }
}

// |g(t) - P(t)| <= 2^-55.5 on |t| <= 0x1.18p-6, g(t) = (ln(1 + t) - t +
// t^2/2) / t^3 = sum (-t)^j / (j + 3): q = g_40 - P is a polynomial of degree
// 39, so Markov's inequality |q'| <= 39^2 / a max|q| on [-a, a] bounds q between
// 2^16 + 1 sample points by max|q(samples)| / (1 - 39^2 / 2^16); the series'
// tail beyond t^39 is below 2^-230.
TEST(NaturalLogPolynomialTest, ErrorBoundHolds) {
  constexpr int kTerms = 40;
  constexpr int kSamples = 1 << 16;
  const double a = 0x1.18p-6;
  Mpfr t(256), g(256), p(256), term(256);
  double largest = 0;
  for (int s = 0; s <= kSamples; ++s) {
    mpfr_set_d(t.get(), a * (2.0 * s / kSamples - 1.0), MPFR_RNDN);
    mpfr_set_ui(g.get(), 0, MPFR_RNDN);
    for (int j = kTerms - 1; j >= 0; --j) {
      mpfr_mul(g.get(), g.get(), t.get(), MPFR_RNDN);
      mpfr_set_si(term.get(), j % 2 == 0 ? 1 : -1, MPFR_RNDN);
      mpfr_div_ui(term.get(), term.get(), static_cast<unsigned>(j + 3), MPFR_RNDN);
      mpfr_add(g.get(), g.get(), term.get(), MPFR_RNDN);
    }
    mpfr_set_d(p.get(), natural_log_detail::kPoly[7], MPFR_RNDN);
    for (int j = 6; j >= 0; --j) {
      mpfr_mul(p.get(), p.get(), t.get(), MPFR_RNDN);
      mpfr_add_d(p.get(), p.get(), natural_log_detail::kPoly[j], MPFR_RNDN);
    }
    mpfr_sub(g.get(), g.get(), p.get(), MPFR_RNDN);
    largest = std::max(largest, std::fabs(mpfr_get_d(g.get(), MPFR_RNDU)));
  }
  const double bound = largest / (1.0 - 39.0 * 39.0 / kSamples) + 0x1p-230;
  EXPECT_LE(bound, std::exp2(-55.5)) << std::hexfloat << bound;
}

// A fast step that decided where ln x lies within 2^-85 |ln x| of a midpoint
// between doubles would have claimed an error bound below 2^-80 |hi|, less
// than its own: each such published case must take the accurate step.
TEST(NaturalLogHardCasesTest, NearMidpointsTakeTheAccurateStep) {
  const std::vector<double> x = input_sets().back().inputs();
  Mpfr y(300), midpoint(300);
  int near_midpoint = 0;
  for (double v : x) {
    if (!(v >= 0x1p-1022)) continue;
    mpfr_set_d(y.get(), v, MPFR_RNDN);
    mpfr_log(y.get(), y.get(), MPFR_RNDN);
    const double rounded = mpfr_get_d(y.get(), MPFR_RNDN);
    const double neighbour = mpfr_cmp_d(y.get(), rounded) > 0 ? std::nextafter(rounded, kInf)
                                                                : std::nextafter(rounded, -kInf);
    mpfr_set_d(midpoint.get(), rounded, MPFR_RNDN);
    mpfr_add_d(midpoint.get(), midpoint.get(), neighbour, MPFR_RNDN);
    mpfr_div_2ui(midpoint.get(), midpoint.get(), 1, MPFR_RNDN);
    mpfr_sub(midpoint.get(), midpoint.get(), y.get(), MPFR_RNDN);
    mpfr_div(midpoint.get(), midpoint.get(), y.get(), MPFR_RNDN);
    if (std::fabs(mpfr_get_d(midpoint.get(), MPFR_RNDN)) >= 0x1p-85) continue;
    ++near_midpoint;
    EXPECT_FALSE(natural_log_detail::fast_step(std::bit_cast<std::uint64_t>(v)).decided) << std::hexfloat << v;
  }
  EXPECT_GT(near_midpoint, 0);
  RecordProperty("near_midpoint", std::to_string(near_midpoint));
}

// The self-check's digest is that of MPFR's values.
TEST(NaturalLogSelfcheckTest, DigestIsTheCorrectlyRoundedOnes) {
  Oracle oracle;
  std::vector<double> want;
  for (double x : selfcheck_sample()) want.push_back(oracle.log(x, false));
  EXPECT_EQ(digest(want), kSelfcheckDigest) << std::hex << digest(want);
}

// The sweep behind the README's figure: 10^9 random doubles over every binade,
// every version, in chunks of 2^20.
TEST(NaturalLogMpfrSlowTest, BillionRandomInputs) {
  constexpr std::size_t kInputs = 1'000'000'000;
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  std::mt19937_64 random(1'000'000'007);
  Oracle oracle;
  const auto start = std::chrono::steady_clock::now();
  std::size_t done = 0;
  while (done < kInputs) {
    const std::size_t count = std::min(kChunk, kInputs - done);
    const std::vector<double> x = random_binades(random, count);
    std::vector<double> want(count);
    for (std::size_t i = 0; i < count; ++i) want[i] = oracle.log(x[i], (done + i) % 4096 == 0);
    expect_correctly_rounded(x, want, 64);
    if (HasFailure()) return;
    done += count;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu inputs, %llu asked of MPFR, every version correctly rounded, %.0f s\n", done,
              static_cast<unsigned long long>(oracle.mpfr_calls), seconds);
  RecordProperty("inputs", std::to_string(done));
  RecordProperty("mpfr_calls", std::to_string(oracle.mpfr_calls));
}

}  // namespace
}  // namespace infodiv
