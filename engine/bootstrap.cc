#include "engine/bootstrap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include "core/compensated_sum.h"
#include "core/finite.h"
#include "core/ordered_work.h"
#include "core/random_draws.h"
#include "core/run_error.h"
#include "diversity/closed_form.h"
#include "diversity/column_diversity.h"
#include "diversity/row_similarity.h"
#include "engine/output_fields.h"
#include "engine/record_writer.h"
#include "input/text_rules.h"
#include "triples/visit_rules.h"

namespace infodiv {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t kMeasures = kColumnFields.size();

// Two dot products of `row` with `a` and with `b` over n entries, each in
// four interleaved partial sums: a regrouping, which the closed forms allow
// (docs/fast-mode.md), and what lets the compiler use vector lanes.
void two_dots(const double* row, const double* a, const double* b, std::size_t n, double& row_a,
              double& row_b) noexcept {
  double sum_a[4] = {0, 0, 0, 0}, sum_b[4] = {0, 0, 0, 0};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    for (std::size_t k = 0; k < 4; ++k) {
      sum_a[k] = sum_a[k] + row[i + k] * a[i + k];
      sum_b[k] = sum_b[k] + row[i + k] * b[i + k];
    }
  }
  for (std::size_t k = 0; i < n; ++i, ++k) {
    sum_a[k] = sum_a[k] + row[i] * a[i];
    sum_b[k] = sum_b[k] + row[i] * b[i];
  }
  row_a = (sum_a[0] + sum_a[1]) + (sum_a[2] + sum_a[3]);
  row_b = (sum_b[0] + sum_b[1]) + (sum_b[2] + sum_b[3]);
}

// The pair sums of a column over its positive rows P with a given
// similarity S (symmetric, 1 on its diagonal), where replicate row r is
// observed row row_of[r]. With the proportions and the positive rows gathered
// by observed row, a_o (the sum of their p_r) and c_o (their count):
//
//   sum_{r<s in P} p_r p_s S(r, s) = sum_{o<t} a_o a_t S(o, t) + (sum_o a_o^2 - sum_r p_r^2) / 2
//   sum_{r<s in P} S(r, s)         = sum_{o<t} c_o c_t S(o, t) + (sum_o c_o^2 - m) / 2
//
// (the second terms are the pairs of copies of one observed row, whose
// similarity is 1), so that the quadratic sum is the Simpson sum minus the
// first and the disparity sum m (m - 1) / 2 minus the second: two contiguous
// dot products per observed row over the upper triangle, O(observed rows^2)
// per column. Every pair of P qualifies unless a product of proportions
// underflows (proportions below 2^-537): such a column takes the pair loop in
// pair order instead.
PairSums given_pair_sums(const double* profile, std::size_t rows, const SimilarityMatrix& given,
                         const std::size_t* row_of, const ColumnStatistics& stats, std::vector<double>& gathered) {
  const std::size_t n = given.rows;
  gathered.assign(2 * n, 0);
  double* mass = gathered.data();
  double* count = gathered.data() + n;
  CompensatedSum simpson, before, squares;
  std::int64_t m = 0;
  double smallest = 1;
  for (std::size_t r = 0; r < rows; ++r) {
    const double p = profile[r];
    if (!(p > 0)) continue;
    simpson.add(p * before.value());
    before.add(p);
    squares.add(p * p);
    mass[row_of[r]] += p;
    count[row_of[r]] += 1;
    smallest = std::min(smallest, p);
    ++m;
  }
  PairSums sums;
  if (smallest * smallest == 0) {
    const double evenness = 1 - stats.gini;
    for (std::size_t r = 0; r < rows; ++r) {
      if (!(profile[r] > 0)) continue;
      const double* similarity_row = given.values.data() + row_of[r] * n;
      for (std::size_t s = r + 1; s < rows; ++s) {
        const double product = profile[r] * profile[s];
        if (!(product > 0)) continue;
        add_pair(sums, product, 1 - similarity_row[row_of[s]], evenness, stats.positive_share);
      }
    }
    return sums;
  }
  CompensatedSum weighted, plain, mass_squares, count_squares;
  for (std::size_t o = 0; o < n; ++o) {
    if (count[o] == 0) continue;
    mass_squares.add(mass[o] * mass[o]);
    count_squares.add(count[o] * count[o]);
    double row_mass = 0, row_count = 0;
    const std::size_t next = o + 1;
    two_dots(given.values.data() + o * n + next, mass + next, count + next, n - next, row_mass, row_count);
    weighted.add(mass[o] * row_mass);
    plain.add(count[o] * row_count);
  }
  const std::int64_t pairs = m * (m > 0 ? m - 1 : 0) / 2;
  sums.simpson = simpson.value();
  sums.quadratic = sums.simpson - (weighted.value() + (mass_squares.value() - squares.value()) / 2);
  sums.disparity =
      static_cast<double>(pairs) - (plain.value() + (count_squares.value() - static_cast<double>(m)) / 2);
  sums.combined = ((1 - stats.gini) * sums.disparity) * stats.positive_share;
  sums.pair_count = pairs;
  return sums;
}

