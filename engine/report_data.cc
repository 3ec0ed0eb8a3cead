#include "engine/report_data.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "engine/output_fields.h"

namespace infodiv {
namespace {

// floor(a / 2) for either sign.
std::int64_t half_down(std::int64_t a) noexcept { return a >= 0 ? a / 2 : -((1 - a) / 2); }

// floor(x) for |x| < 2^62, without a call into the C library: beyond 2^53
// every double is whole, so the conversions are exact.
std::int64_t floor_to_int(double x) noexcept {
  const auto truncated = static_cast<std::int64_t>(x);
  return static_cast<double>(truncated) > x ? truncated - 1 : truncated;
}

}  // namespace

double Histogram::bin_width() const noexcept { return std::ldexp(1.0, exponent_); }

std::span<const std::uint64_t> Histogram::counts() const noexcept {
  if (total_ == 0) return {};
  return std::span<const std::uint64_t>(counts_).subspan(static_cast<std::size_t>(low_ - start_),
                                                         static_cast<std::size_t>(high_ - low_ + 1));
}

void Histogram::widen() {
  std::array<std::uint64_t, kMaxBins> merged{};
  const std::int64_t start = half_down(start_);
  for (std::int64_t b = low_; b <= high_; ++b) {
    merged[static_cast<std::size_t>(half_down(b) - start)] += counts_[static_cast<std::size_t>(b - start_)];
  }
  counts_ = merged;
  start_ = start;
  low_ = half_down(low_);
  high_ = half_down(high_);
  ++exponent_;
  scale_ /= 2;
  limit_ *= 2;
}

void Histogram::add(double value) {
  // Bin indices stay well inside int64: |value| / width < 2^62. Scaling by
  // a power of two is exact, so each value lands in its true bin.
  if (std::fabs(value) < limit_) {
    const auto bin = floor_to_int(value * scale_);
    if (bin >= low_ && bin <= high_) {
      ++counts_[static_cast<std::size_t>(bin - start_)];
      ++total_;
      return;
    }
  }
  while (!(std::fabs(value) < limit_)) widen();
  auto bin = floor_to_int(value * scale_);
  if (total_ == 0) {
    start_ = bin - static_cast<std::int64_t>(kMaxBins / 2);
    low_ = high_ = bin;
  } else {
    constexpr auto max_span = static_cast<std::int64_t>(kMaxBins);
    while (std::max(high_, bin) - std::min(low_, bin) >= max_span) {
      widen();
      bin = floor_to_int(value * scale_);
    }
    low_ = std::min(low_, bin);
    high_ = std::max(high_, bin);
    if (low_ < start_ || high_ >= start_ + max_span) {
      // Re-centre the used bins in the array.
      const std::int64_t start = low_ - (max_span - (high_ - low_ + 1)) / 2;
      std::array<std::uint64_t, kMaxBins> moved{};
      for (std::int64_t b = start_; b < start_ + max_span; ++b) {
        const std::uint64_t n = counts_[static_cast<std::size_t>(b - start_)];
        if (n != 0) moved[static_cast<std::size_t>(b - start)] = n;
      }
      counts_ = moved;
      start_ = start;
    }
  }
  ++counts_[static_cast<std::size_t>(bin - start_)];
  ++total_;
}

PairSummaries::PairSummaries(std::size_t columns) : columns_(columns) {
  const std::size_t pairs = columns < 2 ? 0 : columns * (columns - 1) / 2;
  row_offset_.resize(columns);
  // Row i starts after the n - 1, n - 2, ..., n - i pairs of the rows before
  // it, and its first pair is (i, i + 1).
  std::size_t start = 0;
  for (std::size_t i = 0; i < columns; ++i) {
    row_offset_[i] = start - (i + 1);  // wraps for i = 0; index() wraps back
    start += columns - i - 1;
  }
  entropy_.assign(pairs, 0.0);
  strongest_.assign(pairs, std::numeric_limits<double>::quiet_NaN());
  third_.assign(pairs, static_cast<std::uint32_t>(columns));
}

void PairSummaries::update(std::size_t pair, double entropy, double interaction, std::size_t third) noexcept {
  // True for the first triple of the pair too: no comparison holds with NaN.
  if (!(std::fabs(interaction) <= std::fabs(strongest_[pair]))) {
    entropy_[pair] = entropy;
    strongest_[pair] = interaction;
    third_[pair] = static_cast<std::uint32_t>(third);
  }
}

void PairSummaries::offer(const TripleValues& v) {
  update(index(v.i, v.j), v.entropy.ij, v.interaction, v.k);
  update(index(v.i, v.k), v.entropy.ik, v.interaction, v.j);
  update(index(v.j, v.k), v.entropy.jk, v.interaction, v.i);
}

namespace {

// The cells sorted ascending by an LSD radix sort of their bits, mapped so
// that unsigned order is the doubles' order (no NaN comes here). A byte
// that every cell shares costs no pass: the low bytes of whole numbers, say.
// Several times faster than a comparison sort on long columns, which keeps
// the report's share of a run small.
std::vector<double> sorted_cells(const double* cells, std::size_t rows) {
  std::vector<std::uint64_t> keys(rows), spare(rows);
  std::uint64_t any = 0, all = ~std::uint64_t{0};
  for (std::size_t r = 0; r < rows; ++r) {
    const auto bits = std::bit_cast<std::uint64_t>(cells[r]);
    const std::uint64_t key = (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
    keys[r] = key;
    any |= key;
    all &= key;
  }
  for (unsigned shift = 0; shift < 64; shift += 8) {
    if ((((any ^ all) >> shift) & 0xFF) == 0) continue;  // every key has this byte
    std::array<std::size_t, 257> start{};
    for (const std::uint64_t key : keys) ++start[((key >> shift) & 0xFF) + 1];
    for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    for (const std::uint64_t key : keys) spare[start[(key >> shift) & 0xFF]++] = key;
    keys.swap(spare);
  }
  std::vector<double> sorted(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::uint64_t key = keys[r];
    sorted[r] = std::bit_cast<double>((key >> 63) != 0 ? key & ~(std::uint64_t{1} << 63) : ~key);
  }
  return sorted;
}

}  // namespace

std::vector<double> lorenz_curve(const double* cells, std::size_t rows, std::size_t points) {
  const std::vector<double> sorted = sorted_cells(cells, rows);
  // cumulative[k]: the sum of the k smallest cells, added in sorted order.
  std::vector<double> cumulative(rows + 1, 0.0);
  for (std::size_t k = 0; k < rows; ++k) cumulative[k + 1] = cumulative[k] + sorted[k];
  const double sum = cumulative[rows];
  std::vector<double> curve(points);
  const std::size_t steps = points - 1;
  for (std::size_t q = 0; q < points; ++q) {
    // The population share q / steps is k whole cells and a fraction of the next.
    const std::size_t k = q * rows / steps;
    const std::size_t remainder = q * rows % steps;
    double held = cumulative[k];
    if (remainder != 0) held += static_cast<double>(remainder) / static_cast<double>(steps) * sorted[k];
    curve[q] = held / sum;
  }
  return curve;
}

ReportAggregates::ReportAggregates(std::size_t column_count) : pairs(column_count) {}

void ReportAggregates::add_triple(const TripleValues& values) {
  ++triples;
  histogram.add(values.interaction);
  highest.offer(values);
  lowest.offer(values);
  pairs.offer(values);
}

void ReportAggregates::add_column(const ColumnValues& values, const double* cells, std::size_t rows) {
  columns.push_back(values);
  const std::vector<double> curve = lorenz_curve(cells, rows, kLorenzPoints);
  lorenz.insert(lorenz.end(), curve.begin(), curve.end());
}

TripleSink reporting_triples(ReportAggregates& report, TripleSink next) {
  report.triple_phase_run = true;
  TripleSink sink;
  sink.prepare = next.prepare;
  sink.accept = [&report, accept = std::move(next.accept)](std::span<const TripleValues> records,
                                                           std::string_view prepared) {
    for (const TripleValues& values : records) report.add_triple(values);
    accept(records, prepared);
  };
  return sink;
}

ColumnSink reporting_columns(ReportAggregates& report, const DataMatrix& matrix, ColumnSink next) {
  report.column_phase_run = true;
  return [&report, &matrix, next = std::move(next)](const ColumnValues& values, std::size_t column) {
    report.add_column(values, matrix.column(column), matrix.rows());
    next(values, column);
  };
}

IntervalValueSinks reporting_intervals(ReportAggregates& report, const BootstrapOptions& options) {
  ReportIntervals& intervals = report.intervals.emplace();
  intervals.options = options;
  std::vector<TripleValues> highest = report.highest.ranked(), lowest = report.lowest.ranked();
  intervals.highest.resize(highest.size());
  intervals.lowest.resize(lowest.size());
  IntervalValueSinks sinks;
  sinks.column = [&intervals](const ColumnInterval& line) {
    const std::size_t at = line.column * kColumnFields.size() + line.field;
    if (intervals.columns.size() <= at) intervals.columns.resize(at + 1);
    intervals.columns[at] = line.interval;
  };
  sinks.triple = [&intervals, highest = std::move(highest), lowest = std::move(lowest)](const TripleInterval& line) {
    const TripleEstimate& t = line.triple;
    for (const auto& [ranked, kept] : {std::tie(highest, intervals.highest), std::tie(lowest, intervals.lowest)}) {
      for (std::size_t r = 0; r < ranked.size(); ++r) {
        if (ranked[r].i == t.i && ranked[r].j == t.j && ranked[r].k == t.k) kept[r] = line;
      }
    }
  };
  return sinks;
}

ProfileSink reporting_profiles(ReportAggregates& report, std::span<const double> orders, ProfileSink next) {
  report.profile_phase_run = true;
  report.profile_orders.assign(orders.begin(), orders.end());
  return [&report, next = std::move(next)](std::span<const ProfilePoint> points, std::size_t column) {
    report.profiles.insert(report.profiles.end(), points.begin(), points.end());
    next(points, column);
  };
}

}  // namespace infodiv
