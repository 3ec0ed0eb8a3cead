// The masks of the AVX2 kernels' lanes [begin, end) of four, as the sign bits
// of 64-bit lanes (what _mm256_blendv_pd and _mm256_maskload_pd read): one
// table for every AVX2 kernel.
#pragma once

#include <cstdint>

namespace infodiv {

struct LaneMasks {
  std::int64_t bits[5][5][4];
};

inline constexpr LaneMasks kLaneMasks = [] {
  LaneMasks m{};
  for (int b = 0; b <= 4; ++b) {
    for (int e = 0; e <= 4; ++e) {
      for (int l = 0; l < 4; ++l) m.bits[b][e][l] = l >= b && l < e ? -1 : 0;
    }
  }
  return m;
}();

}  // namespace infodiv
