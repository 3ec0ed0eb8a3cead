// The one driver of both triple walks: it applies the visit rules
// (visit_rules.h) to every visit in walk order and asks an entropy source for
// the entropies. The exact walk and the fast walk are two entropy sources.
//
// The driver's work items are batches: runs of consecutive units (i, j) of
// one i, which the source computes together (the exact walk fills its vector
// lanes across the units of a batch). An entropy source `Source` provides:
//
//   struct Unit;  // what the source computes once per batch
//   // Whether a run of units that holds `triples` written triples is a whole
//   // batch (always true: every unit is a batch of its own).
//   bool batch_complete(std::uint64_t triples) const;
//   // On a worker, before the visits of the batch of units (i, j) for j in
//   // [j_first, j_end); only its units with i < j write records.
//   void begin_batch(std::size_t i, std::size_t j_first, std::size_t j_end, Unit& unit) const;
//   // The entropies of a visit that writes a record, whose totals passed.
//   // `proven_finite` says that the bound of visit_provably_finite holds
//   // (or that no visit can fail). Returns the visit's failure, if any.
//   std::optional<ErrorKind> record_entropies(std::size_t i, std::size_t j, std::size_t k,
//                                             const VisitTotals& s, bool proven_finite,
//                                             const Unit& unit, TripleEntropies& e) const;
//   // All seven entropies of a visit that writes nothing, whose totals
//   // passed but which the bound does not prove finite, each evaluated as
//   // the visit forms it. Returns the visit's failure, if any.
//   std::optional<ErrorKind> full_entropies(std::size_t i, std::size_t j, std::size_t k,
//                                           const VisitTotals& s, TripleEntropies& e) const;
//
// Every member is called from several workers at once: none may change the
// source.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "core/ordered_work.h"
#include "core/run_control.h"
#include "core/run_error.h"
#include "triples/triple_walk.h"
#include "triples/visit_rules.h"

namespace infodiv {

// A visit with i < j < k: its record appended to `records`, or its failure.
template <class Source>
std::optional<ErrorKind> record_visit(const VisitRules& rules, const Source& source, std::size_t i, std::size_t j,
                                      std::size_t k, const typename Source::Unit& unit,
                                      std::vector<TripleValues>& records) {
  const VisitTotals s = rules.totals(i, j, k);
  if (auto kind = rules.total_failure(i, j, k, s)) return kind;
  TripleValues v;
  v.i = i;
  v.j = j;
  v.k = k;
  const bool proven_finite = rules.no_visit_can_fail() || rules.provably_finite(i, j, k, s);
  if (auto kind = source.record_entropies(i, j, k, s, proven_finite, unit, v.entropy)) return kind;
  if (auto kind = complete_interaction(v)) return kind;
  records.push_back(v);
  return std::nullopt;
}

// A visit that writes nothing: it fails as it would if it wrote a record.
template <class Source>
std::optional<ErrorKind> check_visit_without_record(const VisitRules& rules, const Source& source, std::size_t i,
                                                    std::size_t j, std::size_t k) {
  const VisitTotals s = rules.totals(i, j, k);
  if (auto kind = rules.total_failure(i, j, k, s)) return kind;
  if (rules.provably_finite(i, j, k, s)) return std::nullopt;
  TripleValues v;
  if (auto kind = source.full_entropies(i, j, k, s, v.entropy)) return kind;
  return complete_interaction(v);
}

// The batches of a walk or of a part of it, in walk order: the units of each
// range cut at the end of each row of units (one i) and where the source says
// that a batch is complete.
template <class Source>
class WalkBatches {
 public:
  struct Batch {
    std::size_t first_unit, end_unit;
    std::uint64_t triples;  // written ones
    std::size_t range;      // the range of units that holds it
    bool ends_range;        // the range's last batch
  };

