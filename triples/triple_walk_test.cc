#include "triples/triple_walk.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "triples/triples_test_util.h"
#include "triples/visit_rules.h"

namespace infodiv {
namespace {

std::string lines_of(const std::vector<TripleValues>& records) {
  std::string text;
  for (const TripleValues& v : records) append_test_line(text, v);
  return text;
}

// The records of `o` are those of `reference` bit for bit.
void expect_same_bits(const WalkOutcome& o, const WalkOutcome& reference) {
  ASSERT_EQ(o.records.size(), reference.records.size());
  for (std::size_t t = 0; t < o.records.size(); ++t) {
    const TripleValues &a = o.records[t], &b = reference.records[t];
    ASSERT_EQ(std::tie(a.i, a.j, a.k), std::tie(b.i, b.j, b.k)) << "record " << t;
    const auto ea = entropy_list(a.entropy), eb = entropy_list(b.entropy);
    for (int e = 0; e < 7; ++e) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(ea[e]), std::bit_cast<std::uint64_t>(eb[e]))
          << "record " << t << " entropy " << e;
    }
    ASSERT_EQ(a.interaction_decimal, b.interaction_decimal) << "record " << t;
  }
}

// Both walks stop at the same visit with the same error, after the same
// records, for one worker and for two.
TEST(TripleWalkTest, BothWalksStopAtTheSameTripleAfterTheSameRecords) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> columns;  // each a list of rows
    std::size_t records;                       // before the stop
    const char* error;                         // "" for a normal end
  };
  const Case cases[] = {
      // Totals 3, 1, 5, 7, -2: only (1, 1, 4) pools to (1 + 1) - 2 = 0, after the
      // records of i = 0.
      {"zero total in a visit that writes nothing",
       {{1, 2}, {1, 0}, {2, 3}, {3, 4}, {-1, -1}}, 6, "Division by zero at triple (1, 1, 4)"},
      // Totals 3, 5, 2, 11, -2: S_2 + S_4 = 0 first at the written (0, 2, 4).
      {"zero total in a written visit",
       {{1, 2}, {2, 3}, {1, 1}, {5, 6}, {-1, -1}}, 4, "Division by zero at triple (0, 2, 4)"},
      // S_2 + S_2 leaves the double range at (0, 2, 2), after (0, 1, 2) and (0, 1, 3).
      {"total overflow in a visit that writes nothing",
       {{1, 1}, {1, 2}, {5e307, 5e307}, {1, 3}}, 2, "Overflow at triple (0, 2, 2)"},
      // H_2 is about -1e32: the bound does not hold, so the unwritten (0, 0, 2)
      // is evaluated in full, and its interaction leaves the decimal range.
      {"interaction beyond the decimal in a visit that writes nothing",
       {{1, 2, 3}, {1, 2, 1}, {1e30, -1e30, 1}, {2, 1, 1}}, 0, "Overflow at triple (0, 0, 2)"},
      // Totals 3, 3, -8.5, 4, 9: no sum of up to three of them is 0.
      {"negative column", {{1, 2}, {2, 1}, {-3, -5.5}, {3, 1}, {4, 5}}, 10, ""},
  };
  struct Run {
    WalkMode mode;
    unsigned threads;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DataMatrix m = from_columns(c.columns);
    const WalkOutcome exact = run_walk(m, WalkMode::Exact, 1);
    EXPECT_EQ(exact.error, c.error);
    EXPECT_EQ(exact.records.size(), c.records);
    EXPECT_EQ(exact.text, lines_of(exact.records));
    for (Run run : {Run{WalkMode::Exact, 2}, Run{WalkMode::Fast, 1}, Run{WalkMode::Fast, 2}}) {
      SCOPED_TRACE(std::string(mode_name(run.mode)) + ", threads " + std::to_string(run.threads));
      const WalkOutcome o = run_walk(m, run.mode, run.threads);
      EXPECT_EQ(o.error, exact.error);
      ASSERT_EQ(o.records.size(), exact.records.size());
      for (std::size_t t = 0; t < o.records.size(); ++t) {
        const TripleValues &a = o.records[t], &b = exact.records[t];
        EXPECT_EQ(std::tie(a.i, a.j, a.k), std::tie(b.i, b.j, b.k)) << "record " << t;
      }
      EXPECT_EQ(o.text, lines_of(o.records));
      if (run.mode == WalkMode::Exact) expect_same_bits(o, exact);
    }
  }
}