// A replicate's working space, one per slot of the ordered work.
struct Scratch {
  std::vector<std::size_t> row_of;  // the observed row behind each replicate row
  std::vector<double> cells, profile;
  std::vector<double> gathered;  // given_pair_sums' proportions and counts by observed row
  UnitRows unit;  // under Resample::Rows with the cosine: the drawn rows' unit vectors
};

}  // namespace

double percentile(std::span<const double> sorted, double q) noexcept {
  const double h = static_cast<double>(sorted.size() - 1) * q;
  const auto k = static_cast<std::size_t>(h);
  if (k + 1 >= sorted.size()) return sorted[sorted.size() - 1];
  return sorted[k] + (h - static_cast<double>(k)) * (sorted[k + 1] - sorted[k]);
}

Interval percentile_interval(std::vector<double>& values, double level) {
  const auto defined_end = std::partition(values.begin(), values.end(), [](double v) { return !std::isnan(v); });
  std::sort(values.begin(), defined_end);
  Interval out;
  out.defined = static_cast<std::size_t>(defined_end - values.begin());
  if (out.defined == 0) {
    out.lower = out.upper = kNan;
    return out;
  }
  const std::span<const double> sorted(values.data(), out.defined);
  out.lower = percentile(sorted, (1 - level) / 2);
  out.upper = percentile(sorted, (1 + level) / 2);
  return out;
}

bool is_count(double cell) noexcept {
  return cell >= 0 && cell < 0x1p53 && cell == static_cast<double>(static_cast<std::uint64_t>(cell));
}

std::string not_a_count_message(double cell, std::string_view counts_option, std::string_view rows_option) {
  std::string message;
  append_double(message, cell);
  message += " is not a non-negative integer, which ";
  message += counts_option;
  message += " draws; ";
  message += rows_option;
  message += " takes any numbers";
  return message;
}

void check_counts(const DataMatrix& matrix, std::size_t columns, const std::vector<std::string>& row_names,
                  const std::vector<std::string>& column_names) {
  for (std::size_t c = 0; c < columns; ++c) {
    const double* x = matrix.column(c);
    for (std::size_t r = 0; r < matrix.rows(); ++r) {
      if (is_count(x[r])) continue;
      std::string place = "row " + std::to_string(r);
      if (r < row_names.size()) place += " (" + quoted_excerpt(row_names[r]) + ")";
      place += ", column " + std::to_string(c);
      if (c < column_names.size()) place += " (" + quoted_excerpt(column_names[c]) + ")";
      throw RunError(ErrorKind::NotACount,
                     place + ": " + not_a_count_message(x[r], "--resample counts", "--resample rows"));
    }
  }
}

double ReplicateStore::measure(std::size_t column, std::size_t field, std::size_t replicate) const noexcept {
  return measures[(column * kMeasures + field) * replicates + replicate];
}

ReplicateStore empty_replicate_store(std::size_t columns, std::size_t replicates, BootstrapNeeds needs) {
  ReplicateStore store;
  store.columns = columns;
  store.replicates = replicates;
  if (needs.columns) store.measures.assign(columns * kMeasures * replicates, kNan);
  if (needs.triples) {
    store.moments.assign(columns * replicates, ColumnMoments{});
    store.totals.assign(columns * replicates, 0);
  }
  return store;
}

