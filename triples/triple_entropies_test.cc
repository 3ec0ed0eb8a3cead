/*
 * Tests of the exact triple walk, run on small text tables through run_walk in exact mode. They
 * check a worked example's seven entropies and interaction, the ascending order and count of
 * records, two closed-form identities, the error and records at the first failing visit, and that
 * every vector kernel the CPU runs gives the scalar kernel's bits for one, two and five threads.
 */
#include "triples/triple_entropies.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/vector_path.h"
#include "triples/triples_test_util.h"
#include "input/plain_reader.h"

namespace infodiv {
namespace {

// With no `error` pointer any stop fails the test; with one, the stop's text is handed back.
// Either way the records written before the stop are returned.
std::vector<TripleValues> walk(std::string_view text, std::string* error = nullptr, unsigned threads = 1) {
  std::size_t columns = *plain_columns(text);
  WalkOutcome o = run_walk(load_data_matrix(text, columns, "in"), WalkMode::Exact, threads);
  if (error != nullptr) {
    *error = o.error;
  } else {
    EXPECT_EQ(o.error, "");
  }
  return o.records;
}

TEST(TripleEntropiesTest, WorkedExample) {
  // Three columns give exactly one record, (0, 1, 2); column 1 has cells 2, 0, 2 of total 4, so
  // its proportions are 1/2, 0, 1/2.
  auto records = walk("1,2,5\n3,0,1\n4,2,2\n");
  ASSERT_EQ(records.size(), 1u);
  const TripleValues& v = records[0];
  EXPECT_EQ(v.i, 0u);
  EXPECT_EQ(v.j, 1u);
  EXPECT_EQ(v.k, 2u);
  // Nine-decimal values of the worked example.
  const double expected[7] = {1.405639062, 1, 1.298794941, 2.188721876, 2.352217001, 2.117492461, 2.803701696};
  const auto entropy = entropy_list(v.entropy);
  for (int e = 0; e < 7; ++e) EXPECT_NEAR(entropy[e], expected[e], 5e-10) << e;
  EXPECT_EQ(v.entropy.j, 1.0);  // the zero cell adds nothing; each half is exact
  // Traced from the list: 1.405639062 + 1 + 1.298794941 = 3.704434003, minus the pairs
  // 6.658431338, plus 2.803701696, gives -0.150295639.
  EXPECT_NEAR(v.interaction, -0.150295639, 5e-10);
  // Twelve characters cover the sign, "0." and nine decimals.
  EXPECT_EQ(v.interaction_decimal.to_text().substr(0, 12), "-0.150295639");
}

TEST(TripleEntropiesTest, RecordsComeInAscendingOrderPerColumnCount) {
  // columns   records
  const std::pair<int, std::size_t> cases[] = {{3, 1}, {4, 4}, {5, 10}, {10, 120}};
  for (auto [columns, count] : cases) {
    std::string line;
    for (int c = 0; c < columns; ++c) {
      if (c != 0) line.push_back(',');
      line.append(std::to_string(c + 1));
    }
    std::string text = line + "\n" + line + "\n";
    auto records = walk(text);
    ASSERT_EQ(records.size(), count) << columns;
    for (std::size_t r = 1; r < records.size(); ++r) {
      auto key = [](const TripleValues& v) { return std::tuple(v.i, v.j, v.k); };
      // A strict comparison also fails on a repeated triple.
      EXPECT_LT(key(records[r - 1]), key(records[r]));
    }
  }
}

TEST(TripleEntropiesTest, PoolingAColumnWithItselfAddsOneBit) {
  // Columns 0 and 1 are equal: pooled, each cell appears twice with proportion p / 2, so each row
  // adds -p log2(p / 2) = -p log2 p + p, and the extra p sum to 1.
  auto records = walk("1,1,2\n2,2,1\n5,5,3\n");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NEAR(records[0].entropy.ij, records[0].entropy.i + 1, 1e-12);
}

TEST(TripleEntropiesTest, NegativeCellsGiveProportionsAboveOne) {
  // Column 0 has total 2 and proportions 1.5 and -0.5; only 1.5 is above 0, giving -1.5 * log2
  // 1.5.
  auto records = walk("3,1,1\n-1,1,2\n");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NEAR(records[0].entropy.i, -0.877443751, 5e-10);
}

TEST(TripleEntropiesTest, StopsAtTheFirstFailingVisit) {
  struct Case {
    const char* text;
    std::size_t records;
    const char* error;
  };
  const Case cases[] = {
      // A trailing comma adds a zero column: (0, 0, 3) divides by its sum.
      {"1,2,3,\n4,5,6,\n", 0, "Division by zero at triple (0, 0, 3)"},
      // Columns 1 and 2 cancel: the pair total of the first written triple is 0.
      {"1,2,-2\n1,3,-3\n", 0, "Division by zero at triple (0, 1, 2)"},
      // Column 3 and 1 cancel: only visits pooling them fail, after (0, 1, 2).
      {"1,1,1,-1\n1,2,1,-2\n", 1, "Division by zero at triple (0, 1, 3)"},
      // A tiny total makes a proportion overflow.
      {"1,1e300,1\n1,-1e300,1\n1,1e-10,1\n", 0, "Overflow at triple (0, 0, 1)"},
      // Proportions that are finite but whose entropy terms overflow.
      {"1,1e307,1\n1,-1e307,1\n1,1,1\n", 0, "Overflow at triple (0, 0, 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    auto records = walk(c.text, &error);
    // The count is the records written before the stop.
    EXPECT_EQ(records.size(), c.records);
    EXPECT_EQ(error, c.error);
  }
}

// Every kernel version that this CPU runs against the scalar kernel, bit for
// bit: shapes whose groups of lanes are whole, partial, and filled across
// units and rows of units.
TEST(TripleEntropiesTest, SameBitsForEveryKernelAndThreadCount) {
  std::vector<VectorPath> paths;
  for (VectorPath path : {VectorPath::avx2, VectorPath::avx512}) {
    // Keeps the paths that do not come after the CPU's own vector_path in the enum's order.
    if (path <= vector_path()) paths.push_back(path);
  }
  // A fixed seed makes every run see the same tables.
  std::mt19937_64 random(7);
  struct Shape {
    int columns, rows;
  };
  for (Shape shape : {Shape{11, 37}, Shape{23, 9}}) {
    for (bool negative : {false, true}) {
      std::string text;
      for (int r = 0; r < shape.rows; ++r) {
        for (int c = 0; c < shape.columns; ++c) {
          double v = std::uniform_real_distribution<double>(negative ? -1 : 0, 10)(random);
          // About one cell in five is zero, so skipped proportions fall in every lane pattern.
          if (random() % 5 == 0) v = 0;
          if (c != 0) text.push_back(',');
          text.append(std::to_string(v));
        }
        text += "\n";
      }
      SCOPED_TRACE(std::to_string(shape.columns) + " columns, negative cells " + std::to_string(negative));
      std::string error_scalar, error_vector;
      const auto scalar = [&] {
        // The scalar walk, taken under a scalar cap, is the reference for every vector path and
        // thread count.
        const VectorPathCap cap(VectorPath::scalar);
        return walk(text, &error_scalar, 1);
      }();
      for (VectorPath path : paths) {
        const VectorPathCap cap(path);
        for (unsigned threads : {1u, 2u, 5u}) {
          auto vector = walk(text, &error_vector, threads);
          // The stop must match as well, not just the records before it.
          EXPECT_EQ(error_vector, error_scalar);
          ASSERT_EQ(vector.size(), scalar.size());
          for (std::size_t t = 0; t < scalar.size(); ++t) {
            const auto vector_entropy = entropy_list(vector[t].entropy), scalar_entropy = entropy_list(scalar[t].entropy);
            for (int e = 0; e < 7; ++e) {
              // Comparing bit patterns catches differences in the last bit and in the sign of
              // zero.
              ASSERT_EQ(std::bit_cast<std::uint64_t>(vector_entropy[e]), std::bit_cast<std::uint64_t>(scalar_entropy[e]))
                  << "path " << static_cast<int>(path) << " threads " << threads << " record " << t << " entropy " << e;
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace infodiv
