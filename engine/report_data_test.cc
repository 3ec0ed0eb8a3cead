/*
 * Checks the report aggregates against separate reference computations. Histogram bins are checked
 * against floor division at the chosen width, and the extreme-triple lists against a stable sort
 * of the whole walk. Pair summaries and Lorenz curves are checked against hand-worked values and a
 * comparison sort. The reporting sinks are checked against a second, recorded run of the triple
 * phase. Each randomized test loops over fixed seeds and names the seed with SCOPED_TRACE, so a
 * failure repeats exactly.
 */
#include "engine/report_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "engine/analysis.h"

namespace infodiv {
namespace {

// Only the three column indices and the interaction are set; tests that need the pair entropies
// assign them after the call.
TripleValues triple(std::size_t i, std::size_t j, std::size_t k, double interaction) {
  TripleValues v;
  v.i = i;
  v.j = j;
  v.k = k;
  v.interaction = interaction;
  return v;
}

// Bin b of width w holds [b·w, (b+1)·w).
std::int64_t bin_of(double value, double width) { return static_cast<std::int64_t>(std::floor(value / width)); }

TEST(HistogramTest, HandCountedBins) {
  // 0.5 then -0.25 need width 2^-7 (bins 64 and -32); 3 then needs 2^-5,
  // the finest width at which bins -8 to 96 span fewer than 128 bins.
  Histogram h;
  for (double v : {0.5, -0.25, 3.0, 0.5}) h.add(v);
  EXPECT_EQ(h.total(), 4u);
  EXPECT_EQ(h.bin_width(), 0x1p-5);
  EXPECT_EQ(h.first_bin(), -8);
  const auto counts = h.counts();
  // Bins -8 through 96 inclusive give 96 - (-8) + 1 = 105 counts, and bin b sits at index b -
  // first_bin(); for example 0.5 / 2^-5 = bin 16, which sits at index 24.
  ASSERT_EQ(counts.size(), 105u);
  EXPECT_EQ(counts[0], 1u);        // -0.25
  EXPECT_EQ(counts[16 + 8], 2u);   // 0.5 twice
  EXPECT_EQ(counts[96 + 8], 1u);   // 3
  std::uint64_t sum = 0;
  for (auto c : counts) sum += c;
  EXPECT_EQ(sum, 4u);

  // Bin indices stay below 2^62: 1.5 takes bins of 2^-61 at the finest.
  Histogram one;
  // The limit 2^(e+62) first exceeds 1.5 at e = -61, so 1.5 lands in bin 1.5 · 2^61 = 3 · 2^60,
  // the first_bin checked below.
  one.add(1.5);
  EXPECT_EQ(one.bin_width(), 0x1p-61);
  EXPECT_EQ(one.first_bin(), std::int64_t{3} << 60);
  EXPECT_EQ(one.counts().size(), 1u);
  EXPECT_TRUE(Histogram().counts().empty());
}

// Whatever the order and range of the values: exact counts per bin, the
// finest width at which they span at most kMaxBins bins, and the same
// histogram for every order of arrival.
TEST(HistogramTest, ExactCountsAtTheFinestWidthThatFits) {
  // Each seed picks a power-of-two scale and, on two seeds in three, a shift of up to 199 scales.
  // Every fifth seed rounds the values to whole numbers, so it yields many equal values. At a
  // scale of a quarter or less, all of those rounded values are zeros of either sign.
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    // The exponent runs from -30 to 9, so the values range from far below one to hundreds.
    const double scale = std::ldexp(1.0, static_cast<int>(random() % 40) - 30);
    const double shift = (seed % 3 == 0) ? 0.0 : scale * static_cast<double>(random() % 200);
    std::uniform_real_distribution<double> spread(-scale, scale);
    std::vector<double> values(1 + random() % 500);
    for (double& v : values) v = seed % 5 == 0 ? std::round(spread(random)) : spread(random) + shift;

    Histogram h;
    for (double v : values) h.add(v);
    const double w = h.bin_width();
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    // The first and last bins differ by less than kMaxBins steps, so at most kMaxBins bins are
    // used.
    const std::int64_t span = bin_of(*high, w) - bin_of(*low, w);
    EXPECT_LT(span, static_cast<std::int64_t>(Histogram::kMaxBins));
    // Minimality: at half the width, the same values would span at least kMaxBins steps and thus
    // exceed kMaxBins bins. This check is skipped when the width is already the finest.
    if (w > std::ldexp(1.0, Histogram::kFinestExponent)) {
      EXPECT_GE(bin_of(*high, w / 2) - bin_of(*low, w / 2), static_cast<std::int64_t>(Histogram::kMaxBins));
    }
    std::map<std::int64_t, std::uint64_t> expected;
    for (double v : values) ++expected[bin_of(v, w)];
    // The counts run from the minimum's bin to the maximum's bin inclusive, so bins in between
    // that hold no value must read 0.
    ASSERT_EQ(h.first_bin(), bin_of(*low, w));
    ASSERT_EQ(h.counts().size(), static_cast<std::size_t>(span + 1));
    for (std::size_t b = 0; b < h.counts().size(); ++b) {
      const auto found = expected.find(h.first_bin() + static_cast<std::int64_t>(b));
      EXPECT_EQ(h.counts()[b], found == expected.end() ? 0u : found->second) << "bin " << b;
    }

    // Widening sums pairs of counts exactly, so a reshuffled feed of the same values must give the
    // same width, the same first bin and the same counts.
    std::shuffle(values.begin(), values.end(), random);
    Histogram shuffled;
    for (double v : values) shuffled.add(v);
    EXPECT_EQ(shuffled.bin_width(), w);
    EXPECT_EQ(shuffled.first_bin(), h.first_bin());
    EXPECT_TRUE(std::ranges::equal(shuffled.counts(), h.counts()));
  }
}

// The two triples at 2.0 tie. A list of two keeps both, the earlier in the walk first. A list of
// one keeps only the earlier.
TEST(ExtremeTriplesTest, KeepsTheExtremesWithTheEarlierOfEqualValues) {
  // walk order   interaction
  const std::vector<TripleValues> walk = {triple(0, 1, 2, 1.0), triple(0, 1, 3, 2.0), triple(0, 2, 3, 2.0),
                                          triple(1, 2, 3, -1.0)};
  TopTriples highest(2, TripleRank::Highest);
  TopTriples lowest(2, TripleRank::Lowest);
  TopTriples first_of_equals(1, TripleRank::Highest);
  for (const TripleValues& v : walk) {
    highest.offer(v);
    lowest.offer(v);
    first_of_equals.offer(v);
  }
  // Interactions are compared along with the indices, so a list that swapped two tied triples
  // would still fail.
  const auto key = [](const TripleValues& t) { return std::make_tuple(t.i, t.j, t.k, t.interaction); };
  const auto keys = [&](const std::vector<TripleValues>& list) {
    std::vector<std::tuple<std::size_t, std::size_t, std::size_t, double>> out;
    for (const auto& t : list) out.push_back(key(t));
    return out;
  };
  using Key = std::tuple<std::size_t, std::size_t, std::size_t, double>;
  EXPECT_EQ(keys(highest.ranked()), (std::vector<Key>{{0, 1, 3, 2.0}, {0, 2, 3, 2.0}}));
  EXPECT_EQ(keys(lowest.ranked()), (std::vector<Key>{{1, 2, 3, -1.0}, {0, 1, 2, 1.0}}));
  EXPECT_EQ(keys(first_of_equals.ranked()), (std::vector<Key>{{0, 1, 3, 2.0}}));
  // A list of capacity zero is refused at construction.
  EXPECT_THROW(TopTriples(0, TripleRank::Lowest), std::invalid_argument);
}

// Against sorting the whole walk (stable, so the earlier of equal values
// first), on values with many ties.
TEST(ExtremeTriplesTest, MatchesAStableSortOfTheWholeWalk) {
  // Twelve columns give 220 triples spread over only nine interaction values, about 24 per value.
  // The cut at kExtremeTriples therefore usually falls inside a run of equal values, which tests
  // the tie rule.
  std::mt19937 random(7);
  std::vector<TripleValues> walk;
  const std::size_t n = 12;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      for (std::size_t k = j + 1; k < n; ++k) walk.push_back(triple(i, j, k, static_cast<int>(random() % 9) - 4.0));
    }
  }
  for (const auto direction : {TripleRank::Highest, TripleRank::Lowest}) {
    const bool highest = direction == TripleRank::Highest;
    SCOPED_TRACE(highest ? "highest" : "lowest");
    TopTriples kept(kExtremeTriples, direction);
    for (const TripleValues& v : walk) kept.offer(v);
    std::vector<TripleValues> sorted = walk;
    // A stable sort keeps walk order among equal interactions, which is the order TopTriples must
    // reproduce.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const TripleValues& a, const TripleValues& b) {
      return highest ? a.interaction > b.interaction : a.interaction < b.interaction;
    });
    const std::vector<TripleValues> ranked = kept.ranked();
    ASSERT_EQ(ranked.size(), kExtremeTriples);
    for (std::size_t r = 0; r < ranked.size(); ++r) {
      // Only the indices are compared, since a wrong choice among ties would show up there while
      // the interactions still agreed.
      EXPECT_EQ(std::tie(ranked[r].i, ranked[r].j, ranked[r].k), std::tie(sorted[r].i, sorted[r].j, sorted[r].k))
          << "rank " << r;
    }
  }
}

