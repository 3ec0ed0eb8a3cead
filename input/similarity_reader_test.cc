/*
 * Exercises the similarity reader through its public calls. The square form is read with either
 * separator and header shape, matched to named or numbered input rows, and keeps the pair order's
 * value of a nearly symmetric pair. Each rejection is checked by its exact message, and the long
 * form is compared with the square form's matrix and with its own error messages.
 */
#include "input/similarity_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/run_error.h"

namespace infodiv {
namespace {

TEST(SimilarityReaderTest, ReadsEitherSeparatorAndMatchesRowsByName) {
  // The comma file has a corner field before the names and the tab file has none, so both header
  // shapes are read.
  for (const char* text : {",a,b,c\na,1,0.5,-0.25\nb,0.5,1,0\nc,-0.25,0,1\n",
                           "a\tb\tc\na\t1\t0.5\t-0.25\nb\t0.5\t1\t0\nc\t-0.25\t0\t1\n"}) {
    SCOPED_TRACE(text);
    const NamedSimilarity given = read_similarity(text, "s.csv");
    EXPECT_EQ(given.names, (std::vector<std::string>{"a", "b", "c"}));
    // The input's rows c and a, in its order; b is not in the input.
    const SimilarityMatrix s = similarity_of_rows(given, {"c", "a"}, 2, "s.csv");
    // Input rows c and a map to file rows 2 and 0, so the off-diagonal cell is the file's (c, a)
    // value, -0.25.
    EXPECT_EQ(s.values, (std::vector<double>{1, -0.25, -0.25, 1}));
  }
  // Unnamed input rows are "0", "1", ...
  const NamedSimilarity numbered = read_similarity(",0,1\n0,1,0.75\n1,0.75,1\n", "s.csv");
  EXPECT_EQ(similarity_of_rows(numbered, {}, 2, "s.csv").values, (std::vector<double>{1, 0.75, 0.75, 1}));
}

TEST(SimilarityReaderTest, KeepsThePairOrdersValueOfANearlySymmetricPair) {
  // The two values differ by about 1e-13, inside kSimilarityAsymmetry, so there is no error, and
  // the upper triangle's 0.3 is kept in both halves.
  const NamedSimilarity given = read_similarity(",a,b\na,1,0.3\nb,0.3000000000001,1\n", "s.csv");
  EXPECT_EQ(given.matrix.at(1, 0), 0.3);
  EXPECT_EQ(given.matrix.at(0, 1), 0.3);
}

TEST(SimilarityReaderTest, HostileFilesStopWithANamedError) {
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  };
  // name        text                                   message
  const Case cases[] = {
      {"non-square", ",a,b\na,1,0\n", "Invalid similarity at s.csv: not square, 2 names in the header and 1 rows"},
      {"header order", ",b,a\na,1,0\nb,0,1\n", "Invalid similarity at s.csv: header name 1 \"b\" is not row name \"a\""},
      {"duplicate row", ",a,b\na,1,0\na,0,1\n", "Duplicate name at s.csv line 3, field 1: \"a\" (also at line 2, field 1)"},
      {"NaN", ",a,b\na,1,NaN\nb,0,1\n", "Not a number at s.csv line 2, field 3: \"NaN\""},
      {"asymmetric", ",a,b\na,1,0.5\nb,0.25,1\n",
       "Invalid similarity at s.csv: rows \"a\" and \"b\": not symmetric, 0.5 and 0.25"},
      {"diagonal", ",a,b\na,0.99999999999999989,0\nb,0,1\n",
       "Invalid similarity at s.csv: rows \"a\" and \"a\": 0.99999999999999989 on the diagonal, not 1"},
      {"beyond 1", ",a,b\na,1,1.5\nb,1.5,1\n", "Invalid similarity at s.csv: rows \"a\" and \"b\": 1.5 is outside [-1, 1]"},
      {"header only", ",a,b\n", "Input past end of file at s.csv line 2"},
  };
  // The duplicate row is reported by the table reader with both places, and NaN by the strict
  // number check, before any similarity check runs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      read_similarity(c.text, "s.csv");
      ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // A few ulps beyond 1 are a cosine's rounding, not an error.
  EXPECT_NO_THROW(read_similarity(",a,b\na,1,1.0000000000000004\nb,1.0000000000000004,1\n", "s.csv"));
  // Input row x is in no line of the file, so the mapping stops before any value is looked up.
  try {
    similarity_of_rows(read_similarity(",a,b\na,1,0\nb,0,1\n", "s.csv"), {"a", "x"}, 2, "s.csv");
    ADD_FAILURE() << "no error";
  } catch (const RunError& e) {
    EXPECT_EQ(std::string(e.what()), "Missing row at s.csv: row \"x\" of the input");
  }
}

}  // namespace
}  // namespace infodiv

