#include "core/vector_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/natural_log_versions.h"

namespace infodiv {
namespace {

VectorPath environment_capped_cpu_path() {
  VectorPath cpu = VectorPath::scalar;
  for (LogVersion version : runnable_versions()) {
    if (version == LogVersion::avx2 && cpu < VectorPath::avx2) cpu = VectorPath::avx2;
    if (version == LogVersion::avx512) cpu = VectorPath::avx512;
  }
  if (const char* cap = std::getenv("INFODIV_LOG_PATH")) {
    if (std::string_view(cap) == "scalar") cpu = VectorPath::scalar;
    if (std::string_view(cap) == "avx2" && cpu > VectorPath::avx2) cpu = VectorPath::avx2;
  }
  return cpu;
}

// INFODIV_LOG_PATH caps what the CPU offers (core/CMakeLists.txt runs this
// test once per setting), and a VectorPathCap caps that for its scope only.
TEST(VectorPathTest, TheCpusPathCappedByTheEnvironmentThenByTheInnermostCap) {
  const VectorPath run = environment_capped_cpu_path();
  EXPECT_EQ(vector_path(), run);
  EXPECT_EQ(cpu_has_avx2(), run >= VectorPath::avx2);
  EXPECT_EQ(cpu_has_avx512(), run >= VectorPath::avx512);
  {
    const VectorPathCap avx2(VectorPath::avx2);
    EXPECT_EQ(vector_path(), std::min(run, VectorPath::avx2));
    {
      const VectorPathCap scalar(VectorPath::scalar);
      EXPECT_EQ(vector_path(), VectorPath::scalar);
      EXPECT_FALSE(cpu_has_avx2());
      const VectorPathCap wider(VectorPath::avx512);  // a cap never widens
      EXPECT_EQ(vector_path(), VectorPath::scalar);
    }
    EXPECT_EQ(vector_path(), std::min(run, VectorPath::avx2));
    EXPECT_FALSE(cpu_has_avx512());
  }
  EXPECT_EQ(vector_path(), run);
}

}  // namespace
}  // namespace infodiv