ReplicateValues replicate_values(const ReplicateStore& store, std::size_t replicate) {
  const std::size_t n = store.replicates;
  ReplicateValues values;
  if (!store.measures.empty()) {
    values.measures.resize(store.columns * kMeasures);
    for (std::size_t m = 0; m < values.measures.size(); ++m) values.measures[m] = store.measures[m * n + replicate];
  }
  if (!store.moments.empty()) {
    values.moments.resize(store.columns);
    values.totals.resize(store.columns);
    for (std::size_t c = 0; c < store.columns; ++c) {
      values.moments[c] = store.moments[c * n + replicate];
      values.totals[c] = store.totals[c * n + replicate];
    }
  }
  return values;
}

void set_replicate_values(ReplicateStore& store, std::size_t replicate, const ReplicateValues& values) {
  const std::size_t n = store.replicates;
  if (replicate >= n || values.measures.size() != (store.measures.empty() ? 0 : store.columns * kMeasures) ||
      values.moments.size() != (store.moments.empty() ? 0 : store.columns) ||
      values.totals.size() != values.moments.size()) {
    throw std::invalid_argument("a replicate's values that do not fit its store");
  }
  for (std::size_t m = 0; m < values.measures.size(); ++m) store.measures[m * n + replicate] = values.measures[m];
  for (std::size_t c = 0; c < values.moments.size(); ++c) {
    store.moments[c * n + replicate] = values.moments[c];
    store.totals[c * n + replicate] = values.totals[c];
  }
}

ReplicateStore bootstrap_replicates(const DataMatrix& matrix, std::size_t columns, const SimilarityMatrix* given,
                                    const BootstrapOptions& options, BootstrapNeeds needs, unsigned threads,
                                    const RunControl& control, const ReplicateDone& done) {
  return bootstrap_replicate_range(matrix, columns, given, options, needs, threads, control, 0, options.replicates,
                                   done);
}

