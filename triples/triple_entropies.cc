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
#include "core/natural_log_avx2.h"
#include "core/natural_log_avx512.h"
#include "core/ordered_work.h"
#include "core/run_error.h"
#include "core/vector_path.h"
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

// The lanes of the vector kernels. Each lane sums one entropy over the rows
// in row order, each term exactly as the scalar kernels form it: the
// proportions of its columns' cells against its total, in column order, then
// for each p > 0 in that order h - p * (ln p / ln 2) for a single entropy,
// h - (p * ln p) / ln 2 for a pooled one. Lanes are independent sums, so a
// group of lanes may hold entropies of different units.
constexpr std::size_t kMaxLanes = 8;

// A group of lanes as runs (segments) of lanes that share the columns of
// every term but the last, whose columns ascend by one from lane to lane:
// (i, j, k), (i, j, k + 1), ... for triples, (a, b), (a, b + 1), ... for
// pairs. Within a segment the kernel broadcasts the shared cells and loads
// the last term's cells of consecutive columns at once.
struct LaneSegment {
  std::int32_t lane_begin, lane_end;
  std::int32_t shared[2];  // columns of the terms before the last
  std::int32_t last;       // column of the last term in lane 0 (lane l reads last + l)
};
struct LaneGroup {
  LaneSegment segment[kMaxLanes];
  std::int32_t segments;
  double total[kMaxLanes];  // 1 in unused lanes, which read zero cells
};

// The matrix row after row with kMaxLanes zero columns before and after
// each row: a segment's load may start before its first lane's column, and
// the unused lanes of a last group read zeros after the last column.
struct PaddedRows {
  std::vector<double> cells;
  std::size_t stride = 0;
  static constexpr std::size_t kLead = kMaxLanes;
};

PaddedRows padded_rows(const DataMatrix& m) {
  PaddedRows p;
  p.stride = m.columns() + 2 * kMaxLanes;
  p.cells.assign(m.rows() * p.stride, 0.0);
  for (std::size_t c = 0; c < m.columns(); ++c) {
    const double* x = m.column(c);
    for (std::size_t r = 0; r < m.rows(); ++r) p.cells[r * p.stride + PaddedRows::kLead + c] = x[r];
  }
  return p;
}

// Fills groups of `lanes` lanes with entropies given in order as (columns,
// total). The last group's unused lanes continue its last segment into the
// zero columns after the matrix.
class LanePacker {
 public:
  LanePacker(std::vector<LaneGroup>& groups, std::size_t lanes, std::size_t terms)
      : groups_(groups), lanes_(static_cast<std::int32_t>(lanes)), terms_(terms) {
    groups_.clear();
  }

  void add(const std::size_t* columns, double total) {
    std::int32_t c[3];
    for (std::size_t t = 0; t < terms_; ++t) c[t] = static_cast<std::int32_t>(PaddedRows::kLead + columns[t]);
    if (lane_ == 0) {
      groups_.emplace_back();
      groups_.back().segments = 0;
    }
    LaneGroup& g = groups_.back();
    LaneSegment* s = g.segments == 0 ? nullptr : &g.segment[g.segments - 1];
    const std::int32_t shared[2] = {terms_ >= 2 ? c[0] : 0, terms_ == 3 ? c[1] : 0};
    const bool extends = s != nullptr && s->shared[0] == shared[0] && s->shared[1] == shared[1] &&
                         s->last + lane_ == c[terms_ - 1];
    if (!extends) {
      s = &g.segment[g.segments++];
      s->lane_begin = lane_;
      s->shared[0] = shared[0];
      s->shared[1] = shared[1];
      s->last = c[terms_ - 1] - lane_;
    }
    s->lane_end = lane_ + 1;
    g.total[lane_] = total;
    lane_ = (lane_ + 1) % lanes_;
  }

  void finish() {
    if (groups_.empty() || lane_ == 0) return;
    LaneGroup& g = groups_.back();
    g.segment[g.segments - 1].lane_end = lanes_;
    for (std::int32_t l = lane_; l < lanes_; ++l) g.total[l] = 1.0;
  }

 private:
  std::vector<LaneGroup>& groups_;
  std::int32_t lanes_;
  std::size_t terms_;
  std::int32_t lane_ = 0;
};

