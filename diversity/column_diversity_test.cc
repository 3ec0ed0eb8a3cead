#include "diversity/column_diversity.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/vector_path.h"
#include "diversity/closed_form.h"
#include "diversity/row_similarity.h"
#include "input/plain_reader.h"

namespace infodiv {
namespace {

TEST(PairwiseDiversityTest, WorkedExampleWithGivenSimilarities) {
  const double x[3] = {1, 2, 3};
  double p[3];
  ColumnStatistics st;
  ASSERT_FALSE(column_statistics(x, 3, st, p, 1));
  // Pairs (0,1), (0,2), (1,2) with similarities 0.8, 0.5, 0.9, in pair order.
  const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  const double sim[3] = {0.8, 0.5, 0.9};
  PairSums sums;
  for (int q = 0; q < 3; ++q) add_pair(sums, p[pairs[q][0]] * p[pairs[q][1]], 1 - sim[q], 1 - st.gini, st.positive_share);
  ColumnValues v;
  ASSERT_FALSE(derive_column_values(st, sums, 3, v));
  EXPECT_EQ(v.pair_count, 3);
  EXPECT_NEAR(v.mean_disparity, 0.266667, 5e-7);
  EXPECT_NEAR(v.rao_q, 0.138889, 5e-7);
  EXPECT_NEAR(v.simpson, 0.611111, 5e-7);
  EXPECT_NEAR(v.combined, 0.207407, 5e-7);
  EXPECT_NEAR(v.scaled_combined, 0.622222, 5e-7);
  EXPECT_NEAR(v.rao_q_equivalent, 1.161290, 5e-7);
  EXPECT_EQ(v.mean_disparity_decimal, *Decimal::from_double(v.mean_disparity));
}

TEST(PairwiseDiversityTest, StopsWithoutPairsOrAtQuadraticOne) {
  ColumnStatistics st;
  ColumnValues v;
  PairSums none;
  EXPECT_EQ(derive_column_values(st, none, 3, v), ErrorKind::DivisionByZero);
  PairSums one{0.5, 1, 0.5, 0, 1};  // quadratic diversity 2 * 0.5 = 1
  EXPECT_EQ(derive_column_values(st, one, 3, v), ErrorKind::DivisionByZero);
  PairSums huge{0.5, 1, 5e28, 0, 1};  // beyond the decimal range
  EXPECT_EQ(derive_column_values(st, huge, 3, v), ErrorKind::Overflow);
}

std::vector<ColumnValues> columns_of(std::string_view text, std::string* error = nullptr, unsigned threads = 1) {
  std::size_t columns = *plain_columns(text);
  DataMatrix m = load_data_matrix(text, columns, "in");
  std::vector<ColumnValues> out;
  try {
    analyze_columns(m, columns, [&](const ColumnValues& v, std::size_t) { out.push_back(v); }, {}, threads);
  } catch (const RunError& e) {
    if (error == nullptr) throw;
    *error = e.what();
  }
  return out;
}

TEST(ColumnDiversityTest, SimpsonIsOneMinusSumOfSquaresForNonNegativeColumns) {
  auto values = columns_of("1,0,3\n2,5,0\n3,1,1\n0,2,2\n");
  ASSERT_EQ(values.size(), 3u);
  const double columns[3][4] = {{1, 2, 3, 0}, {0, 5, 1, 2}, {3, 0, 1, 2}};
  for (int c = 0; c < 3; ++c) {
    double total = 0, squares = 0;
    for (double x : columns[c]) total += x;
    for (double x : columns[c]) squares += (x / total) * (x / total);
    EXPECT_NEAR(values[c].simpson, 1 - squares, 1e-15) << c;
    EXPECT_EQ(values[c].stats.total, total);
  }
}

TEST(ColumnDiversityTest, IdenticalRowsHaveNoDisparity) {
  auto values = columns_of("1,2,3\n1,2,3\n2,4,6\n");
  ASSERT_EQ(values.size(), 3u);
  for (const ColumnValues& v : values) {
    EXPECT_EQ(v.pair_count, 3);
    EXPECT_NEAR(v.mean_disparity, 0, 1e-15);
  }
}

// Rows (1, 1, 1, -1), (1, -1, -1, 1) and (-1, 1, 1, 1) each have a sum of
// squares of 4 and Gram cells -2, 0 and -2: similarities -0.5, 0 and -0.5,
// disparities 1.5 for (0, 1), 1 for (0, 2) and 1.5 for (1, 2). Every column
// has the total 1 and two cells of 1, so proportions 1, 1 and one qualifying
// pair; its sorted cells (-1, 1, 1) give Gini 4/3 and the share is 2/3. (Rows
// of opposite directions never make a qualifying pair: where one has a
// positive cell the other's is negative.) Both phases, every kernel and thread
// count, give these values.
TEST(ColumnDiversityTest, NegativeCellsGiveDisparitiesAboveOne) {
  const char* text = "1,1,1,-1\n1,-1,-1,1\n-1,1,1,1\n";
  struct Expected {
    double mean_disparity, rao_q, rao_q_equivalent, combined;
  };
  // column:   disparity of its pair, 2 * 1 * d, 1 / (1 - 2d), ((1 - 4/3) * d) * 2/3
  const Expected expected[4] = {
      {1.5, 3, -0.5, -1.0 / 3}, {1, 2, -1, -2.0 / 9}, {1, 2, -1, -2.0 / 9}, {1.5, 3, -0.5, -1.0 / 3}};
  const DataMatrix m = load_data_matrix(text, 4, "in");
  struct Phase {
    const char* name;
    bool fast, vector;
    unsigned threads;
  };
  const Phase phases[] = {
      {"exact, scalar", false, false, 1}, {"exact", false, true, 1}, {"exact, 2 threads", false, true, 2},
      {"fast", true, true, 1}};
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.name);
    std::vector<ColumnValues> values;
    const ColumnSink sink = [&](const ColumnValues& v, std::size_t) { values.push_back(v); };
    const VectorPathCap cap(phase.vector ? VectorPath::avx512 : VectorPath::scalar);
    if (phase.fast) {
      analyze_columns_fast(m, 4, sink, {}, phase.threads);
    } else {
      analyze_columns(m, 4, sink, {}, phase.threads);
    }
    ASSERT_EQ(values.size(), 4u);
    for (std::size_t c = 0; c < 4; ++c) {
      SCOPED_TRACE("column " + std::to_string(c));
      const ColumnValues& v = values[c];
      EXPECT_EQ(v.stats.total, 1);
      EXPECT_EQ(v.pair_count, 1);
      EXPECT_EQ(v.simpson, 2);
      EXPECT_EQ(v.mean_disparity, expected[c].mean_disparity);
      EXPECT_EQ(v.rao_q, expected[c].rao_q);
      EXPECT_EQ(v.rao_q_equivalent, expected[c].rao_q_equivalent);
      EXPECT_NEAR(v.combined, expected[c].combined, 1e-15);  // 4/3 and 2/3 are rounded
    }
  }
}

