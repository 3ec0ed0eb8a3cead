// Which vector kernels a run takes, decided in one place for every kernel:
// the widest that the CPU offers (AVX2 with FMA; AVX-512F), capped by the
// environment variable INFODIV_LOG_PATH=scalar|avx2|avx512, and within a
// test by a VectorPathCap, so that each version can be held against the
// scalar one on a single CPU. Every version gives the same bits.
#pragma once

namespace infodiv {

enum class VectorPath { scalar, avx2, avx512 };

// The CPU's widest path capped by the environment (read once) and by the
// innermost VectorPathCap alive. Cheap: kernels ask it per batch.
VectorPath vector_path() noexcept;

// Caps vector_path() for its lifetime (nesting restores the outer cap). For
// tests: set it before a run starts, not while one runs.
class VectorPathCap {
 public:
  explicit VectorPathCap(VectorPath cap) noexcept;
  ~VectorPathCap();
  VectorPathCap(const VectorPathCap&) = delete;
  VectorPathCap& operator=(const VectorPathCap&) = delete;

 private:
  VectorPath outer_;
};

// True when this run takes the AVX2 (AVX-512) kernels; false where they are
// not compiled in.
inline bool cpu_has_avx2() noexcept { return vector_path() >= VectorPath::avx2; }
inline bool cpu_has_avx512() noexcept { return vector_path() >= VectorPath::avx512; }

}  // namespace infodiv