// Five columns give 4 + 3 + 2 + 1 = 10 pairs, so index(i, j) must count 0 to 9 in row order.
TEST(PairSummariesTest, IndexesTheUpperTriangleRowAfterRow) {
  const PairSummaries pairs(5);
  std::size_t expected = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    for (std::size_t j = i + 1; j < 5; ++j) EXPECT_EQ(pairs.index(i, j), expected++) << i << "," << j;
  }
  EXPECT_EQ(pairs.entropy().size(), 10u);
  // A third column equal to columns(), here 5, marks a pair that no triple has held.
  EXPECT_EQ(pairs.third()[0], 5u);  // no triple yet
}

// Where two triples share a pair, they carry the same pair entropy: 1.25 for (0,1), 1.5 for (0,2)
// and 2.5 for (0,3). The expected table below can therefore take either triple's value.
TEST(PairSummariesTest, KeepsTheLargestMagnitudeAndItsThirdColumn) {
  PairSummaries pairs(4);
  TripleValues a = triple(0, 1, 2, 0.5);
  a.entropy.ij = 1.25;
  a.entropy.ik = 1.5;
  a.entropy.jk = 1.75;
  TripleValues b = triple(0, 1, 3, -0.75);  // stronger for (0,1), by magnitude
  b.entropy.ij = 1.25;
  b.entropy.ik = 2.5;
  b.entropy.jk = 2.75;
  TripleValues c = triple(0, 2, 3, 0.75);  // stronger for (0,2); as strong as b for (0,3): b stays
  c.entropy.ij = 1.5;
  c.entropy.ik = 2.5;
  c.entropy.jk = 3.25;
  for (const TripleValues& v : {a, b, c}) pairs.offer(v);
  // pair    entropy  strongest  third
  const std::vector<std::tuple<std::size_t, std::size_t, double, double, std::uint32_t>> expected = {
      {0, 1, 1.25, -0.75, 3}, {0, 2, 1.5, 0.75, 3},  {0, 3, 2.5, -0.75, 1},
      {1, 2, 1.75, 0.5, 0},   {1, 3, 2.75, -0.75, 0}, {2, 3, 3.25, 0.75, 0}};
  for (const auto& [i, j, entropy, strongest, third] : expected) {
    SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
    // Trace for (0,3): b offers -0.75 with third column 1, and c later offers 0.75. The magnitudes
    // are equal, so the earlier value, b's, is kept.
    const std::size_t p = pairs.index(i, j);
    EXPECT_EQ(pairs.entropy()[p], entropy);
    EXPECT_EQ(pairs.strongest()[p], strongest);
    EXPECT_EQ(pairs.third()[p], third);
  }
}

