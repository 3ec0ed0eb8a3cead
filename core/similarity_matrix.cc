#include "core/similarity_matrix.h"

#include <cstdint>
#include <new>
#include <string>

namespace infodiv {

SimilarityMatrix zero_similarity(std::size_t rows) {
  auto too_large = [rows] {
    // In long double, as the bytes of so many rows may leave 64 bits.
    const long double bytes = static_cast<long double>(rows) * static_cast<long double>(rows) * sizeof(double);
    const std::uint64_t rounded = bytes >= 0x1p64L ? UINT64_MAX : static_cast<std::uint64_t>(bytes);
    return RunError(ErrorKind::OutOfMemory, "the rows' similarity of " + std::to_string(rows) + " rows (it needs " +
                                                approximate_bytes(rounded) + ")");
  };
  if (rows != 0 && rows > SIZE_MAX / sizeof(double) / rows) throw too_large();
  try {
    return {rows, std::vector<double>(rows * rows, 0.0)};
  } catch (const std::bad_alloc&) {
    throw too_large();
  }
}

}  // namespace infodiv