  WalkBatches(const VisitRules& rules, const Source& source, std::span<const UnitRange> ranges)
      : rules_(rules), source_(source) {
    const std::size_t units = rules.unit_count();
    const std::size_t rows = units == 0 ? 0 : rules.unit_pair(units - 1).first + 1;
    // The units are in walk order, so each row's first unit follows the
    // previous row's.
    std::vector<std::size_t> row_first_unit;  // per i, then the unit count
    std::size_t unit = 0;
    for (std::size_t i = 0; i <= rows; ++i) {
      while (unit < units && rules.unit_pair(unit).first < i) ++unit;
      row_first_unit.push_back(unit);
    }
    piece_first_batch_.push_back(0);
    for (std::size_t r = 0; r < ranges.size(); ++r) {
      for (std::size_t u = ranges[r].first; u < ranges[r].end;) {
        const std::size_t row_end = row_first_unit[rules.unit_pair(u).first + 1];
        Piece piece{u, std::min(row_end, ranges[r].end), r};
        std::size_t count = 0;
        for_each_batch(piece, [&](const Batch& batch) {
          triples_ += batch.triples;
          return ++count != 0;
        });
        pieces_.push_back(piece);
        piece_first_batch_.push_back(piece_first_batch_.back() + count);
        u = piece.end_unit;
      }
    }
  }

  std::size_t count() const noexcept { return piece_first_batch_.back(); }
  // The written triples of all batches.
  std::uint64_t triples() const noexcept { return triples_; }

  // Calls visit(batch) for every batch in order: O(units) in all.
  template <class Visit>
  void for_each(Visit visit) const {
    for (const Piece& piece : pieces_) {
      for_each_batch(piece, [&](const Batch& batch) {
        visit(batch);
        return true;
      });
    }
  }

  // Takes O(units of one i): call it once per batch.
  Batch batch(std::size_t b) const {
    const auto first = std::upper_bound(piece_first_batch_.begin(), piece_first_batch_.end(), b) - 1;
    std::size_t skip = b - *first;
    const auto p = static_cast<std::size_t>(first - piece_first_batch_.begin());
    Batch found{};
    for_each_batch(pieces_[p], [&](const Batch& batch) {
      found = batch;
      return skip-- != 0;
    });
    const bool ends_piece = b + 1 == piece_first_batch_[p + 1];
    found.ends_range = ends_piece && (p + 1 == pieces_.size() || pieces_[p + 1].range != found.range);
    return found;
  }

 private:
  // The units of one range within one row of units.
  struct Piece {
    std::size_t first_unit, end_unit, range;
  };

  // Calls visit(batch) for the batches of `piece` in order while it returns true.
  template <class Visit>
  void for_each_batch(const Piece& piece, Visit visit) const {
    const std::size_t n = rules_.columns();
    const std::size_t i = rules_.unit_pair(piece.first_unit).first;
    Batch batch{piece.first_unit, piece.first_unit, 0, piece.range, false};
    for (std::size_t u = piece.first_unit; u < piece.end_unit; ++u) {
      const std::size_t j = rules_.unit_pair(u).second;
      if (i < j) batch.triples += n - 1 - j;
      batch.end_unit = u + 1;
      if (u + 1 == piece.end_unit || source_.batch_complete(batch.triples)) {
        if (!visit(batch)) return;
        batch = {u + 1, u + 1, 0, piece.range, false};
      }
    }
  }