TEST(ColumnDiversityTest, StopsInRunOrder) {
  struct Case {
    const char* text;
    std::size_t records;
    const char* error;
  };
  const Case cases[] = {
      {"1,2,3\n", 0, "Division by zero at column 0"},
      {"1,2,0\n2,3,0\n", 2, "Column total not positive at column 2"},
      {"1,0,2\n2,3,1\n", 1, "Division by zero at column 1"},  // one positive row
      {"1,2,3\n1e100,0,0\n1e100,0,0\n", 0, "Overflow at row similarity of rows 1 and 2"},
      {"1,2,3\n1e-100,0,0\n1e-100,0,0\n", 0, "Division by zero at row similarity of rows 1 and 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    auto values = columns_of(c.text, &error);
    EXPECT_EQ(values.size(), c.records);
    EXPECT_EQ(error, c.error);
  }
}

// Each stop of a measure without a value: its column and cause, and under
// UndefinedMeasures::Nan the phase's records (exact and fast alike, every
// column) with NaN in the measures of that cause alone.
TEST(ColumnDiversityTest, UndefinedMeasuresAreNaNOrANamedStop) {
  using C = UndefinedCause;
  // the measures that become NaN, in this order
  const char* const kMeasures[] = {"entropy", "gini", "corrected_gini", "rao_q", "simpson", "combined",
                                   "mean_disparity", "scaled_combined", "rao_q_equivalent"};
  const auto measures = [](const ColumnValues& v) {
    return std::vector<double>{v.stats.entropy, v.stats.gini, v.stats.corrected_gini, v.rao_q, v.simpson,
                               v.combined, v.mean_disparity, v.scaled_combined, v.rao_q_equivalent};
  };
  struct Case {
    const char* text;
    std::size_t column;
    C cause;
    std::string nan;  // one letter per measure above: 'n' NaN, '.' a number
  };
  const Case cases[] = {
      {"1,2,0\n2,3,0\n", 2, C::ZeroTotal, "nnnnnnnnn"},
      {"1,2,1\n2,3,-1\n", 2, C::ZeroTotal, "nnnnnnnnn"},  // cells that cancel
      {"1,0,2\n2,3,1\n", 1, C::NoPair, ".....nnn."},
      {"1,2,3\n", 0, C::SingleRow, "..n..nnn."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::size_t columns = *plain_columns(c.text);
    const DataMatrix m = load_data_matrix(c.text, columns, "in");
    try {
      analyze_columns(m, columns, [](const ColumnValues&, std::size_t) {});
      ADD_FAILURE() << "no stop";
    } catch (const RunError& e) {
      const std::optional<UndefinedStop> stop = undefined_stop(m, columns, e);
      ASSERT_TRUE(stop) << e.what();
      EXPECT_EQ(stop->column, c.column);
      EXPECT_EQ(stop->cause, c.cause);
    }
    for (const bool fast : {false, true}) {
      SCOPED_TRACE(fast ? "fast" : "exact");
      std::vector<ColumnValues> values;
      const ColumnSink sink = [&](const ColumnValues& v, std::size_t) { values.push_back(v); };
      if (fast) {
        analyze_columns_fast(m, columns, sink, {}, 1, UndefinedMeasures::Nan);
      } else {
        analyze_columns(m, columns, sink, {}, 1, UndefinedMeasures::Nan);
      }
      ASSERT_EQ(values.size(), columns);
      for (std::size_t column = 0; column < columns; ++column) {
        const std::vector<double> got = measures(values[column]);
        for (std::size_t f = 0; f < got.size(); ++f) {
          // One row leaves every column so, the first stops the run.
          const bool nan = (column == c.column || c.cause == C::SingleRow) && c.nan[f] == 'n';
          EXPECT_EQ(std::isnan(got[f]), nan) << "column " << column << " " << kMeasures[f];
        }
      }
    }
  }
  // Other stops are no measure without a value.
  const DataMatrix m = load_data_matrix("1,2,-1\n2,3,-1\n", 3, "in");
  EXPECT_FALSE(undefined_stop(m, 3, RunError(ErrorKind::ColumnTotalNotPositive, "column 2")));
  EXPECT_FALSE(undefined_stop(m, 3, RunError(ErrorKind::Overflow, "column 2")));
  EXPECT_FALSE(undefined_stop(m, 3, RunError(ErrorKind::DivisionByZero, "row similarity of rows 0 and 1")));
}

TEST(PairwiseDiversityTest, QuadraticOneLeavesOnlyItsEquivalentNaN) {
  ColumnStatistics st;
  st.total = 1;
  const PairSums one{0.5, 1, 0.5, 0, 1};  // quadratic diversity 2 * 0.5 = 1
  ColumnValues v;
  ASSERT_FALSE(derive_column_values(st, one, 3, v, UndefinedMeasures::Nan));
  EXPECT_TRUE(std::isnan(v.rao_q_equivalent));
  EXPECT_EQ(v.rao_q, 1);
  EXPECT_EQ(v.mean_disparity, 1);
  EXPECT_EQ(v.mean_disparity_decimal, *Decimal::from_double(1));
}

// A random table as text: variant 0 dense, 1 sparse with zero rows, 2 with
// negative cells.
std::string variant_table(std::mt19937_64& random, int rows, int columns, int variant) {
  std::string text;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      double v = std::uniform_real_distribution<double>(variant == 2 ? -2 : 0, 10)(random);
      if (variant == 1 && (random() % 3 == 0 || r % 7 == 0)) v = 0;
      if (c != 0) text.push_back(',');
      text.append(std::to_string(v));
    }
    text.push_back('\n');
  }
  return text;
}

