// What the HTML report shows, gathered while the run's records pass by: a
// histogram of the interaction information, the triples of lowest and of
// highest interaction information, a summary per pair of columns, each column's values
// with its Lorenz curve, and its diversity profile when the run computes one. Memory is O(columns² + columns × kLorenzPoints)
// whatever the number of triples and rows.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "diversity/column_diversity.h"
#include "diversity/profiles.h"
#include "engine/bootstrap_files.h"
#include "engine/top_triples.h"
#include "core/data_matrix.h"
#include "triples/triple_walk.h"

namespace infodiv {

// Exact counts of values in bins of one width w, a power of two: bin b holds
// [b·w, (b+1)·w). The width starts at 2^kFinestExponent and doubles (each
// pair of bins merged, counts kept) whenever the values seen would span more
// than kMaxBins bins, so the range need not be known in advance and the
// used bins number between about kMaxBins / 2 and kMaxBins.
class Histogram {
 public:
  static constexpr std::size_t kMaxBins = 128;
  // Far below any difference of entropies that is not rounding.
  static constexpr int kFinestExponent = -64;

  // Counts a finite value (the walk stops before a non-finite one).
  void add(double value);

  std::uint64_t total() const noexcept { return total_; }
  double bin_width() const noexcept;
  // The index b of the first bin that holds a value, and the counts from it
  // to the last such bin (empty when nothing was added).
  std::int64_t first_bin() const noexcept { return low_; }
  std::span<const std::uint64_t> counts() const noexcept;

 private:
  void widen();

  int exponent_ = kFinestExponent;  // bin width 2^exponent_
  double scale_ = std::ldexp(1.0, -kFinestExponent);   // 1 / width, exact
  double limit_ = std::ldexp(1.0, kFinestExponent + 62);  // |value| below which bins fit int64
  std::int64_t start_ = 0;          // the bin that counts_[0] holds
  std::int64_t low_ = 0, high_ = -1;  // the first and last bin that hold a value
  std::uint64_t total_ = 0;
  std::array<std::uint64_t, kMaxBins> counts_{};
};

// Per pair of columns i < j: the pooled pair entropy H_ij, and of the
// triples that hold the pair, the interaction information of largest
// magnitude (the first in the walk among equals) with the triple's third
// column. Pairs are stored as the upper triangle, row after row.
class PairSummaries {
 public:
  explicit PairSummaries(std::size_t columns);

  void offer(const TripleValues& values);

  std::size_t columns() const noexcept { return columns_; }
  std::size_t index(std::size_t i, std::size_t j) const noexcept { return row_offset_[i] + j; }
  // Indexed by index(i, j); a pair that no triple held has entropy 0, a
  // strongest interaction information of NaN and third == columns().
  std::span<const double> entropy() const noexcept { return entropy_; }
  std::span<const double> strongest() const noexcept { return strongest_; }
  std::span<const std::uint32_t> third() const noexcept { return third_; }

 private:
  void update(std::size_t pair, double entropy, double interaction, std::size_t third) noexcept;

  std::size_t columns_;
  std::vector<std::size_t> row_offset_;  // index(i, j) - j
  std::vector<double> entropy_, strongest_;
  std::vector<std::uint32_t> third_;
};

// Points of a column's Lorenz curve: the population share q / (points - 1)
// for q = 0..points-1 against the share of the column's sum held by the
// smallest cells, sorted ascending with zeros and negative cells as the Gini
// coefficient takes them, linear between the curve's vertices k / rows.
// The shares are of the sorted cells' sum added in sorted order, so the
// curve runs from 0 to 1 exactly. `rows` >= 1, `points` >= 2.
std::vector<double> lorenz_curve(const double* cells, std::size_t rows, std::size_t points);

inline constexpr std::size_t kLorenzPoints = 101;
inline constexpr std::size_t kExtremeTriples = 20;

// The bootstrap's intervals (--bootstrap) as its interval files hold them:
// of every column measure, and of the extreme triples that the triple file
// holds (under --top or --min-abs-interaction it may lack some).
struct ReportIntervals {
  BootstrapOptions options;
  std::vector<Interval> columns;  // [column * kColumnFields.size() + field]
  // By rank, as highest.ranked() and lowest.ranked(); empty where the
  // triple file lacks the triple.
  std::vector<std::optional<TripleInterval>> highest, lowest;
};

// Everything the report draws from a run's records.
struct ReportAggregates {
  // For a table of `columns` columns; 0 when no triple will come, which
  // saves the pair summaries.
  explicit ReportAggregates(std::size_t columns);

  // Triple phase.
  bool triple_phase_run = false;
  std::uint64_t triples = 0;
  Histogram histogram;
  TopTriples highest{kExtremeTriples, TripleRank::Highest};
  TopTriples lowest{kExtremeTriples, TripleRank::Lowest};
  PairSummaries pairs;

  // Column phase: each column's values and kLorenzPoints points of its
  // Lorenz curve, in column order.
  bool column_phase_run = false;
  std::vector<ColumnValues> columns;
  std::vector<double> lorenz;

  // Diversity profiles (--profile): the orders, and each column's points
  // at them, column after column.
  bool profile_phase_run = false;
  std::vector<double> profile_orders;
  std::vector<ProfilePoint> profiles;

  // Only when the bootstrap ran.
  std::optional<ReportIntervals> intervals;

  void add_triple(const TripleValues& values);
  void add_column(const ColumnValues& values, const double* cells, std::size_t rows);
};

// Sinks that hand every record to `report` before `next` sees it, so the
// report covers every triple whatever --top or --min-abs-interaction keep.
// `next`'s preparing stays on the walk's workers. `report` and `matrix` must
// outlive the sinks.
TripleSink reporting_triples(ReportAggregates& report, TripleSink next);
ColumnSink reporting_columns(ReportAggregates& report, const DataMatrix& matrix, ColumnSink next);
ProfileSink reporting_profiles(ReportAggregates& report, std::span<const double> orders, ProfileSink next);

// Value sinks of the bootstrap's interval tables that keep, in
// report.intervals, every column's intervals and those of the extreme
// triples. Made after the triple phase, whose extremes they look up.
IntervalValueSinks reporting_intervals(ReportAggregates& report, const BootstrapOptions& options);

}  // namespace infodiv
