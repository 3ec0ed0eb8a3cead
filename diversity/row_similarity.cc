#include "diversity/row_similarity.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/finite.h"
#include "core/natural_log_avx2.h"

namespace infodiv {

std::string rows_place(std::size_t r, std::size_t s) {
  return "row similarity of rows " + std::to_string(r) + " and " + std::to_string(s);
}

double gram_cell(const DataMatrix& matrix, std::size_t r, std::size_t s) noexcept {
  double g = 0;
  for (std::size_t c = 0; c < matrix.columns(); ++c) g = g + matrix.at(c, r) * matrix.at(c, s);
  return g;
}

RowSquares checked_row_squares(const DataMatrix& matrix, const RunControl& control) {
  if (!matrix.loaded()) {
    throw RunError(ErrorKind::SubscriptOutOfRange,
                   "row similarity, row 0, column 0: no matrix was loaded (fewer than three columns)");
  }
  const std::size_t rows = matrix.rows();
  RowSquares out;
  out.sums.assign(rows + 3, 0.0);
  for (std::size_t r = 0; r < rows; ++r) {
    double g = 0;
    for (std::size_t c = 0; c < matrix.columns(); ++c) g = g + matrix.at(c, r) * matrix.at(c, r);
    if (!finite(g)) throw RunError(ErrorKind::Overflow, "row similarity, sum of squares of row " + std::to_string(r));
    out.sums[r] = g;
    out.largest = std::max(out.largest, g);
    if (g > 0) out.smallest_positive = std::min(out.smallest_positive, g);
  }
  // By Cauchy-Schwarz a partial Gram sum of rows r and s stays within
  // sqrt(g_r g_s) up to rounding, so only two rows whose sums of squares both
  // exceed 1e300 can overflow their cell; such rows are taken in pair order.
  if (out.largest > 1e300) {
    std::vector<std::size_t> huge;
    for (std::size_t r = 0; r < rows; ++r) {
      if (out.sums[r] > 1e300) huge.push_back(r);
    }
    for (std::size_t a = 0; a < huge.size(); ++a) {
      control.poll();
      for (std::size_t b = a + 1; b < huge.size(); ++b) {
        if (!finite(gram_cell(matrix, huge[a], huge[b]))) {
          throw RunError(ErrorKind::Overflow, rows_place(huge[a], huge[b]));
        }
      }
    }
  }
  return out;
}

bool no_similarity_can_fail(const RowSquares& squares) noexcept {
  return squares.largest <= 1e150 && squares.smallest_positive >= 1e-150;
}

std::optional<ErrorKind> row_similarity(double g_rs, double g_rr, double g_ss, double& similarity) noexcept {
  if (g_rr > 0 && g_ss > 0) {
    const double product = g_rr * g_ss;
    if (!finite(product)) return ErrorKind::Overflow;
    const double root = std::sqrt(product);
    if (root == 0) return ErrorKind::DivisionByZero;
    similarity = g_rs / root;
    if (!finite(similarity)) return ErrorKind::Overflow;
  } else {
    similarity = 0;
  }
  return std::nullopt;
}

PaddedColumns pad_columns(const DataMatrix& matrix, std::size_t columns) {
  PaddedColumns out{columns, matrix.rows(), matrix.rows() + 3, {}};
  out.cells.assign(columns * out.stride, 0.0);
  for (std::size_t c = 0; c < columns; ++c) {
    std::copy(matrix.column(c), matrix.column(c) + matrix.rows(),
              out.cells.begin() + static_cast<std::ptrdiff_t>(c * out.stride));
  }
  return out;
}

namespace {

double gram(const PaddedColumns& x, std::size_t r, std::size_t s) noexcept {
  double g = 0;
  for (std::size_t c = 0; c < x.columns; ++c) g = g + x.column(c)[r] * x.column(c)[s];
  return g;
}

}  // namespace

void block_similarities(const PaddedColumns& x, const double* sums_of_squares, std::size_t r0, std::size_t r1,
                        double* sims) {
  for (std::size_t r = r0; r < r1; ++r) {
    double* out = sims + (r - r0) * x.stride;
    for (std::size_t s = r + 1; s < x.rows; ++s) {
      if (auto kind = row_similarity(gram(x, r, s), sums_of_squares[r], sums_of_squares[s], out[s])) {
        throw RunError(*kind, rows_place(r, s));
      }
    }
  }
}

SimilarityMatrix cosine_similarities(const DataMatrix& matrix, std::size_t columns, const RunControl& control) {
  const RowSquares squares = checked_row_squares(matrix, control);
  const std::size_t rows = matrix.rows();
  const PaddedColumns x = pad_columns(matrix, columns);
  const bool vector = cpu_has_avx2() && no_similarity_can_fail(squares);
  SimilarityMatrix out = zero_similarity(rows);
  constexpr std::size_t kBlockRows = 8;
  std::vector<double> sims(kBlockRows * x.stride);
  for (std::size_t r0 = 0; r0 < rows; r0 += kBlockRows) {
    control.poll();
    const std::size_t r1 = std::min(rows, r0 + kBlockRows);
    if (vector) {
      block_similarities_avx2(x, squares.sums.data(), r0, r1, sims.data());
    } else {
      block_similarities(x, squares.sums.data(), r0, r1, sims.data());
    }
    for (std::size_t r = r0; r < r1; ++r) {
      out.values[r * rows + r] = 1;
      for (std::size_t s = r + 1; s < rows; ++s) {
        out.values[r * rows + s] = sims[(r - r0) * x.stride + s];
        out.values[s * rows + r] = sims[(r - r0) * x.stride + s];
      }
    }
  }
  return out;
}

#if defined(__x86_64__)
// Lanes are the rows s, s + 1, s + 2, s + 3; each lane adds its column
// products in column order, exactly like gram(), and four rows r share each
// load. The quotient is row_similarity's without its checks.
INFODIV_AVX2 void block_similarities_avx2(const PaddedColumns& x, const double* sums_of_squares, std::size_t r0,
                                          std::size_t r1, double* sims) noexcept {
  const __m256d zero = _mm256_setzero_pd();
  auto similarity = [&](__m256d g, std::size_t r, std::size_t s) INFODIV_AVX2 {
    const __m256d dr = _mm256_set1_pd(sums_of_squares[r]);
    const __m256d ds = _mm256_loadu_pd(sums_of_squares + s);
    const __m256d both = _mm256_and_pd(_mm256_cmp_pd(dr, zero, _CMP_GT_OQ), _mm256_cmp_pd(ds, zero, _CMP_GT_OQ));
    const __m256d v = _mm256_div_pd(g, _mm256_sqrt_pd(_mm256_mul_pd(dr, ds)));
    return _mm256_blendv_pd(zero, v, both);
  };
  std::size_t r = r0;
  for (; r + 4 <= r1; r += 4) {
    for (std::size_t s = r + 1; s < x.rows; s += 4) {
      __m256d g0 = zero, g1 = zero, g2 = zero, g3 = zero;
      for (std::size_t c = 0; c < x.columns; ++c) {
        const double* col = x.column(c);
        const __m256d xs = _mm256_loadu_pd(col + s);
        g0 = _mm256_add_pd(g0, _mm256_mul_pd(_mm256_set1_pd(col[r]), xs));
        g1 = _mm256_add_pd(g1, _mm256_mul_pd(_mm256_set1_pd(col[r + 1]), xs));
        g2 = _mm256_add_pd(g2, _mm256_mul_pd(_mm256_set1_pd(col[r + 2]), xs));
        g3 = _mm256_add_pd(g3, _mm256_mul_pd(_mm256_set1_pd(col[r + 3]), xs));
      }
      _mm256_storeu_pd(sims + (r - r0) * x.stride + s, similarity(g0, r, s));
      _mm256_storeu_pd(sims + (r + 1 - r0) * x.stride + s, similarity(g1, r + 1, s));
      _mm256_storeu_pd(sims + (r + 2 - r0) * x.stride + s, similarity(g2, r + 2, s));
      _mm256_storeu_pd(sims + (r + 3 - r0) * x.stride + s, similarity(g3, r + 3, s));
    }
  }
  for (; r < r1; ++r) {
    for (std::size_t s = r + 1; s < x.rows; s += 4) {
      __m256d g = zero;
      for (std::size_t c = 0; c < x.columns; ++c) {
        const double* col = x.column(c);
        g = _mm256_add_pd(g, _mm256_mul_pd(_mm256_set1_pd(col[r]), _mm256_loadu_pd(col + s)));
      }
      _mm256_storeu_pd(sims + (r - r0) * x.stride + s, similarity(g, r, s));
    }
  }
}
#else
// Never called: cpu_has_avx2() is false here.
void block_similarities_avx2(const PaddedColumns& x, const double* sums_of_squares, std::size_t r0,
                             std::size_t r1, double* sims) noexcept {
  block_similarities(x, sums_of_squares, r0, r1, sims);
}
#endif

}  // namespace infodiv
