#include "core/random_draws.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

namespace infodiv {
namespace {

// Random123's own known-answer vectors (its kat_vectors file) for
// philox4x32 with 10 rounds: counter, key, block.
TEST(PhiloxTest, KnownAnswers) {
  struct Case {
    std::array<std::uint32_t, 4> counter;
    std::array<std::uint32_t, 2> key;
    std::array<std::uint32_t, 4> block;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {0, 0}, {0x6627e8d5, 0xe169c58d, 0xbc57ac4c, 0x9b00dbd8}},
      {{0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff},
       {0xffffffff, 0xffffffff},
       {0x408f276d, 0x41c83b0e, 0xa20bc7c6, 0x6d5451fd}},
      {{0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344},
       {0xa4093822, 0x299f31d0},
       {0xd16cfe09, 0x94fdcceb, 0x5001e420, 0x24126ea1}},
  };
  for (const Case& c : cases) EXPECT_EQ(philox4x32_10(c.counter, c.key), c.block);
}

// The key layout: the stream's words are the blocks of (block, stream,
// replicate, purpose) under (seed low, seed high), two words per block.
TEST(DrawStreamTest, WordsFollowTheKeyLayout) {
  const std::uint64_t seed = 0x0123456789abcdefULL;
  DrawStream stream(seed, 7, 11, DrawPurpose::Rows);
  for (std::uint32_t block = 0; block < 3; ++block) {
    const auto words = philox4x32_10({block, 11, 7, 1}, {0x89abcdef, 0x01234567});
    EXPECT_EQ(stream.next_word(), (std::uint64_t{words[1]} << 32) | words[0]);
    EXPECT_EQ(stream.next_word(), (std::uint64_t{words[3]} << 32) | words[2]);
  }
}

TEST(DrawStreamTest, UniformIsInTheHalfOpenUnitInterval) {
  DrawStream stream(1, 0, 0, DrawPurpose::Counts);
  for (int i = 0; i < 10000; ++i) {
    const double u = stream.uniform();
    ASSERT_GT(u, 0);
    ASSERT_LE(u, 1);
  }
}

TEST(LogFactorialTest, MatchesLgammaOnBothSidesOfTheTable) {
  for (double k : {0.0, 1.0, 2.0, 5.0, 9.0, 10.0, 11.0, 30.0, 1000.0, 16383.0, 16384.0, 123456789.0, 0x1p52}) {
    SCOPED_TRACE(k);
    const double expected = std::lgamma(k + 1);
    EXPECT_NEAR(log_factorial(k), expected, 4e-16 * std::max(1.0, expected));
  }
}

TEST(LogFactorialTest, TableHoldsTheComputedBits) {
  for (std::size_t k = 0; k < kLogFactorialTable + 2; ++k) {
    const auto x = static_cast<double>(k);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(log_factorial(x)), std::bit_cast<std::uint64_t>(log_factorial_computed(x)))
        << k;
  }
}

// The binomial's probabilities by the library's lgamma and exp (in the test
// only), and Pearson's statistic over bins of at least 5 expected draws.
double binomial_chi_square(const std::vector<std::uint64_t>& draws, std::uint64_t n, double p, int& bins) {
  const double count = static_cast<double>(draws.size());
  std::vector<double> observed(n + 1, 0);
  for (std::uint64_t x : draws) observed[x] += 1;
  const auto trials = static_cast<double>(n);
  double chi = 0, bin_expected = 0, bin_observed = 0;
  bins = 0;
  for (std::uint64_t x = 0; x <= n; ++x) {
    const auto k = static_cast<double>(x);
    const double log_pmf = std::lgamma(trials + 1) - std::lgamma(k + 1) - std::lgamma(trials - k + 1) +
                           k * std::log(p) + (trials - k) * std::log1p(-p);
    bin_expected += count * std::exp(log_pmf);
    bin_observed += observed[x];
    if (bin_expected >= 5 || x == n) {
      chi += (bin_observed - bin_expected) * (bin_observed - bin_expected) / std::max(bin_expected, 1e-300);
      ++bins;
      bin_expected = bin_observed = 0;
    }
  }
  return chi;
}