TEST(ColumnDiversityTest, SameBitsForEveryKernelAndThreadCount) {
  std::mt19937_64 random(11);
  // Dense, sparse with zero rows, and with negative cells; row counts that
  // end inside a block of rows and inside a group of lanes.
  for (int variant = 0; variant < 3; ++variant) {
    const int rows = 45 + variant, columns = 6 + variant;
    const std::string text = variant_table(random, rows, columns, variant);
    SCOPED_TRACE(variant);
    std::string error_scalar, error_vector;
    const auto scalar = [&] {
      const VectorPathCap cap(VectorPath::scalar);
      return columns_of(text, &error_scalar, 1);
    }();
    for (unsigned threads : {1u, 2u, 3u}) {
      auto vector = columns_of(text, &error_vector, threads);
      EXPECT_EQ(error_vector, error_scalar);
      ASSERT_EQ(vector.size(), scalar.size());
      for (std::size_t c = 0; c < scalar.size(); ++c) {
        const double a[] = {scalar[c].rao_q, scalar[c].simpson, scalar[c].combined,
                            scalar[c].mean_disparity, static_cast<double>(scalar[c].pair_count)};
        const double b[] = {vector[c].rao_q, vector[c].simpson, vector[c].combined,
                            vector[c].mean_disparity, static_cast<double>(vector[c].pair_count)};
        for (int f = 0; f < 5; ++f) {
          ASSERT_EQ(std::bit_cast<std::uint64_t>(a[f]), std::bit_cast<std::uint64_t>(b[f]))
              << "threads " << threads << " column " << c << " field " << f;
        }
      }
    }
  }
}