// Many more batches than the window of batches in flight (30 columns make
// about 60 batches of whole groups of eight lanes): the records, the prepared
// text and the stop do not depend on the worker count.
TEST(TripleWalkTest, WorkersGiveTheSameRecordsTextAndStop) {
  std::mt19937_64 rng(11);
  auto random_columns = [&](bool negative) {
    std::vector<std::vector<double>> columns(30, std::vector<double>(25));
    for (auto& column : columns) {
      for (double& x : column) x = std::uniform_real_distribution<double>(negative ? -30 : 0, 100)(rng);
      if (negative) column[0] += 1e3;  // every total away from 0
    }
    return columns;
  };
  // Totals 3, 1, 3, ..., 3, -2: the first zero total is (1 + 1) - 2 at
  // (1, 1, 8), after the 28 records of i = 0.
  std::vector<std::vector<double>> stopping(9, std::vector<double>{1, 2});
  stopping[1] = {1, 0};
  stopping[8] = {-1, -1};
  struct Case {
    const char* name;
    DataMatrix matrix;
  };
  const Case cases[] = {
      {"dense", from_columns(random_columns(false))},
      {"negative cells", from_columns(random_columns(true))},
      {"zero total after records", from_columns(stopping)},
  };
  for (const Case& c : cases) {
    for (WalkMode mode : {WalkMode::Exact, WalkMode::Fast}) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode_name(mode));
      const WalkOutcome one = run_walk(c.matrix, mode, 1);
      EXPECT_EQ(one.text, lines_of(one.records));
      const WalkOutcome three = run_walk(c.matrix, mode, 3);
      EXPECT_EQ(three.error, one.error);
      EXPECT_EQ(three.text, one.text);
      expect_same_bits(three, one);
    }
  }
  const WalkOutcome stopped = run_walk(cases[2].matrix, WalkMode::Exact, 3);
  EXPECT_EQ(stopped.error, "Division by zero at triple (1, 1, 8)");
  EXPECT_EQ(stopped.records.size(), 28u);
}