TEST(LorenzCurveTest, HandComputedPoints) {
  struct Case {
    std::vector<double> cells;
    std::size_t points;
    std::vector<double> curve;
  };
  // cells (any order)  points  curve: share of the sum held by the smallest cells
  const std::vector<Case> cases = {
      {{3, 0, 1}, 4, {0, 0, 0.25, 1}},        // vertices at 0, 1/3, 2/3, 1
      {{3, 0, 1}, 3, {0, 0.125, 1}},          // halfway along the second cell (1 of 4)
      {{-1, 3, 2}, 4, {0, -0.25, 0.25, 1}},   // a negative cell dips below 0
      {{2, 2, 2, 2}, 5, {0, 0.25, 0.5, 0.75, 1}},
      {{5}, 3, {0, 0.5, 1}},
  };
  // {-1, 3, 2} sorts to -1, 2, 3 with sum 4, giving -1/4 after one cell and 1/4 after two. {5} at
  // three points is halfway through its one cell, which holds half the sum.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.cells) + " at " + std::to_string(c.points) + " points");
    // Exact equality holds because every expected share here is a sum of powers of two.
    EXPECT_EQ(lorenz_curve(c.cells.data(), c.cells.size(), c.points), c.curve);
  }
}

// Against a comparison sort, on cells of either sign over many magnitudes,
// zeros of both signs, subnormals and runs of equal whole numbers: the same
// bits, as the sums take the cells in the same order.
TEST(LorenzCurveTest, MatchesTheCurveOfAComparisonSort) {
  // Cells mix small whole numbers with many repeats and scaled half-integers over eighty binary
  // magnitudes. They also include negative multiples of powers of two, negative zero or a
  // subnormal, and a repeated large constant.
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    std::vector<double> cells(1 + random() % 3000);
    for (double& x : cells) {
      switch (random() % 5) {
        case 0: x = static_cast<double>(random() % 50); break;
        case 1: x = std::ldexp(static_cast<double>(random() % 1000) + 0.5, static_cast<int>(random() % 80) - 40); break;
        case 2: x = -std::ldexp(1.0 + static_cast<double>(random() % 7), static_cast<int>(random() % 20)); break;
        case 3: x = random() % 2 == 0 ? -0.0 : 0x1p-1070; break;
        default: x = 1e6;
      }
    }
    std::vector<double> sorted = cells;
    std::sort(sorted.begin(), sorted.end());
    // The reference adds the sorted cells in ascending order, as lorenz_curve is specified to, so
    // equal bits are expected rather than closeness.
    std::vector<double> cumulative(sorted.size() + 1, 0.0);
    for (std::size_t k = 0; k < sorted.size(); ++k) cumulative[k + 1] = cumulative[k] + sorted[k];
    const std::vector<double> curve = lorenz_curve(cells.data(), cells.size(), kLorenzPoints);
    for (std::size_t q = 0; q < kLorenzPoints; ++q) {
      // The population share q / 100 covers q · rows / 100 cells: k whole cells plus a fraction
      // remainder / 100 of cell k. For example, rows = 3 and q = 50 gives k = 1 and remainder 50,
      // so half of the second smallest cell is counted.
      const std::size_t k = q * cells.size() / (kLorenzPoints - 1);
      const std::size_t remainder = q * cells.size() % (kLorenzPoints - 1);
      double held = cumulative[k];
      if (remainder != 0) held += static_cast<double>(remainder) / static_cast<double>(kLorenzPoints - 1) * sorted[k];
      EXPECT_EQ(std::bit_cast<std::uint64_t>(curve[q]), std::bit_cast<std::uint64_t>(held / cumulative.back()))
          << "point " << q;
    }
  }
}

