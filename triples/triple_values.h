// The values of one triple record: what both triple walks hand to their sink.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/decimal.h"

namespace infodiv {

// The seven base-2 entropies of a visit (i, j, k): of each column alone, of
// each pooled pair and of the pooled triple, in record order.
struct TripleEntropies {
  double i = 0, j = 0, k = 0, ij = 0, ik = 0, jk = 0, ijk = 0;
};

struct TripleValues {
  std::size_t i = 0, j = 0, k = 0;
  double interaction = 0;  // interaction_information(entropy)
  Decimal interaction_decimal;
  TripleEntropies entropy;
};

// ((((((H_i + H_j) + H_k) - H_ij) - H_ik) - H_jk) + H_ijk), left to right.
// Does not throw.
inline double interaction_information(const TripleEntropies& e) noexcept {
  return ((((((e.i + e.j) + e.k) - e.ij) - e.ik) - e.jk) + e.ijk);
}

// The triples i < j < k of `columns` columns, n (n - 1) (n - 2) / 6: the
// records of a whole walk. UINT64_MAX when the count does not fit 64 bits
// (beyond about 4.8 million columns).
constexpr std::uint64_t triple_count(std::uint64_t columns) noexcept {
  if (columns < 3) return 0;
  std::uint64_t a = columns, b = columns - 1, c = columns - 2;
  // One of three consecutive numbers is a multiple of 3, and one of the
  // first two even (still after the division by 3): divide before multiplying.
  (a % 3 == 0 ? a : b % 3 == 0 ? b : c) /= 3;
  (a % 2 == 0 ? a : b) /= 2;
  if (a > UINT64_MAX / b || a * b > UINT64_MAX / c) return UINT64_MAX;
  return a * b * c;
}

}  // namespace infodiv
