// --top and --min-abs-interaction as sinks: the strongest triples with ties
// to the earlier one, in walk order; the threshold in the order of the walk.
#include "engine/top_triples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "engine/analysis.h"
#include "engine/record_sink.h"
#include "input/plain_reader.h"
#include "tests/test_files.h"

namespace infodiv {
namespace {

// Triples (0, 0, k), k = 0, 1, ...: walk order is the order of the list.
std::vector<TripleValues> walk_of(const std::vector<double>& interactions) {
  std::vector<TripleValues> walk;
  for (std::size_t k = 0; k < interactions.size(); ++k) {
    TripleValues v;
    v.k = k;
    v.interaction = interactions[k];
    walk.push_back(v);
  }
  return walk;
}

std::vector<std::size_t> kept_positions(const std::vector<double>& interactions, std::size_t count) {
  TopTriples top(count);
  for (const TripleValues& v : walk_of(interactions)) top.offer(v);
  std::vector<std::size_t> kept;
  for (const TripleValues& v : top.in_walk_order()) kept.push_back(v.k);
  return kept;
}

TEST(TopTriplesTest, KeepsTheStrongestAndTheEarlierOfEqualStrength) {
  struct Case {
    std::vector<double> interactions;
    std::size_t count;
    std::vector<std::size_t> kept;  // positions in the walk
  };
  // interactions                      K   kept
  const Case cases[] = {
      {{1, -3, 3, 2, -3, 0.5}, 1, {1}},
      {{1, -3, 3, 2, -3, 0.5}, 2, {1, 2}},
      {{1, -3, 3, 2, -3, 0.5}, 3, {1, 2, 4}},
      {{1, -3, 3, 2, -3, 0.5}, 4, {1, 2, 3, 4}},
      {{1, -3, 3, 2, -3, 0.5}, 9, {0, 1, 2, 3, 4, 5}},
      {{0, -0.0, 0, 0}, 2, {0, 1}},
      {{-1e-300, 2e-300, -2e-300}, 1, {1}},
      {{5, 4, 3, 2, 1}, 3, {0, 1, 2}},
      {{1, 2, 3, 4, 5}, 3, {2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.interactions) + " K=" + std::to_string(c.count));
    EXPECT_EQ(kept_positions(c.interactions, c.count), c.kept);
  }
  EXPECT_THROW(TopTriples(0), std::invalid_argument);
}

// Against the obvious way with all triples in memory: a stable sort by
// strength, the first K, back in walk order.
TEST(TopTriplesTest, AgreesWithAStableSortOfTheWholeWalk) {
  const std::uint32_t seed = 20240611;
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> level(-12, 12);  // few values: many ties
  std::vector<double> interactions(2000);
  for (double& v : interactions) v = level(random) / 4.0;
  for (std::size_t count : {1u, 7u, 100u, 1999u, 2000u, 5000u}) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", K=" + std::to_string(count));
    std::vector<std::size_t> order(interactions.size());
    for (std::size_t p = 0; p < order.size(); ++p) order[p] = p;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return std::fabs(interactions[a]) > std::fabs(interactions[b]);
    });
    order.resize(std::min(count, order.size()));
    std::sort(order.begin(), order.end());
    EXPECT_EQ(kept_positions(interactions, count), order);
  }
}

// What a selection passes on: the walk's positions that reach the next sink
// while the walk lasts, and those that finish() hands over.
struct Passed {
  std::vector<std::size_t> while_walking, at_finish;
  friend bool operator==(const Passed&, const Passed&) = default;
  friend void PrintTo(const Passed& p, std::ostream* out) {
    *out << ::testing::PrintToString(p.while_walking) << " then " << ::testing::PrintToString(p.at_finish);
  }
};

