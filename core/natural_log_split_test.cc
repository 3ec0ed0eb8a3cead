// The split logarithm against the accurate step's 128-bit sum: hi on the
// grid, lo small, hi + lo within the stated bound, in every version this CPU
// runs.
#include "core/natural_log_split.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/natural_log.h"

namespace infodiv {
namespace {

std::vector<VectorPath> split_paths() {
  std::vector<VectorPath> paths;
  for (VectorPath path : {VectorPath::avx2, VectorPath::avx512}) {
    if (path <= vector_path()) paths.push_back(path);
  }
  return paths;
}

// Inputs where the reduction or the sums meet an edge, then random ones.
std::vector<double> split_inputs() {
  std::vector<double> x = {1.0, 2.0, 0.5, 3.0, 0x1p-1022, 0x1.fffffffffffffp1023, 0x1p-400, 0x1p400,
                           std::nextafter(1.0, 0.0), std::nextafter(1.0, 2.0), 0.984375, 1.0078125, 0.9999,
                           1.0001, 0x1.fffffffffffffp0, 0x1.fffffffffffffp-1, 0x1.0000000000001p0};
  for (int e = -1022; e < 1024; e += 37) {
    x.push_back(std::ldexp(0x1.fffffffffffffp0, e));
    x.push_back(std::ldexp(1.0, e));
  }
  for (int i = 0; i <= 128; ++i) {  // the reduction's bucket edges
    const double edge = 1.0 + i / 128.0;
    x.insert(x.end(), {edge, std::nextafter(edge, 0.0), std::nextafter(edge, 4.0)});
  }
  for (int n = 1; n <= 5000; ++n) x.push_back(n);
  std::mt19937_64 random(20261213);
  for (int i = 0; i < 200000; ++i) {
    // Any positive normal double, then values near 1.
    const std::uint64_t bits = random() % (0x7fe0000000000000u) + 0x0010000000000000u;
    x.push_back(std::bit_cast<double>(bits));
    x.push_back(1.0 + std::uniform_real_distribution<double>(-0x1p-6, 0x1p-6)(random));
  }
  return x;
}

TEST(NaturalLogSplitTest, WithinTheBoundOnTheGrid) {
  const std::vector<double> x = split_inputs();
  for (VectorPath path : split_paths()) {
    // Every length's tail too: the first lengths of the array.
    for (std::size_t n : {x.size(), std::size_t{1}, std::size_t{7}, std::size_t{9}}) {
      std::vector<double> hi(n), lo(n);
      natural_log_split(path, x.data(), hi.data(), lo.data(), n);
      for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(::testing::Message() << "path " << static_cast<int>(path) << " x = " << std::hexfloat << x[i]);
        const double scaled = std::ldexp(hi[i], 42);
        ASSERT_EQ(scaled, std::trunc(scaled));
        ASSERT_LT(std::fabs(lo[i]), kSplitLogLowBound);
        const double error = std::fabs(natural_log_detail::natural_log_residual(x[i], hi[i], lo[i]));
        ASSERT_LE(error, kSplitLogError);
      }
    }
  }
}

}  // namespace
}  // namespace infodiv
