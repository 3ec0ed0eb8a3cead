// Fewer triples than the whole walk: the K strongest (--top) or those above
// a threshold (--min-abs-interaction), as sinks in front of the file's sink
// (TripleSelection). Strength is |interaction information|, the computed
// double. The report keeps its extremes with the same bounded selection.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "triples/triple_walk.h"

namespace infodiv {

// How a bounded selection ranks triples: by |interaction information| (--top),
// or the largest or the smallest value (the report's triples of highest and
// of lowest interaction information).
enum class TripleRank { Strongest, Highest, Lowest };

// The K first-ranked triples among those offered, in memory O(K). Records
// must be offered in walk order; of equal rank the earlier one is kept.
class TopTriples {
 public:
  // Keeps `count` (>= 1) triples; std::invalid_argument for 0.
  explicit TopTriples(std::size_t count, TripleRank rank = TripleRank::Strongest);

  void offer(const TripleValues& values);
  // The kept triples in walk order (ascending (i, j, k)).
  std::vector<TripleValues> in_walk_order() const;
  // The kept triples, the first-ranked first.
  std::vector<TripleValues> ranked() const;
  // The kept triples in walk order, leaving none kept.
  std::vector<TripleValues> take_in_walk_order();

 private:
  // Larger ranks first.
  double key(const TripleValues& values) const noexcept;
  // True when `a` ranks before `b`: the larger key, of equal keys the earlier.
  bool ranks_before(const TripleValues& a, const TripleValues& b) const noexcept;

  std::size_t count_;
  TripleRank rank_;
  std::vector<TripleValues> heap_;  // the last-ranked kept triple on top
};

// A sink that offers every record to `top`; it prepares nothing.
TripleSink offering_to(TopTriples& top);

// A sink that passes on to `next` the records whose |interaction
// information| is at least `threshold`, as they come, prepared on the
// workers when `next` prepares.
TripleSink keeping_at_least(double threshold, TripleSink next);

// Which triples go on to a sink, as --top K and --min-abs-interaction X say:
// every one (neither), those with |interaction information| >= X as they
// come, the K strongest (TopTriples), or the K strongest of those at or above
// X. Under --top the kept triples wait for finish().
class TripleSelection {
 public:
  // `top` 0 keeps every triple that the threshold passes; `next` takes the
  // selected triples.
  TripleSelection(std::size_t top, std::optional<double> min_abs_interaction, TripleSink next);
  TripleSelection(const TripleSelection&) = delete;
  TripleSelection& operator=(const TripleSelection&) = delete;

  // What the walk feeds.
  const TripleSink& sink() const noexcept { return sink_; }
  // Under --top, hands the kept triples to `next` in walk order as one block
  // and keeps none, so that the selection starts over (a shared walk selects
  // each block of its own); nothing otherwise. Call it once the walk has
  // ended, also when a stop or an interruption ended it: then the kept
  // triples are the strongest of those before it.
  void finish();

 private:
  std::optional<TopTriples> top_;
  TripleSink next_;
  TripleSink sink_;
};

// Hands `records` to `sink` as one block on the calling thread.
void deliver(std::span<const TripleValues> records, const TripleSink& sink);

}  // namespace infodiv
