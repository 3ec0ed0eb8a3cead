#include "triples/closed_form.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <vector>

#include "core/compensated_sum.h"
#include "core/finite.h"
#include "core/natural_log.h"
#include "core/ordered_work.h"
#include "core/run_error.h"
#include "triples/triple_walk.h"
#include "triples/visit_rules.h"
#include "triples/walk_driver.h"

namespace infodiv {

ColumnMoments column_moments(const double* x, std::size_t rows) noexcept {
  ColumnMoments m;
  CompensatedSum positive, negative;
  for (std::size_t r = 0; r < rows; ++r) {
    const double a = std::fabs(x[r]);
    if (x[r] > 0) {
      positive.add(a);
      m.positive.largest = std::max(m.positive.largest, a);
    } else if (x[r] < 0) {
      negative.add(a);
      m.negative.largest = std::max(m.negative.largest, a);
    }
  }
  m.positive.mass = positive.value();
  m.negative.mass = negative.value();
  // Second pass: a / mass <= 1, so every term has the same sign.
  CompensatedSum positive_spread, negative_spread;
  for (std::size_t r = 0; r < rows; ++r) {
    if (x[r] > 0) {
      const double q = x[r] / m.positive.mass;
      if (q > 0) positive_spread.add(q * natural_log(q));
    } else if (x[r] < 0) {
      const double q = -x[r] / m.negative.mass;
      if (q > 0) negative_spread.add(q * natural_log(q));
    }
  }
  m.positive.spread = positive_spread.value();
  m.negative.spread = negative_spread.value();
  return m;
}

double pooled_entropy(const ColumnMoments* const* columns, std::size_t count, double total) noexcept {
  const bool positive = total > 0;
  const double s = std::fabs(total);
  double h = 0;
  for (std::size_t c = 0; c < count; ++c) {
    const SignedMass& side = positive ? columns[c]->positive : columns[c]->negative;
    if (side.mass == 0) continue;
    const double w = side.mass / s;
    if (!finite(w)) return w;  // the logarithm takes finite arguments only
    const double grouping = w > 0 ? -(w * natural_log(w)) : 0;
    h = h + (-(w * side.spread) + grouping);
  }
  return h / ln2();
}

namespace {

// The entropy source of the fast walk (walk_driver.h): the closed forms over
// column moments. The single and pair entropies are tabulated once; a visit
// that the bound proves finite takes them and one pooled triple entropy, any
// other visit is evaluated in full, with the overflow checks of the exact
// kernels made on each column's largest cell.
class ClosedFormEntropies : public UnitBatches {
 public:
  struct Unit {};

  explicit ClosedFormEntropies(const VisitRules& rules) : rules_(rules), n_(rules.columns()) {
    allocate_pair_tables(n_, sizeof(double), [this](std::size_t cells) { pair_.assign(cells, 0); });
    const DataMatrix& m = rules.matrix();
    moments_.reserve(n_);
    for (std::size_t c = 0; c < n_; ++c) moments_.push_back(column_moments(m.column(c), m.rows()));
    // A column whose total fails is never read: its visits stop first.
    single_.assign(n_, 0);
    for (std::size_t c = 0; c < n_; ++c) {
      const double t = rules.column_total(c);
      if (finite(t) && t != 0) single_[c] = entropy_of({c}, t);
    }
    for (std::size_t a = 0; a < n_; ++a) {
      for (std::size_t b = a + 1; b < n_; ++b) {
        const double t = rules.column_total(a) + rules.column_total(b);
        if (finite(t) && t != 0) pair_[a * n_ + b] = entropy_of({a, b}, t);
      }
    }
  }

  void begin_batch(std::size_t, std::size_t, std::size_t, Unit&) const {}

  std::optional<ErrorKind> record_entropies(std::size_t i, std::size_t j, std::size_t k, const VisitTotals& s,
                                            bool proven_finite, const Unit&, TripleEntropies& e) const {
    if (!proven_finite) return full_entropies(i, j, k, s, e);
    entropies_from_tables(single_, pair_, n_, i, j, k, e);
    e.ijk = entropy_of({i, j, k}, s.ijk);
    if (!finite(e.ijk)) return ErrorKind::Overflow;
    return std::nullopt;
  }

  std::optional<ErrorKind> full_entropies(std::size_t i, std::size_t j, std::size_t k, const VisitTotals& s,
                                          TripleEntropies& e) const {
    const std::size_t column[3] = {i, j, k};
    for (const VisitProportion& p : visit_proportions(s)) {
      if (proportion_overflows(column[p.member], p.total, p.single)) return ErrorKind::Overflow;
    }
    e.i = entropy_of({i}, s.i);
    e.j = entropy_of({j}, s.j);
    e.k = entropy_of({k}, s.k);
    e.ij = entropy_of({i, j}, s.ij);
    e.ik = entropy_of({i, k}, s.ik);
    e.jk = entropy_of({j, k}, s.jk);
    e.ijk = entropy_of({i, j, k}, s.ijk);
    for (double v : {e.i, e.j, e.k, e.ij, e.ik, e.jk, e.ijk}) {
      if (!finite(v)) return ErrorKind::Overflow;
    }
    return std::nullopt;
  }

 private:
  double entropy_of(std::initializer_list<std::size_t> cs, double total) const {
    const ColumnMoments* cols[3];
    std::size_t count = 0;
    for (std::size_t c : cs) cols[count++] = &moments_[c];
    return pooled_entropy(cols, count, total);
  }

  // Whether the largest proportion of column c over `total`, or its term,
  // leaves the double range. The largest |x| / |total| is the largest |p| of
  // the exact kernels, since division rounds monotonically; the largest term
  // belongs to the largest positive p.
  bool proportion_overflows(std::size_t c, double total, bool single) const {
    if (!finite(rules_.largest_magnitude(c) / total)) return true;
    const ColumnMoments& cm = moments_[c];
    const double a = total > 0 ? cm.positive.largest : cm.negative.largest;
    const double p = a / std::fabs(total);
    if (!(p > 1)) return false;
    const double term = single ? p * (natural_log(p) / ln2()) : (p * natural_log(p)) / ln2();
    return !finite(term);
  }

  const VisitRules& rules_;
  std::size_t n_;
  std::vector<ColumnMoments> moments_;
  std::vector<double> single_;
  std::vector<double> pair_;
};

}  // namespace

void analyze_triples_fast(const DataMatrix& matrix, const TripleSink& sink, const RunControl& control,
                          unsigned threads) {
  const VisitRules rules(matrix);
  walk_triples(rules, [&] { return ClosedFormEntropies(rules); }, sink, control, worker_count(threads));
}

void analyze_triples_fast_part(const DataMatrix& matrix, const WalkPart& part, const TripleSink& sink,
                               const RunControl& control, unsigned threads) {
  const VisitRules rules(matrix);
  walk_triples(rules, [&] { return ClosedFormEntropies(rules); }, sink, control, worker_count(threads), &part);
}

}  // namespace infodiv
