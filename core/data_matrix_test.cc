#include "core/data_matrix.h"

#include <gtest/gtest.h>

#include <vector>

namespace infodiv {
namespace {

TEST(DataMatrixTest, FromRowsTransposes) {
  const std::vector<double> rows = {1, 2, 3, 4, 5, 6};  // 2 lines of 3 columns
  const DataMatrix m = DataMatrix::from_rows(3, 2, rows);
  ASSERT_EQ(m.columns(), 3u);
  ASSERT_EQ(m.rows(), 2u);
  for (std::size_t r = 0; r < 2; ++r) {
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(m.at(c, r), rows[r * 3 + c]);
  }
  EXPECT_EQ(m.column(1)[1], 5);
}

TEST(DataMatrixTest, ViewReadsTheCallersCellsInPlace) {
  const std::vector<double> cells = {1, 2, 3, 4, 5, 6};  // 2 columns x 3 rows
  const DataMatrix view = DataMatrix::viewing(2, 3, cells.data());
  const DataMatrix copy = view;
  for (const DataMatrix* m : {&view, &copy}) {
    EXPECT_TRUE(m->loaded());
    EXPECT_EQ(m->column(1), cells.data() + 3);
    EXPECT_EQ(m->at(1, 2), 6);
  }
}

}  // namespace
}  // namespace infodiv