  const VisitRules& rules_;
  const Source& source_;
  std::vector<Piece> pieces_;
  std::vector<std::size_t> piece_first_batch_;  // per piece, then the batch count
  std::uint64_t triples_ = 0;
};

// The batching of a source whose every unit is a batch of its own.
struct UnitBatches {
  bool batch_complete(std::uint64_t) const { return true; }
};

// walk_blocks (triple_walk.h) for a walk whose source batches its units as
// `batching` does (only its batch_complete is called): runs of whole batches
// of the whole walk, so that a part made of blocks batches its units as the
// whole walk does and hands the sink the same blocks of records.
template <class Batching>
std::vector<UnitRange> blocks_of_batches(const VisitRules& rules, const Batching& batching, std::size_t count) {
  if (rules.unit_count() == 0) return {};
  const UnitRange whole{0, rules.unit_count()};
  const WalkBatches<Batching> batches(rules, batching, std::span<const UnitRange>(&whole, 1));
  const std::uint64_t n = rules.columns(), rows = std::max<std::uint64_t>(rules.rows(), 1);
  // A written triple costs its rows' terms, every visit a few checks.
  auto cost = [&](const auto& batch) {
    const std::uint64_t visits = rules.no_visit_can_fail() ? batch.triples : (batch.end_unit - batch.first_unit) * n;
    return batch.triples * 3 * rows + visits;
  };
  std::uint64_t total = 0;
  batches.for_each([&](const auto& batch) { total += cost(batch); });
  std::vector<UnitRange> blocks;
  std::uint64_t done = 0;
  bool closed = true;
  batches.for_each([&](const auto& batch) {
    if (closed) blocks.push_back({batch.first_unit, batch.first_unit, 0});
    blocks.back().end = batch.end_unit;
    blocks.back().triples += batch.triples;
    done += cost(batch);
    // Block b closes once the cost reaches its share, total * (b + 1) /
    // count; in long double, since total * count may leave 64 bits.
    closed = static_cast<long double>(done) >= static_cast<long double>(total) *
                                                   static_cast<long double>(blocks.size()) /
                                                   static_cast<long double>(count);
  });
  return blocks;
}

// Runs the walk of triple_walk.h over the batches of `rules` on `workers`
// threads: each batch's visits, records and prepared bytes on a worker, then
// on the calling thread, batch after batch, the records go to `sink.accept`
// and a batch's failure is thrown after its earlier records. `part` null walks
// every unit; otherwise only its ranges, telling part->range_done after each.
// `make_source()` is called once, on the calling thread, only when the walk
// has visits, so a matrix of fewer than three columns costs no pre-pass.
template <class MakeSource>
void walk_triples(const VisitRules& rules, MakeSource make_source, const TripleSink& sink, const RunControl& control,
                  unsigned workers, const WalkPart* part = nullptr) {
  if (rules.unit_count() == 0) return;
  const UnitRange whole{0, rules.unit_count()};
  const std::span<const UnitRange> ranges = part != nullptr ? std::span<const UnitRange>(part->ranges)
                                                            : std::span<const UnitRange>(&whole, 1);
  if (ranges.empty()) return;
  const auto source = make_source();
  using Unit = typename std::remove_cvref_t<decltype(source)>::Unit;
  using Batches = WalkBatches<std::remove_cvref_t<decltype(source)>>;
  const Batches batches(rules, source, ranges);
  struct Slot {
    typename Batches::Batch batch;
    Unit unit;
    std::vector<TripleValues> records;
    std::string prepared;
    std::optional<ErrorKind> error;
    std::size_t stop_unit = 0, stop_k = 0;
  };
  const std::size_t n = rules.columns();
  const std::size_t window = walk_window(workers);
  std::vector<Slot> slots(window);
  const std::uint64_t total = batches.triples();
  std::uint64_t done = 0;

  auto compute = [&](std::size_t b, std::size_t slot) {
    Slot& out = slots[slot];
    out.records.clear();
    out.prepared.clear();
    out.error.reset();
    out.batch = batches.batch(b);
    const std::size_t i = rules.unit_pair(out.batch.first_unit).first;
    source.begin_batch(i, rules.unit_pair(out.batch.first_unit).second,
                       rules.unit_pair(out.batch.end_unit - 1).second + 1, out.unit);
    for (std::size_t u = out.batch.first_unit; u < out.batch.end_unit && !out.error; ++u) {
      const std::size_t j = rules.unit_pair(u).second;
      // When no visit can fail, those with k <= j (which write nothing) are
      // not checked.
      for (std::size_t k = rules.no_visit_can_fail() ? j + 1 : 0; k < n && !out.error; ++k) {
        out.stop_unit = u;
        out.stop_k = k;
        if (i < j && j < k) {
          out.error = record_visit(rules, source, i, j, k, out.unit, out.records);
        } else {
          out.error = check_visit_without_record(rules, source, i, j, k);
        }
      }
    }
    if (sink.prepare && !out.records.empty()) sink.prepare(out.records, out.prepared);
  };
  auto consume = [&](std::size_t, std::size_t slot) {
    const Slot& out = slots[slot];
    if (!out.records.empty()) sink.accept(out.records, out.prepared);
    if (out.error) {
      const auto [i, j] = rules.unit_pair(out.stop_unit);
      throw RunError(*out.error, triple_place(i, j, out.stop_k));
    }
    if (out.batch.triples != 0) {
      done += out.batch.triples;
      control.report("triples", done, total);
    }
    if (part != nullptr && out.batch.ends_range && part->range_done) part->range_done(out.batch.range);
  };
  run_in_order(batches.count(), workers, window, compute, consume, control);
}

}  // namespace infodiv