namespace infodiv {
namespace {

TEST(SimilarityReaderTest, LongFormGivesTheSameMatrixAsTheSquareForm) {
  // The reference matrix, which each long file must reproduce for every choice of input rows.
  const std::string square = ",a,b,c\na,1,0.5,-0.25\nb,0.5,1,0\nc,-0.25,0,1\n";
  // Pairs in either order, a row with itself left out or given, extra names.
  for (const char* text : {"row_a,row_b,similarity\na,b,0.5\nc,a,-0.25\nb,c,0\na,a,1\nx,a,0.75\n",
                           "row_a\trow_b\tsimilarity\nb\ta\t0.5\na\tc\t-0.25\nc\tb\t0\nb\tc\t0\n"}) {
    // The second file repeats the pair b, c in reverse order with an equal value, which is
    // accepted; the first adds a self pair and a name x that no input row uses.
    SCOPED_TRACE(text);
    // All three rows, then two of them in another order, so the mapping is checked as well as the
    // values.
    for (const std::vector<std::string>& rows : {std::vector<std::string>{"a", "b", "c"}, {"c", "a"}}) {
      EXPECT_EQ(given_similarity_of_rows(text, "s.csv", rows, rows.size()).values,
                given_similarity_of_rows(square, "s.csv", rows, rows.size()).values);
    }
  }
}

TEST(SimilarityReaderTest, HostileLongFormsStopWithANamedError) {
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  };
  // name            text (after the header line)      message
  const Case cases[] = {
      {"short line", "a,b\n", "Missing field at s.csv line 2, field 3"},
      {"long line", "a,b,0.5,1\n", "Extra field at s.csv line 2, field 4"},
      {"NaN", "a,b,NaN\n", "Not a number at s.csv line 2, field 3: \"NaN\""},
      {"beyond 1", "a,b,1.5\n", "Invalid similarity at s.csv line 2: rows \"a\" and \"b\": 1.5 is outside [-1, 1]"},
      {"self not 1", "a,a,0.5\n",
       "Invalid similarity at s.csv line 2: rows \"a\" and \"a\": 0.5 for a row with itself, not 1"},
      {"twice", "a,b,0.5\na,b,0.5\n",
       "Invalid similarity at s.csv line 3: rows \"a\" and \"b\": given twice, also at line 2"},
      {"asymmetric", "a,b,0.5\nb,a,0.25\n",
       "Invalid similarity at s.csv line 3: rows \"b\" and \"a\": not symmetric, 0.5 at line 2 and 0.25"},
      {"missing pair", "a,c,0.5\nb,c,0.5\n", "Missing pair at s.csv: rows \"a\" and \"b\""},
      {"missing row", "a,c,0.5\n", "Missing row at s.csv: row \"b\" of the input"},
      {"header only", "", "Input past end of file at s.csv line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // In "missing pair" rows a and b each appear but never together; in "missing row" b is in no
      // pair, which is reported before any pair is looked up.
      given_similarity_of_rows(std::string("row_a,row_b,similarity\n") + c.text, "s.csv", {"a", "b"}, 2);
      ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace infodiv
