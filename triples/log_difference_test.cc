// The kernels by difference (log_difference.h) against the plain scalar
// kernel, bit for bit, on matrices built to meet each step's edges, and the
// constants their proof rests on.
#include "triples/log_difference.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/natural_log.h"
#include "core/vector_path.h"
#include "triples/lane_entropies.h"
#include "triples/triple_entropies.h"
#include "triples/triples_test_util.h"

namespace infodiv {
namespace {

TEST(LogDifferenceTest, ReciprocalOfLn2IsCloseEnoughForOneCorrection) {
  const double c = ln2();
  ASSERT_EQ(kReciprocalOfLn2, 1.0 / c);
  // c = mc 2^-53 and y = my 2^-52 with 53-bit integers mc, my, so
  // 1 - c y = (2^105 - mc my) 2^-105, and |1 - c y| < 2^-54 means
  // |2^105 - mc my| < 2^51.
  __extension__ typedef unsigned __int128 uint128;
  const auto mc = static_cast<uint128>(std::ldexp(c, 53));
  const auto my = static_cast<uint128>(std::ldexp(kReciprocalOfLn2, 52));
  const uint128 product = mc * my, one = uint128{1} << 105;
  const uint128 distance = product > one ? product - one : one - product;
  EXPECT_LT(distance, uint128{1} << 51);
}

std::vector<double> totals_of(const DataMatrix& m) {
  std::vector<double> totals(m.columns(), 0.0);
  for (std::size_t c = 0; c < m.columns(); ++c) {
    for (std::size_t r = 0; r < m.rows(); ++r) totals[c] = totals[c] + m.at(c, r);
  }
  return totals;
}

// The vector paths that this CPU runs, each with its kernels by difference.
std::vector<VectorPath> vector_paths() {
  std::vector<VectorPath> paths;
  for (VectorPath path : {VectorPath::avx2, VectorPath::avx512}) {
    if (path <= vector_path()) paths.push_back(path);
  }
  return paths;
}

void expect_same_bits_as_scalar(const DataMatrix& m, unsigned threads = 1) {
  const WalkOutcome scalar = [&] {
    const VectorPathCap cap(VectorPath::scalar);
    return run_walk(m, WalkMode::Exact, threads);
  }();
  for (VectorPath path : vector_paths()) {
    const VectorPathCap cap(path);
    const WalkOutcome vector = run_walk(m, WalkMode::Exact, threads);
    ASSERT_EQ(vector.error, scalar.error);
    ASSERT_EQ(vector.records.size(), scalar.records.size());
    for (std::size_t t = 0; t < scalar.records.size(); ++t) {
      const auto got = entropy_list(vector.records[t].entropy), want = entropy_list(scalar.records[t].entropy);
      for (int e = 0; e < 7; ++e) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got[e]), std::bit_cast<std::uint64_t>(want[e]))
            << "path " << static_cast<int>(path) << " record " << t << " entropy " << e << ": " << std::hexfloat
            << got[e] << " against " << want[e];
      }
    }
  }
}

// Published hard cases of the logarithm (core/natural_log_hard_cases.txt):
// ln h lies so near a midpoint between doubles that the rounding test
// cannot decide it, and the lane takes the full logarithm.
constexpr double kHardHigh = 0x1.3421cef4202dcp-1;  // in [1/2, 1)
constexpr double kHardLow = 0x1.acb8cf13bc769p-2;   // in [1/4, 1/2)
constexpr double kHardLow2 = 0x1.f096363e317bap-2;