// Every field of a column's values as bytes (the struct's padding left out).
std::string field_bytes(const ColumnValues& v) {
  std::string bytes;
  auto add = [&](const auto& field) { bytes.append(reinterpret_cast<const char*>(&field), sizeof field); };
  const ColumnStatistics& s = v.stats;
  for (double x : {s.total, s.positive_share, s.entropy, s.sorted_sum, s.gini, s.corrected_gini, v.rao_q,
                   v.simpson, v.combined, v.mean_disparity, v.scaled_combined, v.rao_q_equivalent}) {
    add(x);
  }
  add(s.positive_count);
  add(v.pair_count);
  for (const Decimal& d : {v.rao_q_decimal, v.simpson_decimal, v.combined_decimal, v.mean_disparity_decimal,
                           v.rao_q_equivalent_decimal, v.scaled_combined_decimal}) {
    bytes += d.to_text();
    bytes.push_back(';');
  }
  return bytes;
}

// The phase split into consecutive ranges of columns, taken range after range
// until the first that stops, gives the whole phase's records and stop, in
// both modes: every range makes the opening checks and similarity stops.
TEST(ColumnDiversityTest, RangesInOrderGiveTheWholePhase) {
  std::mt19937_64 random(3);
  std::string dense;
  for (int r = 0; r < 40; ++r) {
    for (int c = 0; c < 9; ++c) {
      if (c != 0) dense.push_back(',');
      dense.append(std::to_string(std::uniform_real_distribution<double>(0, 10)(random)));
    }
    dense.push_back('\n');
  }
  const char* texts[] = {
      dense.c_str(),
      "1,2,0,4\n2,3,0,1\n",                      // a total not positive in the middle
      "1,0,2\n2,3,1\n",                          // one positive row
      "1,2,3\n1e100,0,0\n1e100,0,0\n",          // a similarity that overflows
      "1,2,3,1\n1e-100,0,0,1\n1e-100,0,0,1\n",  // a similarity that underflows
  };
  struct Phase {
    std::string records;  // the values' bytes, column after column
    std::string error;
  };
  for (const char* text : texts) {
    const std::size_t columns = *plain_columns(text);
    const DataMatrix m = load_data_matrix(text, columns, "in");
    for (bool fast : {false, true}) {
      SCOPED_TRACE(std::string(fast ? "fast: " : "exact: ") + text);
      auto run = [&](std::size_t begin, std::size_t end, Phase& out) {
        std::size_t expected = begin;
        const ColumnSink sink = [&](const ColumnValues& v, std::size_t c) {
          EXPECT_EQ(c, expected++);
          out.records.append(field_bytes(v));
        };
        try {
          if (fast) {
            analyze_column_range_fast(m, begin, end, sink);
          } else {
            analyze_column_range(m, columns, begin, end, sink);
          }
        } catch (const RunError& e) {
          out.error = e.what();
        }
      };
      Phase whole, split;
      run(0, columns, whole);
      const std::size_t cuts[] = {0, 1, 1, columns / 2 + 1, columns};  // one range empty
      for (std::size_t r = 0; r + 1 < std::size(cuts) && split.error.empty(); ++r) run(cuts[r], cuts[r + 1], split);
      EXPECT_EQ(split.error, whole.error);
      EXPECT_TRUE(split.records == whole.records);
    }
  }
}

