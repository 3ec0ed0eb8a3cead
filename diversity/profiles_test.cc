#include "diversity/profiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/exponential.h"
#include "core/natural_log.h"
#include "core/run_error.h"
#include "diversity/column_diversity.h"
#include "input/plain_reader.h"

namespace infodiv {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const std::vector<double> kOrders = {0, 0.5, 1, 2, 3, kInf};

std::vector<std::vector<ProfilePoint>> profiles_of(const DataMatrix& matrix, const SimilarityMatrix* given = nullptr,
                                                   unsigned threads = 1,
                                                   UndefinedMeasures undefined = UndefinedMeasures::Stop) {
  std::vector<std::vector<ProfilePoint>> out;
  column_profiles(
      matrix, matrix.columns(), kOrders,
      [&](std::span<const ProfilePoint> points, std::size_t column) {
        EXPECT_EQ(column, out.size());
        out.emplace_back(points.begin(), points.end());
      },
      {}, threads, undefined, given);
  return out;
}

std::vector<ColumnValues> columns_of(const DataMatrix& matrix, const SimilarityMatrix* given = nullptr) {
  std::vector<ColumnValues> out;
  analyze_columns(matrix, matrix.columns(), [&](const ColumnValues& v, std::size_t) { out.push_back(v); }, {}, 1,
                  UndefinedMeasures::Stop, given);
  return out;
}

std::string random_table(std::mt19937_64& random, int rows, int columns) {
  std::string text;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const double v = random() % 3 == 0 ? 0 : std::uniform_real_distribution<double>(0, 10)(random);
      if (c != 0) text.push_back(',');
      text.append(std::to_string(v));
    }
    text.push_back('\n');
  }
  return text;
}

// A random symmetric similarity in [0, 1] with 1 on the diagonal.
SimilarityMatrix random_similarity(std::mt19937_64& random, std::size_t rows) {
  SimilarityMatrix s{rows, std::vector<double>(rows * rows, 1)};
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t t = r + 1; t < rows; ++t) {
      s.values[r * rows + t] = s.values[t * rows + r] = std::uniform_real_distribution<double>(0, 1)(random);
    }
  }
  return s;
}

// The identities that tie a profile to the column phase, and its bounds:
// hill(0) = positive_count, hill(1) = 2^entropy, hill_similarity(2) =
// rao_q_equivalent (with the same Z), hill_similarity <= hill <=
// positive_count, and both never increase in q.
void expect_identities(const std::vector<ColumnValues>& columns, const std::vector<std::vector<ProfilePoint>>& profiles) {
  ASSERT_EQ(columns.size(), profiles.size());
  constexpr double kRelative = 1e-12;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    SCOPED_TRACE("column " + std::to_string(c));
    const ColumnValues& v = columns[c];
    const std::vector<ProfilePoint>& points = profiles[c];
    const auto richness = static_cast<double>(v.stats.positive_count);
    EXPECT_EQ(points[0].hill, richness);
    const double two_to_entropy = exponential(v.stats.entropy * ln2());
    EXPECT_NEAR(points[2].hill, two_to_entropy, kRelative * two_to_entropy);
    EXPECT_NEAR(points[3].hill_similarity, v.rao_q_equivalent, kRelative * v.rao_q_equivalent);
    for (std::size_t i = 0; i < points.size(); ++i) {
      SCOPED_TRACE("q = " + std::to_string(points[i].q));
      EXPECT_EQ(points[i].q, kOrders[i]);
      EXPECT_LE(points[i].hill_similarity, points[i].hill * (1 + kRelative));
      EXPECT_LE(points[i].hill, richness * (1 + kRelative));
      EXPECT_GE(points[i].hill_similarity, 1 - kRelative);
      if (i > 0) {
        EXPECT_LE(points[i].hill, points[i - 1].hill * (1 + kRelative));
        EXPECT_LE(points[i].hill_similarity, points[i - 1].hill_similarity * (1 + kRelative));
      }
    }
  }
}