// Both methods, both sides of 1/2 and the switch between them; a fixed seed,
// so the outcome is fixed too. A fault in a method's constants or its
// acceptance step moves the statistic far beyond the bound (bins + 6 sqrt(2
// bins)), which a correct sampler exceeds with probability below 1e-6.
TEST(BinomialDrawTest, MatchesTheBinomialDistribution) {
  struct Case {
    std::uint64_t n;
    double p;
  };
  const Case cases[] = {{1, 0.3}, {20, 0.05}, {99, 0.1}, {100, 0.1}, {40, 0.7},
                        {1000, 0.5}, {5000, 0.013}, {3000, 0.99}, {200000, 0.2}};
  std::uint32_t replicate = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " p " << c.p);
    DrawStream stream(20261213, replicate++, 0, DrawPurpose::Counts);
    std::vector<std::uint64_t> draws(20000);
    for (auto& x : draws) {
      x = binomial_draw(stream, c.n, c.p);
      ASSERT_LE(x, c.n);
    }
    int bins = 0;
    const double chi = binomial_chi_square(draws, c.n, c.p, bins);
    EXPECT_LT(chi, bins + 6 * std::sqrt(2.0 * bins)) << bins << " bins";
  }
}

TEST(BinomialDrawTest, EdgesTakeNoDraw) {
  DrawStream stream(5, 0, 0, DrawPurpose::Counts);
  EXPECT_EQ(binomial_draw(stream, 0, 0.5), 0u);
  EXPECT_EQ(binomial_draw(stream, 10, 0), 0u);
  EXPECT_EQ(binomial_draw(stream, 10, 1), 10u);
  EXPECT_EQ(stream.next_word(), DrawStream(5, 0, 0, DrawPurpose::Counts).next_word());
}

// Every cell's mean is n times its weight's share; the draw keeps the total
// and leaves cells of weight 0 at 0.
TEST(MultinomialDrawTest, KeepsTheTotalAndMatchesTheMeans) {
  const std::vector<double> counts = {0, 220, 150, 0, 90, 30, 9, 1, 0};
  const double total = std::accumulate(counts.begin(), counts.end(), 0.0);
  std::vector<double> sum(counts.size(), 0), out(counts.size());
  const int draws = 4000;
  for (int b = 0; b < draws; ++b) {
    DrawStream stream(99, static_cast<std::uint32_t>(b), 3, DrawPurpose::Counts);
    multinomial_draw(stream, 500, counts.data(), counts.size(), out.data());
    ASSERT_EQ(std::accumulate(out.begin(), out.end(), 0.0), 500);
    for (std::size_t r = 0; r < counts.size(); ++r) {
      if (counts[r] == 0) {
        ASSERT_EQ(out[r], 0);
      }
      sum[r] += out[r];
    }
  }
  for (std::size_t r = 0; r < counts.size(); ++r) {
    SCOPED_TRACE(r);
    const double share = counts[r] / total;
    const double mean = 500 * share;
    // Six standard errors of the mean of `draws` draws.
    EXPECT_NEAR(sum[r] / draws, mean, 6 * std::sqrt(500 * share * (1 - share) / draws) + 1e-12);
  }
}

// The same key gives the same draws, and a different replicate or stream
// other draws.
TEST(MultinomialDrawTest, DrawsDependOnTheKeyAlone) {
  const std::vector<double> counts = {5, 17, 40, 3, 900};
  auto draw = [&](std::uint32_t replicate, std::uint32_t stream_index) {
    DrawStream stream(42, replicate, stream_index, DrawPurpose::Counts);
    std::vector<double> out(counts.size());
    multinomial_draw(stream, 965, counts.data(), counts.size(), out.data());
    return out;
  };
  EXPECT_EQ(draw(3, 1), draw(3, 1));
  EXPECT_NE(draw(3, 1), draw(4, 1));
  EXPECT_NE(draw(3, 1), draw(3, 2));
}

}  // namespace
}  // namespace infodiv

namespace infodiv {
namespace {

__extension__ using Unsigned128 = unsigned __int128;

// The high word of the 128-bit product, against the compiler's own 128-bit
// type, at the ends of both factors' ranges.
TEST(IndexDrawTest, IsTheHighWordOfTheProduct) {
  const std::uint64_t rows_cases[] = {1, 2, 3, 250, 0xffffffffu, 0x100000001u, 0xffffffffffffffffu};
  for (std::uint64_t rows : rows_cases) {
    DrawStream stream(3, 1, 4, DrawPurpose::Rows), copy(3, 1, 4, DrawPurpose::Rows);
    for (int i = 0; i < 200; ++i) {
      const std::uint64_t word = copy.next_word();
      const auto expected = static_cast<std::uint64_t>((static_cast<Unsigned128>(word) * rows) >> 64);
      ASSERT_EQ(index_draw(stream, rows), expected) << "rows " << rows << " word " << word;
    }
  }
}

}  // namespace
}  // namespace infodiv
