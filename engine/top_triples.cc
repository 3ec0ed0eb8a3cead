/*
 * Keeps a bounded selection of triples and wraps selections as sinks. TopTriples holds at most
 * count triples in a heap ordered by ranks_before, with the last-ranked on top, so a newcomer need
 * only beat that one. key turns the rank kind into a larger-is-better number, and ties go to the
 * earlier (i, j, k). keeping_at_least filters each block by |interaction| before it reaches the
 * next sink. TripleSelection puts that filter in front of a TopTriples or of the next sink, and
 * its finish hands the kept triples over as one block.
 */
#include "engine/top_triples.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

namespace infodiv {
namespace {

bool earlier_in_walk(const TripleValues& a, const TripleValues& b) {
  return std::tie(a.i, a.j, a.k) < std::tie(b.i, b.j, b.k);
}

}  // namespace

TopTriples::TopTriples(std::size_t count, TripleRank rank) : count_(count), rank_(rank) {
  if (count == 0) throw std::invalid_argument("TopTriples keeps at least one triple");
  heap_.reserve(count);
}

double TopTriples::key(const TripleValues& values) const noexcept {
  switch (rank_) {
    case TripleRank::Strongest: return std::fabs(values.interaction);
    case TripleRank::Highest: return values.interaction;
    case TripleRank::Lowest: return -values.interaction;
  }
  // Reached only for a value outside the three enumerators.
  return 0;
}

bool TopTriples::ranks_before(const TripleValues& a, const TripleValues& b) const noexcept {
  const double ka = key(a), kb = key(b);
  // The larger key ranks first; under Lowest, for example, -3 gets key 3 and ranks before -1,
  // which gets key 1.
  if (ka != kb) return ka > kb;
  return earlier_in_walk(a, b);
}

void TopTriples::offer(const TripleValues& values) {
  // Ordered by ranks_before, a heap holds the last-ranked kept triple on top.
  const auto heap_order = [this](const TripleValues& x, const TripleValues& y) { return ranks_before(x, y); };
  // Until count triples are kept, every offer is kept.
  if (heap_.size() < count_) {
    heap_.push_back(values);
    std::push_heap(heap_.begin(), heap_.end(), heap_order);
    return;
  }
  // Offered in walk order, a newcomer of equal rank is the later one.
  if (!(key(values) > key(heap_.front()))) return;
  // pop_heap moves the last-ranked triple to the back; the newcomer overwrites it, and push_heap
  // restores the heap.
  std::pop_heap(heap_.begin(), heap_.end(), heap_order);
  heap_.back() = values;
  std::push_heap(heap_.begin(), heap_.end(), heap_order);
}

std::vector<TripleValues> TopTriples::in_walk_order() const {
  std::vector<TripleValues> kept = heap_;
  std::sort(kept.begin(), kept.end(), earlier_in_walk);
  return kept;
}

std::vector<TripleValues> TopTriples::ranked() const {
  std::vector<TripleValues> kept = heap_;
  std::sort(kept.begin(), kept.end(),
            [this](const TripleValues& x, const TripleValues& y) { return ranks_before(x, y); });
  return kept;
}

std::vector<TripleValues> TopTriples::take_in_walk_order() {
  std::vector<TripleValues> kept;
  // swap leaves heap_ empty, so later offers start a fresh selection.
  kept.swap(heap_);
  std::sort(kept.begin(), kept.end(), earlier_in_walk);
  return kept;
}

TripleSink offering_to(TopTriples& top) {
  return {nullptr, [&top](std::span<const TripleValues> records, std::string_view) {
            for (const TripleValues& v : records) top.offer(v);
          }};
}

TripleSink keeping_at_least(double threshold, TripleSink next) {
  auto kept = [threshold](std::span<const TripleValues> records) {
    std::vector<TripleValues> out;
    for (const TripleValues& v : records) {
      // fabs lets both -3 and 3 pass a threshold of 2.5; a NaN interaction never passes.
      if (std::fabs(v.interaction) >= threshold) out.push_back(v);
    }
    return out;
  };
  TripleSink sink;
  // When next prepares, the filter runs in prepare as well, so the text is built from the same
  // passed records that accept hands on.
  if (next.prepare) {
    sink.prepare = [kept, prepare = next.prepare](std::span<const TripleValues> records, std::string& text) {
      const std::vector<TripleValues> passed = kept(records);
      // A block with nothing passed is not handed on.
      if (!passed.empty()) prepare(passed, text);
    };
  }
  sink.accept = [kept, accept = std::move(next.accept)](std::span<const TripleValues> records,
                                                        std::string_view text) {
    const std::vector<TripleValues> passed = kept(records);
    if (!passed.empty()) accept(passed, text);
  };
  return sink;
}

TripleSelection::TripleSelection(std::size_t top, std::optional<double> min_abs_interaction, TripleSink next)
    : next_(std::move(next)) {
  // With top, records go to the TopTriples, and next sees them only at finish; otherwise they go
  // straight to next.
  if (top > 0) {
    top_.emplace(top);
    sink_ = offering_to(*top_);
  } else {
    sink_ = next_;
  }
  // The threshold wraps whichever sink was chosen, so it runs first: under --top, only triples at
  // or above it are offered.
  if (min_abs_interaction) sink_ = keeping_at_least(*min_abs_interaction, std::move(sink_));
}

void TripleSelection::finish() {
  if (top_) deliver(top_->take_in_walk_order(), next_);
}

void deliver(std::span<const TripleValues> records, const TripleSink& sink) {
  // An empty block reaches no sink, so a finish with nothing kept does not call next at all.
  if (records.empty()) return;
  std::string text;
  if (sink.prepare) sink.prepare(records, text);
  sink.accept(records, text);
}

}  // namespace infodiv
