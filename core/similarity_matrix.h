// A similarity of every pair of a table's rows, held as a square matrix:
// the cosine that a column phase computes, or one that the user gave.
#pragma once

#include <cstddef>
#include <vector>

#include "core/run_error.h"

namespace infodiv {

struct SimilarityMatrix {
  std::size_t rows = 0;
  std::vector<double> values;  // row-major, rows * rows; symmetric, 1 on the diagonal

  double at(std::size_t r, std::size_t s) const noexcept { return values[r * rows + s]; }
};

// A matrix of `rows` rows, every value 0. It is the one part of a run that
// grows with the square of the row count, so a count too large for memory
// stops here, before the phases, with "Out of memory" naming the rows and the
// bytes they would need (also when the count leaves the range of size_t).
SimilarityMatrix zero_similarity(std::size_t rows);

}  // namespace infodiv