TEST(ColumnDiversityTest, UnloadedMatrixIsASubscriptError) {
  try {
    analyze_columns(DataMatrix{}, 2, [](const ColumnValues&, std::size_t) {});
    ADD_FAILURE();
  } catch (const RunError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::SubscriptOutOfRange);
  }
  EXPECT_NO_THROW(analyze_columns(DataMatrix{}, 0, [](const ColumnValues&, std::size_t) {}));
}

}  // namespace
}  // namespace infodiv

namespace infodiv {
namespace {

// The written cosine is the one the phase uses, bit for bit: given back, it
// gives every column's values unchanged, on every kernel and thread count.
TEST(ColumnDiversityTest, GivenCosineGivesTheSameBits) {
  std::mt19937_64 random(29);
  for (int variant = 0; variant < 3; ++variant) {
    const int rows = 21 + variant, columns = 5;
    const std::string text = variant_table(random, rows, columns, variant);
    SCOPED_TRACE(variant);
    const DataMatrix matrix = load_data_matrix(text, columns, "t");
    for (const VectorPath path : {VectorPath::scalar, VectorPath::avx2}) {
      const VectorPathCap cap(path);
      const SimilarityMatrix cosine = cosine_similarities(matrix, columns);
      for (std::size_t r = 0; r < cosine.rows; ++r) {
        EXPECT_EQ(cosine.at(r, r), 1);
        for (std::size_t s = r + 1; s < cosine.rows; ++s) {
          double expected = 0;
          ASSERT_FALSE(row_similarity(gram_cell(matrix, r, s), gram_cell(matrix, r, r), gram_cell(matrix, s, s),
                                      expected));
          EXPECT_EQ(std::bit_cast<std::uint64_t>(cosine.at(r, s)), std::bit_cast<std::uint64_t>(expected));
          EXPECT_EQ(std::bit_cast<std::uint64_t>(cosine.at(s, r)), std::bit_cast<std::uint64_t>(expected));
        }
      }
      for (unsigned threads : {1u, 2u}) {
        std::string plain, given;
        analyze_columns(matrix, columns, [&](const ColumnValues& v, std::size_t) { plain += field_bytes(v); }, {},
                        threads);
        analyze_columns(matrix, columns, [&](const ColumnValues& v, std::size_t) { given += field_bytes(v); }, {},
                        threads, UndefinedMeasures::Stop, &cosine);
        EXPECT_EQ(plain, given) << "threads " << threads;
      }
    }
  }
}

// A given S weights each pair by 1 - S: three rows, column (1, 1, 2) has
// proportions (1/4, 1/4, 1/2) and every pair qualifies.
TEST(ColumnDiversityTest, GivenSimilarityWeightsPairsByOneMinusIt) {
  const DataMatrix matrix = load_data_matrix("1,0,0\n1,0,0\n2,0,0\n", 3, "t");
  const SimilarityMatrix s{3, {1, 0.5, 0, 0.5, 1, 0.75, 0, 0.75, 1}};
  std::vector<ColumnValues> out;
  analyze_columns(matrix, 1, [&](const ColumnValues& v, std::size_t) { out.push_back(v); }, {}, 1, UndefinedMeasures::Stop, &s);
  ASSERT_EQ(out.size(), 1u);
  // pairs (a, b), (a, c), (b, c): d = 0.5, 1, 0.25; p_r p_s = 1/16, 1/8, 1/8.
  EXPECT_EQ(out[0].mean_disparity, 1.75 / 3);
  EXPECT_EQ(out[0].rao_q, 2 * (0.5 / 16 + 1.0 / 8 + 0.25 / 8));
}

// A random symmetric S with diagonal 1 against the definitions, summed here in
// long double over ordered pairs: rao_q = Σ_{r≠s} p_r p_s (1 − S_rs), and
// mean_disparity the mean of 1 − S over the pairs of positive rows. Negative
// similarities and zero cells included, on both kernels and thread counts.
TEST(ColumnDiversityTest, RandomGivenSimilarityMatchesTheDefinitions) {
  std::mt19937_64 random(41);
  const std::size_t rows = 37, columns = 6;
  std::string text;
  std::vector<double> cells(rows * columns);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns; ++c) {
      const double v = random() % 4 == 0 ? 0 : static_cast<double>(random() % 1000) / 8;
      cells[r * columns + c] = v;
      if (c != 0) text.push_back(',');
      text.append(std::to_string(v));
    }
    text.push_back('\n');
  }
  SimilarityMatrix s = zero_similarity(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    s.values[r * rows + r] = 1;
    for (std::size_t q = r + 1; q < rows; ++q) {
      const double v = std::uniform_real_distribution<double>(-1, 1)(random);
      s.values[r * rows + q] = s.values[q * rows + r] = v;
    }
  }
  const DataMatrix matrix = load_data_matrix(text, columns, "t");
  for (const VectorPath path : {VectorPath::scalar, VectorPath::avx2}) {
    const VectorPathCap cap(path);
    for (unsigned threads : {1u, 2u}) {
      std::vector<ColumnValues> out(columns);
      analyze_columns(matrix, columns, [&](const ColumnValues& v, std::size_t c) { out[c] = v; }, {}, threads,
                      UndefinedMeasures::Stop, &s);
      for (std::size_t c = 0; c < columns; ++c) {
        SCOPED_TRACE(c);
        long double total = 0;
        for (std::size_t r = 0; r < rows; ++r) total += cells[r * columns + c];
        long double rao_q = 0, disparity = 0;
        std::size_t pairs = 0;
        for (std::size_t r = 0; r < rows; ++r) {
          for (std::size_t q = 0; q < rows; ++q) {
            const long double pr = cells[r * columns + c] / total, pq = cells[q * columns + c] / total;
            if (r == q) continue;
            rao_q += pr * pq * (1 - static_cast<long double>(s.at(r, q)));
            if (r < q && pr > 0 && pq > 0) {
              disparity += 1 - static_cast<long double>(s.at(r, q));
              ++pairs;
            }
          }
        }
        EXPECT_EQ(out[c].pair_count, static_cast<std::int64_t>(pairs));
        EXPECT_NEAR(out[c].rao_q, static_cast<double>(rao_q), 1e-13 * std::fabs(static_cast<double>(rao_q)));
        const double mean = static_cast<double>(disparity / static_cast<long double>(pairs));
        EXPECT_NEAR(out[c].mean_disparity, mean, 1e-13 * mean);
      }
    }
  }
}

}  // namespace
}  // namespace infodiv
