/*
 * Checks the plain reader on short texts: plain_columns counts only the first line's fields,
 * load_data_matrix reads each column's leading number, and a short line or an overflowing number
 * stops with its line and field.
 */
#include "input/plain_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/run_error.h"

namespace infodiv {
namespace {

TEST(PlainReaderTest, CountsTheFirstLinesFields) {
  EXPECT_EQ(plain_columns(""), std::nullopt);
  EXPECT_EQ(plain_columns("\xEF\xBB\xBF"), std::nullopt);
  // The first line is empty, so it has no fields even though the line after it has two.
  EXPECT_EQ(plain_columns("\n1,2\n"), 0u);
  EXPECT_EQ(plain_columns(" "), 1u);
  EXPECT_EQ(plain_columns("1,2,3\r\n4"), 3u);
  EXPECT_EQ(plain_columns("\"1,2\",3,"), 4u);  // no quotes: every ',' separates
}

TEST(PlainReaderTest, LoadsColumnsAndIgnoresExtraPieces) {
  DataMatrix m = load_data_matrix("1,2,3\r\n4,x,6,7\r\n,8 ,9", 3, "f3.txt");
  ASSERT_EQ(m.columns(), 3u);
  ASSERT_EQ(m.rows(), 3u);
  EXPECT_EQ(m.at(0, 0), 1);
  EXPECT_EQ(m.at(1, 1), 0);
  EXPECT_EQ(m.at(2, 1), 6);
  EXPECT_EQ(m.at(0, 2), 0);
  EXPECT_EQ(m.at(1, 2), 8);
}

TEST(PlainReaderTest, StopsWithLineAndField) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"1,2,3\n4,5\n", "Subscript out of range at in.csv line 2, field 3"},
      {"1,2,3\n\n", "Subscript out of range at in.csv line 2, field 1"},
      {"1,2,3\n\n4,5,6\n", "Subscript out of range at in.csv line 2, field 1"},
      {"1,2,3\n4,1e999,6\n", "Overflow at in.csv line 2, field 2"},
      {"1,2,3\n1e999\n", "Overflow at in.csv line 2, field 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      load_data_matrix(c.text, 3, "in.csv");
      ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace infodiv
