// Fewer triples than the whole walk: the K strongest (--top) or those above
// a threshold (--min-abs-interaction), as sinks in front of the file's sink.
// Strength is |interaction information|, the computed double. The report keeps
// its extremes with the same selection.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "triples/triple_walk.h"

namespace infodiv {

// How a bounded selection ranks triples: by |interaction information| (--top),
// or the largest or the smallest value (the report's most redundant and most
// synergistic triples, by the co-information's sign).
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

// Hands `records` to `sink` as one block on the calling thread.
void deliver(std::span<const TripleValues> records, const TripleSink& sink);

}  // namespace infodiv
