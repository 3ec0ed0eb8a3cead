#include "triples/triple_entropies.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/finite.h"
#include "core/natural_log.h"
#include "core/ordered_work.h"
#include "core/run_error.h"
#include "core/vector_path.h"
#include "triples/lane_entropies.h"
#include "triples/log_difference.h"
#include "triples/triple_walk.h"
#include "triples/visit_rules.h"
#include "triples/walk_driver.h"

namespace infodiv {

double column_entropy(const double* x, std::size_t rows, double total, bool& overflow) noexcept {
  const double l2 = ln2();
  double h = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    double p = x[r] / total;
    overflow |= !finite(p);
    if (p > 0) h = h - p * (natural_log(p) / l2);
  }
  overflow |= !finite(h);
  return h;
}

double pair_entropy(const double* a, const double* b, std::size_t rows, double total, bool& overflow) noexcept {
  const double l2 = ln2();
  double h = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    double pa = a[r] / total;
    double pb = b[r] / total;
    overflow |= !finite(pa) || !finite(pb);
    if (pa > 0) h = h - (pa * natural_log(pa)) / l2;
    if (pb > 0) h = h - (pb * natural_log(pb)) / l2;
  }
  overflow |= !finite(h);
  return h;
}

double triple_entropy(const double* a, const double* b, const double* c, std::size_t rows, double total,
                      bool& overflow) noexcept {
  const double l2 = ln2();
  double h = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    double pa = a[r] / total;
    double pb = b[r] / total;
    double pc = c[r] / total;
    overflow |= !finite(pa) || !finite(pb) || !finite(pc);
    if (pa > 0) h = h - (pa * natural_log(pa)) / l2;
    if (pb > 0) h = h - (pb * natural_log(pb)) / l2;
    if (pc > 0) h = h - (pc * natural_log(pc)) / l2;
  }
  overflow |= !finite(h);
  return h;
}

namespace {

// The rank of the written triple (i, j, k) in walk order.
std::uint64_t triple_rank(std::uint64_t n, std::uint64_t i, std::uint64_t j, std::uint64_t k) {
  auto pairs = [](std::uint64_t m) { return m * (m - 1) / 2; };
  // Triples of the rows before i, of the units (i, j') before j, then the k before.
  return (triple_count(n) - triple_count(n - i)) + (pairs(n - 1 - i) - pairs(n - j)) + (k - j - 1);
}

// The entropy source of the exact walk (walk_driver.h). Every visit's single
// and pair entropies divide the same cells by the same totals S_i and
// S_i + S_j, so they are tabulated once, each with its overflow flag. When no
// visit can fail, the triple entropies of a batch are computed together in
// vector lanes, filled across its units; otherwise each visit takes the
// scalar kernel.
// Where the exact walk closes a batch: batches that fill whole groups of
// lanes, of at least two groups where the units allow and at most 32; every
// unit a batch of its own for the scalar kernel.
struct ExactBatching {
  VectorPath path;
  std::size_t lanes;

  explicit ExactBatching(const VisitRules& rules)
      : path(rules.no_visit_can_fail() ? vector_path() : VectorPath::scalar),
        lanes(path == VectorPath::avx512 ? 8 : 4) {}

  bool batch_complete(std::uint64_t triples) const {
    if (path == VectorPath::scalar) return true;
    return (triples >= 2 * lanes && triples % lanes == 0) || triples >= 32 * lanes;
  }
};

class ExactEntropies {
 public:
  struct Unit {
    std::vector<LaneGroup> groups;
    std::vector<double> lanes;              // the kernel's results, lane after lane
    std::vector<std::uint32_t> lane_rank;   // each lane's triple, as its rank from first_rank
    std::vector<double> triple;             // H_ijk of the batch's written triples in walk order
    std::uint64_t first_rank = 0;
  };

  ExactEntropies(const VisitRules& rules, unsigned workers, const RunControl& control)
      : rules_(rules), m_(rules.matrix()), n_(rules.columns()), rows_(rules.rows()), batching_(rules) {
    path_ = batching_.path;
    lanes_ = batching_.lanes;
    if (path_ != VectorPath::scalar) {
      std::vector<double> totals(n_);
      for (std::size_t c = 0; c < n_; ++c) totals[c] = rules_.column_total(c);
      const bool by_difference = cells_allow_difference(m_, totals);
      padded_ = padded_rows(m_, by_difference, path_);
    }
    tabulate(workers, control);
  }

  bool batch_complete(std::uint64_t triples) const { return batching_.batch_complete(triples); }