TEST(LogDifferenceTest, SameBitsAsTheScalarKernelAtTheEdges) {
  const double ones = 0x1.fffffffffffffp0;  // a significand of all ones
  struct Case {
    const char* name;
    std::vector<std::vector<double>> columns;
    bool by_difference;  // whether the guard lets the kernels by difference run
  };
  // name                                 columns                                              by difference
  const Case cases[] = {
      {"totals with all-ones significands",
       {{0x1p52, 0x1p52 - 1}, {0x1p51, 0x1p51 - 1, 0}, {ones * 0.75, ones * 0.25, 0}, {ones, 0, 0}},
       true},
      {"p exactly 1 and just below",
       {{5, 0, 0}, {1, 1e-15, 1e-15}, {0, 0, 3}, {1e10, 1, 0}},
       true},
      {"zeros and a negative zero",
       {{0, 0, 2}, {-0.0, 1, 0}, {0, 7, 0}, {1, 0, -0.0}},
       true},
      {"hard cases: the single, pair and triple terms take the full logarithm",
       {{kHardHigh, 1 - kHardHigh, 0}, {kHardLow, 0.5 - kHardLow, 0.5}, {4 * kHardLow2, 2 - 4 * kHardLow2, 0}},
       true},
      {"the smallest cell and the largest total the guard allows",
       {{0x1p-400, 1, 0}, {0x1p397, 0x1p397, 0}, {0x1p-400, 0x1p-400, 0x1p-399}},
       true},
      {"a total above the guard",
       {{0x1p-400, 1, 0}, {0x1p397, 0x1.0000000000002p397, 0}, {3, 4, 5}},
       false},
      {"a cell below the guard, a subnormal proportion",
       {{1e-300, 1, 0}, {1e20, 1e20, 0}, {5e-324, 2, 3}},
       false},
      {"huge cells", {{1e115, 3e115, 2e114}, {7e114, 1e115, 0}, {5e115, 1, 1e115}}, true},
      {"tiny cells", {{1e-115, 3e-115, 2e-114}, {7e-114, 1e-115, 0}, {5e-115, 1e-120, 1e-115}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case's columns, then again with neighbours that fill groups of
    // lanes across segments: 11 columns, cells 1..9.
    for (bool widened : {false, true}) {
      std::vector<std::vector<double>> columns = c.columns;
      if (widened) {
        for (int extra = 0; extra < 8; ++extra) {
          columns.push_back(std::vector<double>(columns[0].size()));
          for (std::size_t r = 0; r < columns.back().size(); ++r) {
            columns.back()[r] = static_cast<double>((extra * 7 + static_cast<int>(r) * 3) % 9 + 1);
          }
        }
      }
      const DataMatrix m = from_columns(columns);
      EXPECT_EQ(cells_allow_difference(m, totals_of(m)), c.by_difference);
      expect_same_bits_as_scalar(m, widened ? 2 : 1);
    }
  }
}

// Groups of every segment count, from one to a group's lanes, for pooled
// pairs and triples, plain and by difference, against the scalar kernels lane
// by lane: on 12 columns, where most groups' cells lie within a window (of 16
// columns for AVX-512, 4 for AVX2, which the kernels spread to the lanes by
// permutes), and on 40 columns taken far apart, where they do not (the
// kernels merge the segments' cells).
TEST(LogDifferenceTest, GroupsOfEverySegmentCount) {
  constexpr std::size_t kRows = 37;
  for (const bool far_apart : {false, true}) {
    const std::size_t width = far_apart ? 40 : 12;
    std::mt19937_64 random(20261213);
    std::vector<std::vector<double>> columns(width, std::vector<double>(kRows));
    for (auto& column : columns) {
      for (double& x : column) x = random() % 4 == 0 ? 0 : static_cast<double>(random() % 50 + 1);
      column[0] += 1;
    }
    const DataMatrix m = from_columns(columns);
    const std::vector<double> totals = totals_of(m);
    // The columns shared by a run's lanes: (a, b) for triples, a for pairs
    // (b = a), in order or alternately from the two halves of the columns.
    auto shared_columns = [&](std::size_t terms) {
      std::vector<std::pair<std::size_t, std::size_t>> shared;
      const std::size_t half = width / 2;
      for (std::size_t a = 0; a < (terms == 2 ? width - 1 : 3); ++a) {
        if (terms == 2) {
          const std::size_t from = far_apart ? a / 2 + (a % 2) * half : a;
          if (from + 1 < width) shared.emplace_back(from, from);
          continue;
        }
        for (std::size_t q = 0; q + a + 1 < width; ++q) {
          const std::size_t b = far_apart ? a + 1 + q / 2 + (q % 2) * half : a + 1 + q;
          if (b + 1 < width) shared.emplace_back(a, b);
        }
      }
      return shared;
    };
    for (VectorPath path : vector_paths()) {
      const std::size_t lanes = path == VectorPath::avx512 ? 8 : 4;
      for (bool by_difference : {false, true}) {
        const PaddedRows padded = padded_rows(m, by_difference, path);
        for (std::size_t terms : {std::size_t{2}, std::size_t{3}}) {
          SCOPED_TRACE(std::to_string(width) + " columns, " + std::to_string(lanes) + " lanes, " +
                       std::to_string(terms) + " terms" + (by_difference ? ", by difference" : ""));
          // First a group of one-lane runs, then runs of 2, 3, ... lanes, 1,
          // 2, ...: each run is a segment of its own.
          std::vector<LaneGroup> groups;
          LanePacker packer(groups, lanes, terms);
          std::vector<std::vector<std::size_t>> packed;
          std::size_t runs = 0;
          for (const auto& [a, b] : shared_columns(terms)) {
            const std::size_t run = runs < lanes ? 1 : (runs - lanes + 1) % lanes + 1;
            ++runs;
            for (std::size_t c = b + 1; c < std::min(width, b + 1 + run); ++c) {
              std::vector<std::size_t> lane =
                  terms == 2 ? std::vector<std::size_t>{a, c} : std::vector<std::size_t>{a, b, c};
              double total = 0;
              for (std::size_t column : lane) total = total + totals[column];
              packer.add(lane.data(), total);
              packed.push_back(lane);
            }
          }
          packer.finish();
          std::int32_t most_segments = 0;
          for (const LaneGroup& group : groups) most_segments = std::max(most_segments, group.segments);
          ASSERT_EQ(most_segments, static_cast<std::int32_t>(lanes));
          std::vector<double> h(groups.size() * lanes);
          lane_entropies(path, terms, padded, kRows, groups.data(), groups.size(), h.data());
          for (std::size_t q = 0; q < packed.size(); ++q) {
            const double total = groups[q / lanes].total[q % lanes];
            bool overflow = false;
            const double expected =
                terms == 2 ? pair_entropy(m.column(packed[q][0]), m.column(packed[q][1]), kRows, total, overflow)
                           : triple_entropy(m.column(packed[q][0]), m.column(packed[q][1]), m.column(packed[q][2]),
                                            kRows, total, overflow);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(h[q]), std::bit_cast<std::uint64_t>(expected)) << "lane " << q;
          }
        }
      }
    }
  }
}

// Over 10^9 triple terms per vector path (ctest -L slow): each kind of data
// in a 40 x 8,000 matrix, C(40, 3) 3 8,000 = 2.4 10^8 triple terms each,
// plus the pair and single tables, with zero differences allowed.
TEST(LogDifferenceSlowTest, BillionTermsOfRandomAndCountData) {
  constexpr std::size_t kColumns = 40, kRows = 8000;
  const char* kinds[] = {"counts 0..100, 30 % zeros", "counts 0..3", "log-uniform reals over 2^+-20, 30 % zeros",
                         "one dominant cell per column", "near powers of two"};
  for (std::size_t kind = 0; kind < std::size(kinds); ++kind) {
    const std::uint64_t seed = 20261213 + kind;
    SCOPED_TRACE(std::string(kinds[kind]) + ", seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<std::vector<double>> columns(kColumns, std::vector<double>(kRows));
    for (std::size_t c = 0; c < kColumns; ++c) {
      for (std::size_t r = 0; r < kRows; ++r) {
        double& x = columns[c][r];
        switch (kind) {
          case 0: x = unit(random) < 0.3 ? 0 : static_cast<double>(random() % 100 + 1); break;
          case 1: x = static_cast<double>(random() % 4); break;
          case 2: x = unit(random) < 0.3 ? 0 : std::exp2(40 * unit(random) - 20); break;
          case 3: x = r == c ? 1e12 : static_cast<double>(random() % 3); break;
          default: {
            const double near[] = {1.0, 0x1.fffffffffffffp0, 0x1.0000000000001p0, 0x1.fffffffffffffp-1};
            x = std::ldexp(near[random() % 4], static_cast<int>(random() % 61) - 30);
          }
        }
      }
      columns[c][0] += 1;  // no column sums to zero
    }
    const DataMatrix m = from_columns(columns);
    ASSERT_TRUE(cells_allow_difference(m, totals_of(m)));
    expect_same_bits_as_scalar(m, 2);
  }
}

}  // namespace
}  // namespace infodiv