TEST(ProfilesTest, IdentitiesHoldOnSeededTables) {
  std::mt19937_64 random(2212);
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE("seed 2212, variant " + std::to_string(variant));
    const int rows = variant == 2 ? 90 : 17 + variant, columns = 6;
    const DataMatrix matrix = load_data_matrix(random_table(random, rows, columns), columns, "t");
    const std::vector<std::vector<ProfilePoint>> cosine = profiles_of(matrix);
    expect_identities(columns_of(matrix), cosine);
    EXPECT_EQ(profiles_of(matrix, nullptr, 3).size(), cosine.size());
    const SimilarityMatrix s = random_similarity(random, matrix.rows());
    expect_identities(columns_of(matrix, &s), profiles_of(matrix, &s));
  }
}

// The results do not depend on the thread count, bit for bit.
TEST(ProfilesTest, ThreadCountChangesNoBit) {
  std::mt19937_64 random(7);
  const DataMatrix matrix = load_data_matrix(random_table(random, 40, 9), 9, "t");
  const auto one = profiles_of(matrix, nullptr, 1);
  const auto three = profiles_of(matrix, nullptr, 3);
  for (std::size_t c = 0; c < one.size(); ++c) {
    for (std::size_t i = 0; i < kOrders.size(); ++i) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(one[c][i].hill_similarity),
                std::bit_cast<std::uint64_t>(three[c][i].hill_similarity));
    }
  }
}

// docs/conventions.md's worked example: three categories a, b, c at
// distances D(a, b) = D(b, c) = 1 and D(a, c) = 2, made a similarity by
// S = exp(-u D) with u = ln 2, so S = 2^-D; one unit with proportions
// (1/2, 1/4, 1/4). Zp = (0.6875, 0.625, 0.5), and every number below is
// exact in binary but for the rounding of the last division or power.
TEST(ProfilesTest, WorkedExampleOfADistanceMadeASimilarity) {
  const DataMatrix matrix = load_data_matrix("2\n1\n1\n", 1, "t");
  SimilarityMatrix s{3, std::vector<double>(9)};
  const double distance[3][3] = {{0, 1, 2}, {1, 0, 1}, {2, 1, 0}};
  for (int r = 0; r < 3; ++r) {
    for (int t = 0; t < 3; ++t) s.values[static_cast<std::size_t>(r * 3 + t)] = exponential(-ln2() * distance[r][t]);
  }
  EXPECT_EQ(s.at(0, 1), 0.5);
  EXPECT_EQ(s.at(0, 2), 0.25);
  const auto profiles = profiles_of(matrix, &s);
  //                              q     hill               hill_similarity
  const ProfilePoint expected[] = {{0, 3, 0.5 / 0.6875 + 0.25 / 0.625 + 0.25 / 0.5},
                                   {0.5, 2.914213562373095, 1.6200296297958003},
                                   {1, 2.8284271247461903, 1.6130623082142777},
                                   {2, 1 / 0.375, 1.6},
                                   {3, 2.5298221281347035, 1.5881333343534885},
                                   {kInf, 2, 1 / 0.6875}};
  for (std::size_t i = 0; i < kOrders.size(); ++i) {
    SCOPED_TRACE("q = " + std::to_string(kOrders[i]));
    EXPECT_NEAR(profiles[0][i].hill, expected[i].hill, 4e-16 * expected[i].hill);
    EXPECT_NEAR(profiles[0][i].hill_similarity, expected[i].hill_similarity, 4e-16 * expected[i].hill_similarity);
  }
  const std::vector<ColumnValues> columns = columns_of(matrix, &s);
  EXPECT_EQ(columns[0].rao_q, 0.375);
  EXPECT_EQ(columns[0].rao_q_equivalent, 1.6);
}