  // Each unit's whole groups of consecutive k first, one segment each; then
  // the units' remaining k together, a segment per unit.
  void begin_batch(std::size_t i, std::size_t j_first, std::size_t j_end, Unit& unit) const {
    if (path_ == VectorPath::scalar) return;
    const std::size_t j_begin = std::max(j_first, i + 1);
    LanePacker packer(unit.groups, lanes_, 3);
    unit.lane_rank.clear();
    unit.first_rank = triple_rank(n_, i, j_begin, j_begin + 1);
    auto add = [&](std::size_t j, std::size_t k_begin, std::size_t k_end) {
      for (std::size_t k = k_begin; k < k_end; ++k) {
        const std::size_t columns[3] = {i, j, k};
        packer.add(columns, rules_.totals(i, j, k).ijk);
        unit.lane_rank.push_back(static_cast<std::uint32_t>(triple_rank(n_, i, j, k) - unit.first_rank));
      }
    };
    for (std::size_t j = j_begin; j < j_end; ++j) add(j, j + 1, j + 1 + (n_ - 1 - j) / lanes_ * lanes_);
    for (std::size_t j = j_begin; j < j_end; ++j) add(j, j + 1 + (n_ - 1 - j) / lanes_ * lanes_, n_);
    packer.finish();
    unit.lanes.resize(unit.groups.size() * lanes_);
    lane_entropies(path_, 3, padded_, rows_, unit.groups.data(), unit.groups.size(), unit.lanes.data());
    unit.triple.resize(unit.lane_rank.size());
    for (std::size_t q = 0; q < unit.lane_rank.size(); ++q) unit.triple[unit.lane_rank[q]] = unit.lanes[q];
  }

  // The tables' values have the overflow flags of the full evaluation, so
  // the bound is not needed.
  std::optional<ErrorKind> record_entropies(std::size_t i, std::size_t j, std::size_t k, const VisitTotals& s,
                                            bool /*proven_finite*/, const Unit& unit, TripleEntropies& e) const {
    if (single_overflow_[i] || single_overflow_[j] || single_overflow_[k] || pair_overflow_[i * n_ + j] ||
        pair_overflow_[i * n_ + k] || pair_overflow_[j * n_ + k]) {
      return ErrorKind::Overflow;
    }
    entropies_from_tables(single_, pair_, n_, i, j, k, e);
    if (path_ != VectorPath::scalar) {
      e.ijk = unit.triple[triple_rank(n_, i, j, k) - unit.first_rank];
      return std::nullopt;
    }
    bool overflow = false;
    e.ijk = triple_entropy(m_.column(i), m_.column(j), m_.column(k), rows_, s.ijk, overflow);
    if (overflow) return ErrorKind::Overflow;
    return std::nullopt;
  }

  std::optional<ErrorKind> full_entropies(std::size_t i, std::size_t j, std::size_t k, const VisitTotals& s,
                                          TripleEntropies& e) const {
    bool overflow = false;
    e.i = column_entropy(m_.column(i), rows_, s.i, overflow);
    e.j = column_entropy(m_.column(j), rows_, s.j, overflow);
    e.k = column_entropy(m_.column(k), rows_, s.k, overflow);
    e.ij = pair_entropy(m_.column(i), m_.column(j), rows_, s.ij, overflow);
    e.ik = pair_entropy(m_.column(i), m_.column(k), rows_, s.ik, overflow);
    e.jk = pair_entropy(m_.column(j), m_.column(k), rows_, s.jk, overflow);
    e.ijk = triple_entropy(m_.column(i), m_.column(j), m_.column(k), rows_, s.ijk, overflow);
    if (overflow) return ErrorKind::Overflow;
    return std::nullopt;
  }

