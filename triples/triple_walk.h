// The triple walk of a run, in its exact mode and in its fast (closed-form)
// mode, and the sink that receives its records.
//
// Both walks visit i = 0..n-3, j = 0..n-2, k = 0..n-1 (n columns) in this
// nesting. A visit with i < j < k writes one record; every other visit writes
// nothing but can still stop the walk. A walk throws RunError at the first
// visit that fails, written or not, naming the triple: "Division by zero" for
// a zero total, "Overflow" for a non-finite total, proportion, term, entropy
// or interaction information, or one beyond the decimal range. Visits that
// write nothing are skipped where they provably cannot fail. The records, their
// order and the stop are the same for every thread count. The fast mode makes
// the same records and stops as the exact one, save a stop that hinges on the
// last bits of a value, with values equal to the exact ones up to rounding.
// A walk computes on `threads` workers (0: every core), polls its RunControl
// between units of work and reports the progress of the phase "triples" in
// written triples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_control.h"
#include "core/data_matrix.h"
#include "triples/triple_values.h"

namespace infodiv {

// Receives the walk's records. `prepare` (may be empty) runs on worker threads
// with a block of consecutive records in walk order and may turn them into
// bytes kept in `prepared` (the text of a record file); it touches nothing
// else. `accept` runs on the calling thread, block after block in walk order,
// with the records and what `prepare` made of them. A stop is thrown after
// every record before it has been accepted.
struct TripleSink {
  std::function<void(std::span<const TripleValues> records, std::string& prepared)> prepare;
  std::function<void(std::span<const TripleValues> records, std::string_view prepared)> accept;
};

// The exact walk: every entropy summed over the rows in row order, bit for bit
// the same for every thread count, vector width and CPU.
void analyze_triples(const DataMatrix& matrix, const TripleSink& sink, const RunControl& control = {},
                     unsigned threads = 1);

// The fast walk (closed_form.h): the closed forms over column moments. Costs
// O(columns * rows) for the moments, O(1) per written triple and a few
// comparisons per visit that writes nothing.
void analyze_triples_fast(const DataMatrix& matrix, const TripleSink& sink, const RunControl& control = {},
                          unsigned threads = 1);

// Parts of a walk, for a walk shared among processes. A walk's units are the
// pairs (i, j) in walk order, each holding the visits (i, j, k) for every k
// (VisitRules::unit_pair); a range is a run of consecutive units.
struct UnitRange {
  std::size_t first = 0, end = 0;  // units [first, end)
  std::uint64_t triples = 0;       // the triples that its visits write
};

// The units of the exact or the fast walk of `matrix` cut into at most
// `count` (>= 1) non-empty ranges of about equal cost (rows x the triples
// written, and every visit), in walk order, together every unit once; none
// below three columns. A range ends where the whole walk ends a batch, so a
// part made of ranges hands its sink the records in the same blocks as the
// whole walk does (and a file the same appends).
std::vector<UnitRange> walk_blocks(const DataMatrix& matrix, bool fast, std::size_t count);

// Some ranges of a walk's units, ascending and disjoint, each non-empty.
// `range_done(r)` (may be empty) runs on the calling thread once the records
// of ranges[r] have all been accepted.
struct WalkPart {
  std::vector<UnitRange> ranges;
  std::function<void(std::size_t range)> range_done;
};

// The exact and the fast walk of `matrix` over the units of `part` alone:
// the part's records in walk order and the stop at its first failing visit,
// after every record of the part before it, as the whole walk has them (the
// pair tables of the exact walk are computed whole). Progress counts the
// part's triples.
void analyze_triples_part(const DataMatrix& matrix, const WalkPart& part, const TripleSink& sink,
                          const RunControl& control = {}, unsigned threads = 1);
void analyze_triples_fast_part(const DataMatrix& matrix, const WalkPart& part, const TripleSink& sink,
                               const RunControl& control = {}, unsigned threads = 1);

}  // namespace infodiv