// Every stop of a profile, in the order of the checks.
TEST(ProfilesTest, StopsAreNamed) {
  const SimilarityMatrix negative{2, {1, -0.5, -0.5, 1}};
  const SimilarityMatrix identity{2, {1, 0, 0, 1}};
  struct Case {
    const char* table;
    const SimilarityMatrix* given;
    ErrorKind kind;
    const char* where;
  };
  const Case cases[] = {
      // table          similarity   error                               where
      {"1,5\n1,-5\n", nullptr, ErrorKind::NegativeCell, "column 1, row 1 (-5)"},
      {"1,5\n1,-5\n", &identity, ErrorKind::NegativeCell, "column 1, row 1 (-5)"},
      {"1,5\n1,5\n", &negative, ErrorKind::NegativeSimilarity, "rows 0 and 1 (-0.5)"},
      {"1,0\n2,0\n", nullptr, ErrorKind::ColumnTotalNotPositive, "column 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const DataMatrix matrix = load_data_matrix(c.table, 2, "t");
    try {
      profiles_of(matrix, c.given);
      ADD_FAILURE() << "no stop";
    } catch (const RunError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(e.where(), c.where);
    }
  }
  try {
    column_profiles(DataMatrix(), 1, kOrders, [](std::span<const ProfilePoint>, std::size_t) {});
    ADD_FAILURE() << "no stop";
  } catch (const RunError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::SubscriptOutOfRange);
  }
}

// With UndefinedMeasures::Nan a column of zeros has NaN numbers at every
// order, and the columns around it are as without it.
TEST(ProfilesTest, ZeroColumnIsNanWhenAsked) {
  const DataMatrix matrix = load_data_matrix("1,0,3\n2,0,1\n", 3, "t");
  const auto profiles = profiles_of(matrix, nullptr, 1, UndefinedMeasures::Nan);
  ASSERT_EQ(profiles.size(), 3u);
  for (const ProfilePoint& point : profiles[1]) {
    EXPECT_TRUE(std::isnan(point.hill));
    EXPECT_TRUE(std::isnan(point.hill_similarity));
  }
  EXPECT_EQ(profiles[0][0].hill, 2);
  EXPECT_EQ(profiles[2][0].hill, 2);
}

}  // namespace
}  // namespace infodiv

namespace infodiv {
namespace {

// At orders so high that every p^q underflows, 30 equal rows still count 30,
// and a dominant row (100 against 29 of 1) brings the number near
// 1 / max p = 1.29; the expected values from MPFR at 50 digits.
TEST(ProfilesTest, HighOrdersKeepTheirNumbers) {
  std::string equal, dominant;
  for (int r = 0; r < 30; ++r) {
    equal += "1\n";
    dominant += r == 0 ? "100\n" : "1\n";
  }
  const std::vector<double> orders = {400, 5000};
  struct Case {
    std::string text;
    double expected[2];
  };
  for (const Case& c : {Case{equal, {30, 30}}, Case{dominant, {1.2908235421174055, 1.2900657125081456}}}) {
    const std::string& text = c.text;
    const DataMatrix matrix = load_data_matrix(text, 1, "t");
    const SimilarityMatrix identity = [] {
      SimilarityMatrix s{30, std::vector<double>(900, 0)};
      for (std::size_t r = 0; r < 30; ++r) s.values[r * 31] = 1;
      return s;
    }();
    column_profiles(matrix, 1, orders,
                    [&](std::span<const ProfilePoint> points, std::size_t) {
                      for (std::size_t i = 0; i < points.size(); ++i) {
                        SCOPED_TRACE("q = " + std::to_string(points[i].q));
                        // The powers' error grows with |q ln p| (exponential.h).
                        EXPECT_NEAR(points[i].hill, c.expected[i], 1e-11 * c.expected[i]);
                        EXPECT_NEAR(points[i].hill_similarity, points[i].hill, 1e-11 * points[i].hill);
                      }
                    },
                    {}, 1, UndefinedMeasures::Stop, &identity);
  }
}

}  // namespace
}  // namespace infodiv
