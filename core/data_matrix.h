// The input matrix: what every computation reads, whichever reader or front
// end made it.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace infodiv {

// Cells indexed [column][row], stored column after column. A matrix that was
// never loaded has no cells (loaded() is false).
class DataMatrix {
 public:
  DataMatrix() = default;
  DataMatrix(std::size_t columns, std::size_t rows, std::vector<double> column_major)
      : columns_(columns), rows_(rows), cells_(std::move(column_major)), loaded_(true) {}

  // A loaded matrix over columns * rows cells that it does not own, laid out
  // as the owning one's: a front end hands over a buffer it already holds
  // (a Fortran-ordered numpy array) without a copy. The cells must stay alive
  // and unchanged while the matrix or a copy of it is in use.
  static DataMatrix viewing(std::size_t columns, std::size_t rows, const double* column_major) noexcept {
    DataMatrix view;
    view.columns_ = columns;
    view.rows_ = rows;
    view.viewed_ = column_major;
    view.loaded_ = true;
    return view;
  }

  // The matrix of `rows` lines of `columns` cells each, given line after
  // line (row_major[r * columns + c] is cell (c, r)): the readers' transpose.
  static DataMatrix from_rows(std::size_t columns, std::size_t rows, std::span<const double> row_major) {
    std::vector<double> column_major(columns * rows);
    for (std::size_t r = 0; r < rows; ++r) {
      for (std::size_t c = 0; c < columns; ++c) column_major[c * rows + r] = row_major[r * columns + c];
    }
    return DataMatrix(columns, rows, std::move(column_major));
  }

  bool loaded() const noexcept { return loaded_; }
  std::size_t columns() const noexcept { return columns_; }
  std::size_t rows() const noexcept { return rows_; }
  double at(std::size_t column, std::size_t row) const noexcept { return cells()[column * rows_ + row]; }
  // Rows 0..rows()-1 of one column, contiguous.
  const double* column(std::size_t c) const noexcept { return cells() + c * rows_; }

 private:
  const double* cells() const noexcept { return viewed_ != nullptr ? viewed_ : cells_.data(); }

  std::size_t columns_ = 0;
  std::size_t rows_ = 0;
  std::vector<double> cells_;
  const double* viewed_ = nullptr;  // the cells of a view; null when cells_ holds them
  bool loaded_ = false;
};

}  // namespace infodiv
