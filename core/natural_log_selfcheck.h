// A fixed sample of logarithms whose correctly rounded values have a known
// digest (natural_log_mpfr_test.cc recomputes it with MPFR), so that a build
// without MPFR, such as the Windows one under Wine, can check every version of
// the logarithm it runs (natural_log_selfcheck.cc). Test code only.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace infodiv {

// FNV-1a over the bits of the values, in order.
inline std::uint64_t digest(const std::vector<double>& values) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (double v : values) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int byte = 0; byte < 8; ++byte) {
      hash ^= (bits >> (8 * byte)) & 0xff;
      hash *= 0x100000001b3u;
    }
  }
  return hash;
}

// 2^20 doubles over every binade, 2^18 proportions a/b, subnormals and a few
// published hard cases, from a fixed seed (std::mt19937_64 is the same
// everywhere).
inline std::vector<double> selfcheck_sample() {
  std::mt19937_64 random(27182818);
  std::vector<double> x;
  for (int n = 0; n < (1 << 20); ++n) {
    const double mantissa = 1.0 + static_cast<double>(random() >> 12) * 0x1p-52;
    x.push_back(std::ldexp(mantissa, static_cast<int>(random() % 2098) - 1074));
  }
  for (int n = 0; n < (1 << 18); ++n) {
    const std::uint64_t b = 1 + random() % 1000000;
    x.push_back(static_cast<double>(1 + random() % b) / static_cast<double>(b));
  }
  for (std::uint64_t bits = 1; bits <= 1024; ++bits) x.push_back(std::bit_cast<double>(bits));
  for (double hard : {0x1.ea71d85cee02p-509, 0x1.a6ae5142326b5p+0, 0x1.fffffffff7fffp-1, 0x1.62e4dc3bbf53fp+136,
                      0x1.1b787f417158ap+512, 0x1.3421cef4202dcp-1, 0x1.f57bbf45481c9p-90, 0x1.9ea7540a3d1f9p+953}) {
    x.push_back(hard);
  }
  return x;
}

// digest() of the correctly rounded logarithms of selfcheck_sample().
inline constexpr std::uint64_t kSelfcheckDigest = 0xa0d93ffc80373163;

// The exponential's and the power's results (exponential.h), which are not
// correctly rounded but must be the same bits on every host: e^x for 2^18
// arguments spread over [-746, 710] from the same seed (by integer
// arithmetic, as the distributions of the standard libraries differ), then
// p^y for the sample's proportions and a few orders y of the profiles.
inline std::vector<double> exponential_sample_results(double (*exponential)(double),
                                                      double (*power)(double, double)) {
  std::mt19937_64 random(31415926);
  std::vector<double> y;
  for (int n = 0; n < (1 << 18); ++n) {
    y.push_back(exponential(-746.0 + 1456.0 * (static_cast<double>(random() >> 11) * 0x1p-53)));
  }
  for (int n = 0; n < (1 << 16); ++n) {
    const std::uint64_t b = 1 + random() % 1000000;
    const double p = static_cast<double>(1 + random() % b) / static_cast<double>(b);
    for (double order : {-0.5, 0.5, 1.5, 3.0, 0.25}) y.push_back(power(p, order));
  }
  return y;
}

// digest() of exponential_sample_results() as x86-64 Linux computes them.
inline constexpr std::uint64_t kExponentialDigest = 0x8913cf99f6ac97ae;

}  // namespace infodiv