// The sinks hand the report every record that the walk makes, also where
// the next sink keeps none, and the aggregates agree with the records.
TEST(ReportAggregatesTest, SeesEveryRecordOfARun) {
  // Seven columns of nine rows with whole values 1 to 6, so entropies are nonzero and many
  // interactions tie.
  const std::size_t n = 7, rows = 9;
  std::vector<double> cells(n * rows);
  std::mt19937 random(11);
  for (double& x : cells) x = static_cast<double>(1 + random() % 6);
  Table table{DataMatrix(n, rows, cells), {}, {}};
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast" : "exact");
    ReportAggregates report(n);
    std::vector<TripleValues> records;
    // This sink discards everything, so whatever the aggregates hold must have come through the
    // reporting wrappers.
    TripleSink keep_nothing;
    keep_nothing.accept = [](std::span<const TripleValues>, std::string_view) {};
    TripleSink recording;
    recording.accept = [&](std::span<const TripleValues> r, std::string_view) {
      records.insert(records.end(), r.begin(), r.end());
    };
    const ColumnSink no_columns = [](const ColumnValues&, std::size_t) {};
    AnalysisOptions options;
    options.fast = fast;
    analyze(table, options,
            {reporting_triples(report, keep_nothing), reporting_columns(report, table.matrix, no_columns)});
    // A second run of the triple phase alone collects every record, as reference for the
    // aggregates gathered in the first run.
    analyze_triple_phase(table.matrix, options, recording);
    ASSERT_EQ(report.columns.size(), n);
    for (std::size_t c = 0; c < n; ++c) {
      const std::vector<double> curve = lorenz_curve(table.matrix.column(c), rows, kLorenzPoints);
      // Column c's curve occupies the kLorenzPoints entries starting at c · kLorenzPoints of the
      // flat lorenz vector.
      EXPECT_TRUE(std::equal(curve.begin(), curve.end(), report.lorenz.begin() + static_cast<std::ptrdiff_t>(c * kLorenzPoints)));
    }
    ASSERT_EQ(report.triples, records.size());
    EXPECT_EQ(report.histogram.total(), records.size());
    for (const TripleValues& v : records) {
      for (const auto& [i, j, entropy] : {std::tuple{v.i, v.j, v.entropy.ij}, std::tuple{v.i, v.k, v.entropy.ik},
                                          std::tuple{v.j, v.k, v.entropy.jk}}) {
        const std::size_t p = report.pairs.index(i, j);
        // Every triple holding a pair must carry the same pooled pair entropy, bit for bit, as the
        // one stored.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(report.pairs.entropy()[p]), std::bit_cast<std::uint64_t>(entropy));
        // The stored strongest value is the largest magnitude over all triples holding the pair,
        // so it bounds each triple's magnitude.
        EXPECT_GE(std::fabs(report.pairs.strongest()[p]), std::fabs(v.interaction));
      }
    }
    const double top = std::max_element(records.begin(), records.end(), [](const auto& a, const auto& b) {
                         return a.interaction < b.interaction;
                       })->interaction;
    EXPECT_EQ(report.highest.ranked().front().interaction, top);
  }
}

}  // namespace
}  // namespace infodiv
