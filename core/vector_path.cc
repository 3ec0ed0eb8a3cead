#include "core/vector_path.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string_view>

namespace infodiv {
namespace {

VectorPath cpu_and_environment_path() noexcept {
  VectorPath widest = VectorPath::scalar;
#if defined(__x86_64__) || defined(_M_X64)
  if (__builtin_cpu_supports("avx512f")) {
    widest = VectorPath::avx512;
  } else if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
    widest = VectorPath::avx2;
  }
#endif
  if (const char* cap = std::getenv("INFODIV_LOG_PATH")) {
    const std::string_view name = cap;
    if (name == "scalar") widest = VectorPath::scalar;
    if (name == "avx2") widest = std::min(widest, VectorPath::avx2);
  }
  return widest;
}

std::atomic<VectorPath> g_test_cap{VectorPath::avx512};

}  // namespace

VectorPath vector_path() noexcept {
  static const VectorPath path = cpu_and_environment_path();
  return std::min(path, g_test_cap.load(std::memory_order_relaxed));
}

VectorPathCap::VectorPathCap(VectorPath cap) noexcept
    : outer_(g_test_cap.exchange(std::min(cap, g_test_cap.load()), std::memory_order_relaxed)) {}

VectorPathCap::~VectorPathCap() { g_test_cap.store(outer_, std::memory_order_relaxed); }

}  // namespace infodiv