Passed select(std::size_t top, std::optional<double> threshold, const std::vector<double>& interactions) {
  Passed passed;
  bool finishing = false;
  TripleSelection selection(top, threshold, {nullptr, [&](std::span<const TripleValues> records, std::string_view) {
                                               for (const TripleValues& v : records) {
                                                 (finishing ? passed.at_finish : passed.while_walking).push_back(v.k);
                                               }
                                             }});
  const std::vector<TripleValues> walk = walk_of(interactions);
  // Two blocks, as a walk hands them over.
  const std::span<const TripleValues> all(walk);
  selection.sink().accept(all.first(2), {});
  selection.sink().accept(all.subspan(2), {});
  finishing = true;
  selection.finish();
  return passed;
}

TEST(TripleSelectionTest, TopAndThresholdTogether) {
  struct Case {
    std::size_t top;
    std::optional<double> threshold;
    Passed passed;
  };
  const std::vector<double> interactions = {1, -3, 3, 2, -3, 0.5};
  // top  threshold     while walking          at finish
  const Case cases[] = {
      {0, std::nullopt, {{0, 1, 2, 3, 4, 5}, {}}},
      {0, 2, {{1, 2, 3, 4}, {}}},
      {0, 10, {{}, {}}},
      {2, std::nullopt, {{}, {1, 2}}},
      {4, std::nullopt, {{}, {1, 2, 3, 4}}},
      {4, 2.5, {{}, {1, 2, 4}}},
      {2, 10, {{}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("top " + std::to_string(c.top) + ", threshold " + ::testing::PrintToString(c.threshold));
    EXPECT_EQ(select(c.top, c.threshold, interactions), c.passed);
  }
}

// A shared walk selects each block on its own: finish() hands the kept
// triples over once and starts over.
TEST(TripleSelectionTest, FinishStartsOver) {
  std::vector<std::vector<std::size_t>> finished;
  TripleSelection selection(1, std::nullopt, {nullptr, [&](std::span<const TripleValues> records, std::string_view) {
                                                finished.emplace_back();
                                                for (const TripleValues& v : records) finished.back().push_back(v.k);
                                              }});
  const std::vector<TripleValues> walk = walk_of({1, -3, 3, 2});
  const std::span<const TripleValues> all(walk);
  selection.sink().accept(all.first(2), {});
  selection.finish();
  selection.finish();
  selection.sink().accept(all.subspan(2), {});
  selection.finish();
  EXPECT_EQ(finished, (std::vector<std::vector<std::size_t>>{{1}, {2}}));
}

DataMatrix example_matrix() {
  const std::string text = testing::slurp(INFODIV_EXAMPLES "/f3.txt").value();
  return load_data_matrix(text, *plain_columns(text), "f3.txt");
}

// The record lines of the example's walk, through the sink that `wrap` makes of the plain one.
std::string walk_lines(bool fast, const std::function<TripleSink(TripleSink)>& wrap) {
  std::string lines;
  const TripleSink to_lines{[](std::span<const TripleValues> records, std::string& text) {
                              for (const TripleValues& v : records) append_triple_record(text, v);
                            },
                            [&](std::span<const TripleValues>, std::string_view text) { lines += text; }};
  AnalysisOptions options;
  options.fast = fast;
  options.threads = 2;
  analyze_triple_phase(example_matrix(), options, wrap(to_lines));
  return lines;
}

TEST(TopTriplesTest, ThresholdKeepsTheWalksOrderOnTheWorkers) {
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast" : "exact");
    const std::string all = walk_lines(fast, [](TripleSink s) { return s; });
    std::string expected;
    std::size_t lines = 0;
    for (std::string_view line : testing::record_lines(all)) {
      const std::string interaction = testing::record_fields(line)[0][3];
      if (std::fabs(std::stod(interaction)) >= 1.5) {
        expected += std::string(line) + "\r\n";
        ++lines;
      }
    }
    ASSERT_GT(lines, 0u);
    ASSERT_LT(lines, 56u);
    EXPECT_EQ(walk_lines(fast, [](TripleSink s) { return keeping_at_least(1.5, std::move(s)); }), expected);
    EXPECT_EQ(walk_lines(fast, [](TripleSink s) { return keeping_at_least(0, std::move(s)); }), all);
  }
}

}  // namespace
}  // namespace infodiv
