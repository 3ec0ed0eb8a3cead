// The exact entropy kernels of the triple walk (analyze_triples in
// triple_walk.h): every entropy summed over the rows in row order.
#pragma once

#include <cstddef>

#include "core/natural_log.h"

namespace infodiv {

// Entropy of one column, each term p * (ln p / ln 2); of two pooled columns,
// a then b per row, and of three, each term (p * ln p) / ln 2. The two
// groupings round differently, and each entropy keeps its own.
// Rows ascend; proportions are cell / total; only proportions > 0 contribute.
// `overflow` is set when a proportion or the sum is not finite. No checks of
// the totals: the caller has made sure that they are finite and non-zero.
double column_entropy(const double* x, std::size_t rows, double total, bool& overflow) noexcept;
double pair_entropy(const double* a, const double* b, std::size_t rows, double total, bool& overflow) noexcept;
double triple_entropy(const double* a, const double* b, const double* c, std::size_t rows, double total,
                      bool& overflow) noexcept;

}  // namespace infodiv