#if defined(__x86_64__)
// acc - (p * ln p) / ln 2 in the lanes where p > 0; acc elsewhere, where no
// logarithm is taken (those lanes take the log of 1 and drop it).
INFODIV_AVX2 inline __m256d subtract_term(__m256d acc, __m256d p, __m256d l2) {
  const __m256d positive = _mm256_cmp_pd(p, _mm256_setzero_pd(), _CMP_GT_OQ);
  const __m256d q = _mm256_blendv_pd(_mm256_set1_pd(1.0), p, positive);
  const __m256d term = _mm256_div_pd(_mm256_mul_pd(q, natural_log_avx2(q)), l2);
  return _mm256_blendv_pd(acc, _mm256_sub_pd(acc, term), positive);
}

INFODIV_AVX512 inline __m512d subtract_term(__m512d acc, __m512d p, __m512d l2) {
  const __mmask8 positive = _mm512_cmp_pd_mask(p, _mm512_setzero_pd(), _CMP_GT_OQ);
  const __m512d q = _mm512_mask_blend_pd(positive, _mm512_set1_pd(1.0), p);
  const __m512d term = _mm512_div_pd(_mm512_mul_pd(q, natural_log_avx512(q)), l2);
  return _mm512_mask_sub_pd(acc, positive, acc, term);
}

// The single entropies' grouping: acc - p * (ln p / ln 2).
INFODIV_AVX2 inline __m256d subtract_single_term(__m256d acc, __m256d p, __m256d l2) {
  const __m256d positive = _mm256_cmp_pd(p, _mm256_setzero_pd(), _CMP_GT_OQ);
  const __m256d q = _mm256_blendv_pd(_mm256_set1_pd(1.0), p, positive);
  const __m256d term = _mm256_mul_pd(q, _mm256_div_pd(natural_log_avx2(q), l2));
  return _mm256_blendv_pd(acc, _mm256_sub_pd(acc, term), positive);
}

INFODIV_AVX512 inline __m512d subtract_single_term(__m512d acc, __m512d p, __m512d l2) {
  const __mmask8 positive = _mm512_cmp_pd_mask(p, _mm512_setzero_pd(), _CMP_GT_OQ);
  const __m512d q = _mm512_mask_blend_pd(positive, _mm512_set1_pd(1.0), p);
  const __m512d term = _mm512_mul_pd(q, _mm512_div_pd(natural_log_avx512(q), l2));
  return _mm512_mask_sub_pd(acc, positive, acc, term);
}

// Lanes [begin, end) of four, as the sign bits of 64-bit lanes.
struct LaneMasks {
  std::int64_t bits[5][5][4];
};
constexpr LaneMasks kLaneMasks = [] {
  LaneMasks m{};
  for (int b = 0; b <= 4; ++b) {
    for (int e = 0; e <= 4; ++e) {
      for (int l = 0; l < 4; ++l) m.bits[b][e][l] = l >= b && l < e ? -1 : 0;
    }
  }
  return m;
}();

// The entropies of each group's four lanes, into h (four per group). The
// cells are loaded per row and segment, never kept in arrays of vectors.
template <std::size_t Terms>
INFODIV_AVX2 void lane_entropies_avx2(const PaddedRows& m, std::size_t rows, const LaneGroup* groups,
                                      std::size_t count, double* h) {
  const __m256d l2 = _mm256_set1_pd(ln2());
  for (std::size_t g = 0; g < count; ++g) {
    const LaneGroup& group = groups[g];
    const __m256d total = _mm256_loadu_pd(group.total);
    __m256d acc = _mm256_setzero_pd();
    const double* row = m.cells.data();
    if (group.segments == 1) {
      const LaneSegment& s = group.segment[0];
      for (std::size_t r = 0; r < rows; ++r, row += m.stride) {
        if constexpr (Terms == 1) {
          acc = subtract_single_term(acc, _mm256_div_pd(_mm256_loadu_pd(row + s.last), total), l2);
        } else {
          acc = subtract_term(acc, _mm256_div_pd(_mm256_set1_pd(row[s.shared[0]]), total), l2);
          if constexpr (Terms == 3) acc = subtract_term(acc, _mm256_div_pd(_mm256_set1_pd(row[s.shared[1]]), total), l2);
          acc = subtract_term(acc, _mm256_div_pd(_mm256_loadu_pd(row + s.last), total), l2);
        }
      }
    } else {
      for (std::size_t r = 0; r < rows; ++r, row += m.stride) {
        __m256d first = _mm256_setzero_pd(), second = _mm256_setzero_pd(), last = _mm256_setzero_pd();
        for (std::int32_t k = 0; k < group.segments; ++k) {
          const LaneSegment& s = group.segment[k];
          const __m256i lanes =
              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLaneMasks.bits[s.lane_begin][s.lane_end]));
          const __m256d mask = _mm256_castsi256_pd(lanes);
          if constexpr (Terms >= 2) first = _mm256_blendv_pd(first, _mm256_set1_pd(row[s.shared[0]]), mask);
          if constexpr (Terms == 3) second = _mm256_blendv_pd(second, _mm256_set1_pd(row[s.shared[1]]), mask);
          last = _mm256_blendv_pd(last, _mm256_maskload_pd(row + s.last, lanes), mask);
        }
        if constexpr (Terms == 1) {
          acc = subtract_single_term(acc, _mm256_div_pd(last, total), l2);
        } else {
          acc = subtract_term(acc, _mm256_div_pd(first, total), l2);
          if constexpr (Terms == 3) acc = subtract_term(acc, _mm256_div_pd(second, total), l2);
          acc = subtract_term(acc, _mm256_div_pd(last, total), l2);
        }
      }
    }
    _mm256_storeu_pd(h + 4 * g, acc);
  }
}