 private:
  // The single and pair entropies: in vector lanes on the workers when no
  // visit can fail, else by the scalar kernels (the pairs on the workers).
  void tabulate(unsigned workers, const RunControl& control) {
    single_.assign(n_, 0);
    single_overflow_.assign(n_, 0);
    allocate_pair_tables(n_, sizeof(double) + sizeof(char), [this](std::size_t cells) {
      pair_.assign(cells, 0);
      pair_overflow_.assign(cells, 0);
    });
    if (path_ != VectorPath::scalar) {
      std::vector<LaneGroup> groups;
      LanePacker singles(groups, lanes_, 1);
      for (std::size_t c = 0; c < n_; ++c) singles.add(&c, rules_.column_total(c));
      singles.finish();
      lanes_on_workers(1, groups, workers, control, [&](std::size_t c, double h) { single_[c] = h; });
      LanePacker pairs(groups, lanes_, 2);
      for (std::size_t a = 0; a < n_; ++a) {
        for (std::size_t b = a + 1; b < n_; ++b) {
          const std::size_t columns[2] = {a, b};
          pairs.add(columns, rules_.column_total(a) + rules_.column_total(b));
        }
      }
      pairs.finish();
      lanes_on_workers(2, groups, workers, control, [&](std::size_t q, double h) {
        const auto [a, b] = pair_at(q);
        pair_[a * n_ + b] = h;
      });
      return;
    }
    // A column whose total fails is never read: its visits stop first.
    for (std::size_t c = 0; c < n_; ++c) {
      const double total = rules_.column_total(c);
      if (finite(total) && total != 0) {
        bool overflow = false;
        single_[c] = column_entropy(m_.column(c), rows_, total, overflow);
        single_overflow_[c] = overflow;
      }
    }
    auto compute = [&](std::size_t a, std::size_t) {
      for (std::size_t b = a + 1; b < n_; ++b) {
        const double total = rules_.column_total(a) + rules_.column_total(b);
        if (finite(total) && total != 0) {
          bool overflow = false;
          pair_[a * n_ + b] = pair_entropy(m_.column(a), m_.column(b), rows_, total, overflow);
          pair_overflow_[a * n_ + b] = overflow;
        }
      }
    };
    // Units write disjoint rows of the tables; nothing is left to consume.
    run_in_order(n_, workers, 4 * static_cast<std::size_t>(workers) + 4, compute, [](std::size_t, std::size_t) {},
                 control);
  }

  // Computes the entropies of `groups` on the workers, a few groups at a
  // time, and calls store(q, h) for the q-th entropy packed (in the order
  // packed), each q once, from the workers.
  template <class Store>
  void lanes_on_workers(std::size_t terms, const std::vector<LaneGroup>& groups, unsigned workers,
                        const RunControl& control, Store store) const {
    constexpr std::size_t kGroupsPerUnit = 4;
    auto compute = [&](std::size_t u, std::size_t) {
      const std::size_t first = u * kGroupsPerUnit, count = std::min(kGroupsPerUnit, groups.size() - first);
      double h[kGroupsPerUnit * kMaxLanes];
      lane_entropies(path_, terms, padded_, rows_, groups.data() + first, count, h);
      for (std::size_t q = 0; q < count * lanes_; ++q) {
        if (first * lanes_ + q < packed_count(terms)) store(first * lanes_ + q, h[q]);
      }
    };
    const std::size_t units = (groups.size() + kGroupsPerUnit - 1) / kGroupsPerUnit;
    // Units store disjoint entropies; nothing is left to consume.
    run_in_order(units, workers, 4 * static_cast<std::size_t>(workers) + 4, compute, [](std::size_t, std::size_t) {},
                 control);
  }

  std::size_t packed_count(std::size_t terms) const { return terms == 1 ? n_ : n_ * (n_ - 1) / 2; }

  // The q-th pair (a, b), a < b, in the order a, then b.
  std::pair<std::size_t, std::size_t> pair_at(std::size_t q) const {
    // before(a): the pairs whose first column is below a.
    auto before = [&](std::size_t a) { return a * (2 * n_ - a - 1) / 2; };
    std::size_t low = 0, high = n_ - 1;  // before(low) <= q < before(high)
    while (high - low > 1) {
      const std::size_t mid = (low + high) / 2;
      (before(mid) <= q ? low : high) = mid;
    }
    return {low, low + 1 + (q - before(low))};
  }

  const VisitRules& rules_;
  const DataMatrix& m_;
  std::size_t n_, rows_;
  ExactBatching batching_;
  VectorPath path_ = VectorPath::scalar;
  std::size_t lanes_ = 4;
  std::vector<double> single_;
  std::vector<char> single_overflow_;
  std::vector<double> pair_;
  std::vector<char> pair_overflow_;  // char, not bool: workers write neighbouring cells
  PaddedRows padded_;                // for the vector kernels
};

}  // namespace

void analyze_triples(const DataMatrix& matrix, const TripleSink& sink, const RunControl& control,
                     unsigned threads) {
  const VisitRules rules(matrix);
  const unsigned workers = worker_count(threads);
  walk_triples(rules, [&] { return ExactEntropies(rules, workers, control); }, sink, control, workers);
}

void analyze_triples_part(const DataMatrix& matrix, const WalkPart& part, const TripleSink& sink,
                          const RunControl& control, unsigned threads) {
  const VisitRules rules(matrix);
  const unsigned workers = worker_count(threads);
  walk_triples(rules, [&] { return ExactEntropies(rules, workers, control); }, sink, control, workers, &part);
}

std::vector<UnitRange> walk_blocks(const DataMatrix& matrix, bool fast, std::size_t count) {
  const VisitRules rules(matrix);
  if (fast) return blocks_of_batches(rules, UnitBatches{}, count);
  return blocks_of_batches(rules, ExactBatching(rules), count);
}

}  // namespace infodiv
