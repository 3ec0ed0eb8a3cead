// Bootstrap intervals of every column measure and of the interaction
// information of the triples a run writes (--bootstrap B): B replicate
// tables, each drawn by the counter-based generator of core/random_draws.h
// keyed by (seed, replicate, column), so that the replicates are the same
// bits for any thread count; each replicate's measures by the closed forms of
// the fast mode; percentile intervals over the replicates in which a measure
// has a value. docs/bootstrap.md gives every draw and formula.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/data_matrix.h"
#include "core/run_control.h"
#include "core/similarity_matrix.h"
#include "triples/closed_form.h"

namespace infodiv {

// What a replicate redraws: each column's cells as a multinomial sample of
// its total over its proportions (the similarity stays the observed table's,
// or the given one), or the table's rows with replacement as units (the
// similarity then that of the drawn rows).
enum class Resample { Counts, Rows };

inline constexpr std::uint64_t kDefaultBootstrapSeed = 1;

struct BootstrapOptions {
  std::uint32_t replicates = 0;  // B (--bootstrap); 0: no bootstrap
  std::uint64_t seed = kDefaultBootstrapSeed;
  double level = 0.95;  // the intervals' nominal coverage, in (0, 1)
  Resample resample = Resample::Counts;
};

// The q-quantile of the ascending values v_0 <= ... <= v_{n-1} (n >= 1):
// h = (n - 1) q, k = floor(h), v_k + (h - k) (v_{k+1} - v_k), and v_k where
// k = n - 1. Does not throw.
double percentile(std::span<const double> sorted, double q) noexcept;

struct Interval {
  double lower = 0, upper = 0;  // NaN when no replicate has a value
  std::size_t defined = 0;      // the replicates with a value
};

// The percentile interval at level L of `values`, the quantiles (1 - L) / 2
// and (1 + L) / 2 of the values that are not NaN. Sorts `values` and moves
// the NaNs to its end. Does not throw.
Interval percentile_interval(std::vector<double>& values, double level);

// Whether Resample::Counts can draw from `cell`: a non-negative integer
// below 2^53, which a double holds exactly along with every smaller one.
bool is_count(double cell) noexcept;

// The message of a cell that is not a count, after its place: the cell and
// what to do, in the words of `counts_option` and `rows_option` (the
// front end's names of the two schemes).
std::string not_a_count_message(double cell, std::string_view counts_option, std::string_view rows_option);

// Under Resample::Counts every cell of the first `columns` columns must be a
// non-negative integer below 2^53; throws RunError "Not a count" at the first
// that is not (in column order, then row order), naming its row and column,
// with their names where the table has them, and the cell.
void check_counts(const DataMatrix& matrix, std::size_t columns, const std::vector<std::string>& row_names,
                  const std::vector<std::string>& column_names);

// The replicates' values, in memory O(B * columns): every column measure
// (the fields of kColumnFields, as doubles, NaN without a value) and what
// the triples' closed forms take of each column.
struct ReplicateStore {
  std::size_t columns = 0, replicates = 0;
  std::vector<double> measures;        // [(column * kColumnFields.size() + field) * replicates + replicate]
  std::vector<ColumnMoments> moments;  // [column * replicates + replicate]
  std::vector<double> totals;          // the column's total, summed in row order; same index

  double measure(std::size_t column, std::size_t field, std::size_t replicate) const noexcept;
};

// What the bootstrap computes: the column measures, the triples' moments,
// or both.
struct BootstrapNeeds {
  bool columns = true, triples = true;
};

// Runs once replicate `replicate` of a store is in it.
using ReplicateDone = std::function<void(std::size_t replicate, const ReplicateStore& store)>;

// The options.replicates replicates of the first `columns` columns of
// `matrix`, each with UndefinedMeasures::Nan (a replicate whose measure has
// no value counts as undefined). `given` (one row per matrix row) replaces
// the rows' cosine. Under Resample::Counts the cells must have passed
// check_counts. Replicates are computed on `threads` workers (0: every core);
// `done(b)` runs on the calling thread for b = 0, 1, ... in order once
// replicate b is in the store; the values do not depend on the thread count.
// Polls `control` between columns and reports the replicates to it; throws what
// `done` or the poll throws.
ReplicateStore bootstrap_replicates(const DataMatrix& matrix, std::size_t columns, const SimilarityMatrix* given,
                                    const BootstrapOptions& options, BootstrapNeeds needs, unsigned threads,
                                    const RunControl& control, const ReplicateDone& done);

// The same for the replicates first, ..., end - 1 of the options.replicates
// alone (first <= end <= options.replicates): a store of end - first
// replicates, replicate first + b at its index b (done(b) for b = 0, 1, ...),
// each the same bits as in the whole store, so that processes may share the
// replicates. Reports replicate first + b + 1 of options.replicates.
ReplicateStore bootstrap_replicate_range(const DataMatrix& matrix, std::size_t columns, const SimilarityMatrix* given,
                                         const BootstrapOptions& options, BootstrapNeeds needs, unsigned threads,
                                         const RunControl& control, std::size_t first, std::size_t end,
                                         const ReplicateDone& done);

// A store of `replicates` replicates of `columns` columns with nothing in
// it yet (every measure NaN), holding what `needs` asks for.
ReplicateStore empty_replicate_store(std::size_t columns, std::size_t replicates, BootstrapNeeds needs);

// One replicate's values of a store: its measures ([column *
// kColumnFields.size() + field]), moments and totals ([column]), each empty
// where the store holds none; as exact doubles, for a store filled elsewhere.
struct ReplicateValues {
  std::vector<double> measures;
  std::vector<ColumnMoments> moments;
  std::vector<double> totals;
};
ReplicateValues replicate_values(const ReplicateStore& store, std::size_t replicate);
// Puts `values` at `replicate` of `store`, which holds the same kinds of
// values for the same columns; std::invalid_argument where it does not.
void set_replicate_values(ReplicateStore& store, std::size_t replicate, const ReplicateValues& values);

// The interaction information of columns i < j < k in replicate b, by the
// closed forms of the fast walk; NaN where a pooled total is 0 or a value
// leaves the double range. Does not throw.
double replicate_interaction(const ReplicateStore& store, std::size_t i, std::size_t j, std::size_t k,
                             std::size_t b) noexcept;

}  // namespace infodiv