ReplicateStore bootstrap_replicate_range(const DataMatrix& matrix, std::size_t columns, const SimilarityMatrix* given,
                                         const BootstrapOptions& options, BootstrapNeeds needs, unsigned threads,
                                         const RunControl& control, std::size_t first, std::size_t end,
                                         const ReplicateDone& done) {
  if (first > end || end > options.replicates) throw std::invalid_argument("replicates beyond the bootstrap's");
  const std::size_t replicates = end - first;
  ReplicateStore store = empty_replicate_store(columns, replicates, needs);
  const std::size_t rows = matrix.rows();
  // The observed rows' unit vectors: the cosine of every replicate under
  // Counts, and the rows that Rows draws from (a drawn row is a copy, so its
  // unit vector is the observed row's).
  UnitRows observed;
  if (needs.columns && given == nullptr) {
    std::vector<double> squares(rows, 0);
    for (std::size_t r = 0; r < rows; ++r) squares[r] = gram_cell(matrix, r, r);
    observed = unit_rows(matrix, squares);
  }
  std::vector<double> totals(columns, 0);
  for (std::size_t c = 0; c < columns; ++c) {
    for (std::size_t r = 0; r < rows; ++r) totals[c] = totals[c] + matrix.column(c)[r];
  }

  const unsigned workers = worker_count(threads);
  const std::size_t window = 2 * static_cast<std::size_t>(workers) + 2;
  std::vector<Scratch> scratch(window);
  auto compute = [&](std::size_t b, std::size_t slot) {
    Scratch& s = scratch[slot];
    s.row_of.resize(rows);
    s.cells.resize(rows);
    s.profile.resize(rows);
    const auto replicate = static_cast<std::uint32_t>(first + b);
    if (options.resample == Resample::Rows) {
      DrawStream stream(options.seed, replicate, 0, DrawPurpose::Rows);
      for (std::size_t r = 0; r < rows; ++r) s.row_of[r] = index_draw(stream, rows);
      if (needs.columns && given == nullptr) {
        s.unit.columns = observed.columns;
        s.unit.rows = rows;
        s.unit.cells.resize(observed.cells.size());
        s.unit.length2.resize(rows);
        for (std::size_t r = 0; r < rows; ++r) {
          std::copy_n(observed.row(s.row_of[r]), observed.columns, s.unit.cells.data() + r * observed.columns);
          s.unit.length2[r] = observed.length2[s.row_of[r]];
        }
      }
    } else {
      for (std::size_t r = 0; r < rows; ++r) s.row_of[r] = r;
    }
    const UnitRows& unit = options.resample == Resample::Rows ? s.unit : observed;
    for (std::size_t c = 0; c < columns; ++c) {
      // Between columns too: one replicate of a wide table can take longer
      // than the second within which a stop request is answered.
      control.poll();
      const double* x = matrix.column(c);
      if (options.resample == Resample::Rows) {
        for (std::size_t r = 0; r < rows; ++r) s.cells[r] = x[s.row_of[r]];
      } else if (totals[c] > 0) {
        DrawStream stream(options.seed, replicate, static_cast<std::uint32_t>(c), DrawPurpose::Counts);
        multinomial_draw(stream, static_cast<std::uint64_t>(totals[c]), x, rows, s.cells.data());
      } else {
        std::fill(s.cells.begin(), s.cells.end(), 0.0);
      }
      const std::size_t at = c * replicates + b;
      if (needs.triples) {
        store.moments[at] = column_moments(s.cells.data(), rows);
        double total = 0;
        for (std::size_t r = 0; r < rows; ++r) total = total + s.cells[r];
        store.totals[at] = total;
      }
      if (!needs.columns) continue;
      ColumnStatistics stats;
      ColumnValues values;
      std::optional<ErrorKind> error =
          column_statistics(s.cells.data(), rows, stats, s.profile.data(), 1, UndefinedMeasures::Nan);
      if (!error) {
        const PairSums sums = given != nullptr
                                  ? given_pair_sums(s.profile.data(), rows, *given, s.row_of.data(), stats, s.gathered)
                                  : closed_form_pair_sums(s.profile.data(), unit, stats);
        error = derive_column_values(stats, sums, rows, values, UndefinedMeasures::Nan);
      }
      if (error) continue;  // every measure of this replicate stays NaN
      for (std::size_t f = 0; f < kMeasures; ++f) {
        const OutputField<ColumnValues>& field = kColumnFields[f];
        store.measures[(c * kMeasures + f) * replicates + b] =
            field.kind == FieldKind::Integer ? static_cast<double>(field.integer(values)) : field.number(values);
      }
    }
  };
  auto consume = [&](std::size_t b, std::size_t) {
    if (done) done(b, store);
    control.report("bootstrap", first + b + 1, options.replicates);
  };
  run_in_order(replicates, workers, window, compute, consume, control);
  return store;
}

double replicate_interaction(const ReplicateStore& store, std::size_t i, std::size_t j, std::size_t k,
                             std::size_t b) noexcept {
  const std::size_t n = store.replicates;
  const ColumnMoments* m[3] = {&store.moments[i * n + b], &store.moments[j * n + b], &store.moments[k * n + b]};
  const VisitTotals s = visit_totals(store.totals[i * n + b], store.totals[j * n + b], store.totals[k * n + b]);
  for (double t : {s.i, s.j, s.k, s.ij, s.ik, s.jk, s.ijk}) {
    if (t == 0 || !finite(t)) return kNan;
  }
  const ColumnMoments* ij[2] = {m[0], m[1]};
  const ColumnMoments* ik[2] = {m[0], m[2]};
  const ColumnMoments* jk[2] = {m[1], m[2]};
  TripleEntropies e;
  e.i = pooled_entropy(&m[0], 1, s.i);
  e.j = pooled_entropy(&m[1], 1, s.j);
  e.k = pooled_entropy(&m[2], 1, s.k);
  e.ij = pooled_entropy(ij, 2, s.ij);
  e.ik = pooled_entropy(ik, 2, s.ik);
  e.jk = pooled_entropy(jk, 2, s.jk);
  e.ijk = pooled_entropy(m, 3, s.ijk);
  const double value = interaction_information(e);
  return finite(value) ? value : kNan;
}

}  // namespace infodiv