// The same with eight lanes per group, into h (eight per group).
template <std::size_t Terms>
INFODIV_AVX512 void lane_entropies_avx512(const PaddedRows& m, std::size_t rows, const LaneGroup* groups,
                                          std::size_t count, double* h) {
  const __m512d l2 = _mm512_set1_pd(ln2());
  for (std::size_t g = 0; g < count; ++g) {
    const LaneGroup& group = groups[g];
    const __m512d total = _mm512_loadu_pd(group.total);
    __m512d acc = _mm512_setzero_pd();
    const double* row = m.cells.data();
    if (group.segments == 1) {
      const LaneSegment& s = group.segment[0];
      for (std::size_t r = 0; r < rows; ++r, row += m.stride) {
        if constexpr (Terms == 1) {
          acc = subtract_single_term(acc, _mm512_div_pd(_mm512_loadu_pd(row + s.last), total), l2);
        } else {
          acc = subtract_term(acc, _mm512_div_pd(_mm512_set1_pd(row[s.shared[0]]), total), l2);
          if constexpr (Terms == 3) acc = subtract_term(acc, _mm512_div_pd(_mm512_set1_pd(row[s.shared[1]]), total), l2);
          acc = subtract_term(acc, _mm512_div_pd(_mm512_loadu_pd(row + s.last), total), l2);
        }
      }
    } else {
      for (std::size_t r = 0; r < rows; ++r, row += m.stride) {
        __m512d first = _mm512_setzero_pd(), second = _mm512_setzero_pd(), last = _mm512_setzero_pd();
        for (std::int32_t k = 0; k < group.segments; ++k) {
          const LaneSegment& s = group.segment[k];
          const auto mask = static_cast<__mmask8>((1u << s.lane_end) - (1u << s.lane_begin));
          if constexpr (Terms >= 2) first = _mm512_mask_mov_pd(first, mask, _mm512_set1_pd(row[s.shared[0]]));
          if constexpr (Terms == 3) second = _mm512_mask_mov_pd(second, mask, _mm512_set1_pd(row[s.shared[1]]));
          last = _mm512_mask_loadu_pd(last, mask, row + s.last);
        }
        if constexpr (Terms == 1) {
          acc = subtract_single_term(acc, _mm512_div_pd(last, total), l2);
        } else {
          acc = subtract_term(acc, _mm512_div_pd(first, total), l2);
          if constexpr (Terms == 3) acc = subtract_term(acc, _mm512_div_pd(second, total), l2);
          acc = subtract_term(acc, _mm512_div_pd(last, total), l2);
        }
      }
    }
    _mm512_storeu_pd(h + 8 * g, acc);
  }
}
#endif

// The entropies of `count` groups of lanes with `terms` terms each (1: the
// single entropies' grouping), into h (lanes per group each).
void lane_entropies(VectorPath path, std::size_t terms, const PaddedRows& m, std::size_t rows,
                    const LaneGroup* groups, std::size_t count, double* h) {
#if defined(__x86_64__)
  if (path == VectorPath::avx512) {
    (terms == 3   ? lane_entropies_avx512<3>
     : terms == 2 ? lane_entropies_avx512<2>
                  : lane_entropies_avx512<1>)(m, rows, groups, count, h);
  } else {
    (terms == 3 ? lane_entropies_avx2<3> : terms == 2 ? lane_entropies_avx2<2> : lane_entropies_avx2<1>)(
        m, rows, groups, count, h);
  }
#else
  (void)path, (void)terms, (void)m, (void)rows, (void)groups, (void)count, (void)h;
#endif
}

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
    if (path_ != VectorPath::scalar) padded_ = padded_rows(m_);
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