// A walk split into blocks, the blocks dealt to three parts as processes
// share a walk: taken block after block in walk order, the parts hand their
// sinks the whole walk's records in the same pieces, and the first block that
// stops stops with the whole walk's error.
TEST(TripleWalkTest, PartsOfBlocksGiveTheWholeWalkInTheSamePieces) {
  std::mt19937_64 rng(5);
  std::vector<std::vector<double>> dense(30, std::vector<double>(25));
  for (auto& column : dense) {
    for (double& x : column) x = std::uniform_real_distribution<double>(0, 100)(rng);
  }
  // The first zero total is (1 + 1) - 2 at (1, 1, 8), after the records of i = 0.
  std::vector<std::vector<double>> stopping(9, std::vector<double>{1, 2});
  stopping[1] = {1, 0};
  stopping[8] = {-1, -1};
  struct Pieces {
    std::vector<std::string> pieces;
    std::string error;
  };
  auto collecting = [](std::vector<std::string>& pieces) {
    TripleSink sink;
    sink.prepare = [](std::span<const TripleValues> records, std::string& text) {
      for (const TripleValues& v : records) append_test_line(text, v);
    };
    sink.accept = [&pieces](std::span<const TripleValues>, std::string_view text) { pieces.emplace_back(text); };
    return sink;
  };
  constexpr std::size_t kParts = 3;
  for (const DataMatrix& m : {from_columns(dense), from_columns(stopping)}) {
    for (WalkMode mode : {WalkMode::Exact, WalkMode::Fast}) {
      for (unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(std::string(mode_name(mode)) + ", " + std::to_string(m.columns()) + " columns, threads " +
                     std::to_string(threads));
        const bool fast = mode == WalkMode::Fast;
        Pieces whole;
        try {
          (fast ? analyze_triples_fast : analyze_triples)(m, collecting(whole.pieces), RunControl{}, threads);
        } catch (const RunError& e) {
          whole.error = e.what();
        }
        const std::vector<UnitRange> blocks = walk_blocks(m, fast, 10);
        ASSERT_GE(blocks.size(), 4u);
        ASSERT_LE(blocks.size(), 10u);
        const VisitRules rules(m);
        EXPECT_EQ(blocks.front().first, 0u);
        EXPECT_EQ(blocks.back().end, rules.unit_count());
        // Block b of part b % kParts, as it ended: its pieces, or its stop.
        std::vector<Pieces> of_block(blocks.size());
        std::vector<bool> done(blocks.size(), false);
        for (std::size_t p = 0; p < kParts; ++p) {
          WalkPart part;
          for (std::size_t b = p; b < blocks.size(); b += kParts) part.ranges.push_back(blocks[b]);
          std::size_t current = 0;
          std::vector<std::string> pieces;
          part.range_done = [&](std::size_t range) {
            EXPECT_EQ(range, current);
            of_block[range * kParts + p].pieces = std::exchange(pieces, {});
            done[range * kParts + p] = true;
            ++current;
          };
          try {
            (fast ? analyze_triples_fast_part : analyze_triples_part)(m, part, collecting(pieces), RunControl{},
                                                                      threads);
          } catch (const RunError& e) {
            of_block[current * kParts + p] = {std::move(pieces), e.what()};
          }
        }
        Pieces merged;
        for (std::size_t b = 0; b < blocks.size() && merged.error.empty(); ++b) {
          EXPECT_EQ(blocks[b].first, b == 0 ? 0 : blocks[b - 1].end);
          ASSERT_TRUE(done[b] || !of_block[b].error.empty()) << "block " << b;
          merged.pieces.insert(merged.pieces.end(), of_block[b].pieces.begin(), of_block[b].pieces.end());
          merged.error = of_block[b].error;
        }
        EXPECT_EQ(merged.error, whole.error);
        EXPECT_EQ(merged.pieces, whole.pieces);
      }
    }
  }
}

// Memory that runs out for the pair tables, or a count beyond size_t, names
// the column count and what the tables need, never a bare "Out of memory".
TEST(TripleWalkTest, PairTablesTooLargeForMemoryNameTheColumnCount) {
  const auto error_of = [](std::size_t columns, std::size_t bytes_per_pair) -> std::string {
    try {
      allocate_pair_tables(columns, bytes_per_pair, [](std::size_t) { throw std::bad_alloc(); });
    } catch (const RunError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::TableTooWide);
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(error_of(20000, 9), "Table too wide at 20000 columns (the triple walk's pair tables need 3.6 GB)");
  EXPECT_EQ(error_of(20000, 8), "Table too wide at 20000 columns (the triple walk's pair tables need 3.2 GB)");
  EXPECT_EQ(error_of(SIZE_MAX / 4, 9), "Table too wide at " + std::to_string(SIZE_MAX / 4) +
                                           " columns (the triple walk's pair tables need 18 EB)");
  std::size_t allocated = 0;
  allocate_pair_tables(7, 9, [&](std::size_t cells) { allocated = cells; });
  EXPECT_EQ(allocated, 49u);
}

// Exact wherever the count fits 64 bits, although n (n - 1) (n - 2) does not
// beyond about 2.6 million columns; UINT64_MAX past that.
TEST(TripleWalkTest, TripleCountIsExactUpToSixtyFourBits) {
  struct Case {
    std::uint64_t columns, triples;
  };
  // columns          triples
  const Case cases[] = {
      {0, 0},
      {2, 0},
      {3, 1},
      {4, 4},
      {8, 56},
      {1u << 20, 192153034345676800u},
      {4801280, 18446738006366306560u},
      {4801281, UINT64_MAX},
      {UINT64_MAX, UINT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    EXPECT_EQ(triple_count(c.columns), c.triples);
  }
}

}  // namespace
}  // namespace infodiv
