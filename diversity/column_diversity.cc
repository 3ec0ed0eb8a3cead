/*
 * Runs the exact column phase and turns pair sums into column records. analyze_column_range first
 * runs the opening row checks. It then computes each column's statistics up to the first failing
 * one. Their proportions are interleaved into one GroupedPairSums, and a block pass computes row
 * similarities a few rows at a time and adds each pair into every column's sums. Afterward
 * derive_column_values converts each column's sums into a record, emitted in column order, and any
 * pending statistics stop is thrown last. undefined_stop maps a RunError back to its column by
 * parsing the place string that column_place writes, and recomputes that column's statistics to
 * classify the cause.
 */
#include "diversity/column_diversity.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "core/block_pass.h"
#include "core/finite.h"
#include "core/natural_log_avx2.h"
#include "core/ordered_work.h"
#include "core/run_error.h"
#include "diversity/row_similarity.h"

namespace infodiv {

// undefined_stop parses this exact "column N" form back with from_chars, so the two must change
// together.
std::string column_place(std::size_t c) { return "column " + std::to_string(c); }

std::optional<ErrorKind> derive_column_values(const ColumnStatistics& stats, const PairSums& sums,
                                              std::size_t rows, ColumnValues& v, UndefinedMeasures undefined) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const bool as_nan = undefined == UndefinedMeasures::Nan;
  v = ColumnValues{};
  v.stats = stats;
  v.pair_count = sums.pair_count;
  // Only in NaN mode: a column whose total was 0 has no proportions, so all six pair measures
  // become NaN without looking at the sums.
  if (as_nan && stats.total == 0) {
    v.rao_q = v.simpson = v.combined = v.mean_disparity = v.scaled_combined = v.rao_q_equivalent = nan;
    return std::nullopt;
  }
  // The raw sums are checked first and the doubled values again below, since doubling a finite
  // value near the double maximum can overflow.
  if (!finite(sums.simpson) || !finite(sums.quadratic) || !finite(sums.combined)) return ErrorKind::Overflow;
  v.rao_q = 2 * sums.quadratic;
  v.simpson = 2 * sums.simpson;
  if (!finite(v.rao_q) || !finite(v.simpson)) return ErrorKind::Overflow;
  // With no qualifying pair the means cannot be taken. The stop comes before the rao_q_equivalent
  // check, so it names this cause first.
  if (sums.pair_count == 0) {
    if (!as_nan) return ErrorKind::DivisionByZero;
    v.combined = v.mean_disparity = v.scaled_combined = nan;
  } else {
    const auto count = static_cast<double>(sums.pair_count);
    v.combined = sums.combined / count;
    v.mean_disparity = sums.disparity / count;
    // Scales the per-pair mean by the row count: a combined value of 0.25 over 40 rows gives 10.
    v.scaled_combined = v.combined * static_cast<double>(rows);
    if (!finite(v.combined) || !finite(v.mean_disparity) || !finite(v.scaled_combined)) {
      return ErrorKind::Overflow;
    }
  }
  const double complement = 1 - v.rao_q;
  // Only a rao_q of exactly 1 divides by zero. A rao_q near 1 gives a large but finite equivalent.
  if (complement == 0) {
    if (!as_nan) return ErrorKind::DivisionByZero;
    v.rao_q_equivalent = nan;
  } else {
    v.rao_q_equivalent = 1 / complement;
    if (!finite(v.rao_q_equivalent)) return ErrorKind::Overflow;
  }

  // sources[f] is converted into targets[f], so the two arrays must stay aligned entry for entry.
  const double* sources[6] = {&v.rao_q, &v.simpson, &v.combined,
                              &v.mean_disparity, &v.rao_q_equivalent, &v.scaled_combined};
  Decimal* targets[6] = {&v.rao_q_decimal, &v.simpson_decimal, &v.combined_decimal,
                         &v.mean_disparity_decimal, &v.rao_q_equivalent_decimal,
                         &v.scaled_combined_decimal};
  for (int f = 0; f < 6; ++f) {
    if (std::isnan(*sources[f])) continue;  // only under UndefinedMeasures::Nan
    auto decimal = Decimal::from_double(*sources[f]);
    if (!decimal) return ErrorKind::Overflow;
    *targets[f] = *decimal;
  }
  return std::nullopt;
}

// Reads the column from the error's place, for example "column 12" gives 12. Text after the number
// or a column outside the phase gives nullopt. The column's statistics are then recomputed to tell
// which undefined measure caused the stop.
std::optional<UndefinedStop> undefined_stop(const DataMatrix& matrix, std::size_t columns, const RunError& error) {
  const std::string_view prefix = "column ";
  const std::string& where = error.where();
  if (!matrix.loaded() || where.rfind(prefix, 0) != 0) return std::nullopt;
  std::size_t column = 0;
  const char* first = where.data() + prefix.size();
  const char* last = where.data() + where.size();
  const auto [end, parse_error] = std::from_chars(first, last, column);
  if (parse_error != std::errc() || end != last || column >= std::min(columns, matrix.columns())) {
    return std::nullopt;
  }
  const std::size_t rows = matrix.rows();
  std::vector<double> profile(rows);
  ColumnStatistics stats;
  const std::optional<ErrorKind> kind = column_statistics(matrix.column(column), rows, stats, profile.data(), 1);
  if (error.kind() == ErrorKind::ColumnTotalNotPositive) {
    // Only a total of exactly 0 has no proportions. A negative total is a real stop, not an
    // undefined measure.
    if (kind != ErrorKind::ColumnTotalNotPositive || stats.total != 0) return std::nullopt;
    return UndefinedStop{column, UndefinedCause::ZeroTotal, stats.positive_count};
  }
  if (error.kind() != ErrorKind::DivisionByZero) return std::nullopt;
  // A division by zero from the statistics themselves is the single-row case, where the corrected
  // Gini has no value.
  if (kind == ErrorKind::DivisionByZero) return UndefinedStop{column, UndefinedCause::SingleRow, stats.positive_count};
  if (kind) return std::nullopt;
  // The largest product of two proportions is that of the two largest.
  double largest = 0, second = 0;
  // Keeps the two largest proportions, duplicates included. {0.4, 0.4} gives largest 0.4 and
  // second 0.4, and {0.5, 0.3, 0.2} gives 0.5 and 0.3. A positive product means some pair
  // qualifies, so the division by zero came from rao_q being 1.
  for (double p : profile) {
    if (p > largest) {
      second = largest;
      largest = p;
    } else if (p > second) {
      second = p;
    }
  }
  return UndefinedStop{column, largest * second > 0 ? UndefinedCause::RaoQOne : UndefinedCause::NoPair,
                       stats.positive_count};
}

namespace {

// Rows per block of the pass: a block holds the similarities of these rows
// with every later row, 8 * (rows + 3) doubles, and is the unit that the
// threads share and that progress and interruption see.
constexpr std::size_t kSimilarityBlockRows = 8;

}  // namespace

void analyze_columns(const DataMatrix& matrix, std::size_t columns, const ColumnSink& emit,
                     const RunControl& control, unsigned threads, UndefinedMeasures undefined,
                     const SimilarityMatrix* given) {
  analyze_column_range(matrix, columns, 0, columns, emit, control, threads, undefined, given);
}

void analyze_column_range(const DataMatrix& matrix, std::size_t columns, std::size_t first, std::size_t end,
                          const ColumnSink& emit, const RunControl& control, unsigned threads,
                          UndefinedMeasures undefined, const SimilarityMatrix* given) {
  // An empty range returns before any check, so it throws nothing even for an unloaded matrix.
  if (first >= end) return;
  // With `given`, the row squares are otherwise skipped; the call only raises the unloaded
  // matrix's error, and its result is discarded.
  if (given && !matrix.loaded()) checked_row_squares(matrix, control);  // its "Subscript out of range"
  const RowSquares squares = given ? RowSquares{} : checked_row_squares(matrix, control);
  const std::size_t rows = matrix.rows();
  // With `given` no similarity is computed from the cells, so no columns are padded.
  const PaddedColumns x = pad_columns(matrix, given ? 0 : columns);

  // Statistics of the range's columns up to the first one that stops the run;
  // the sums hold column first + c at c.
  std::vector<ColumnStatistics> stats(end - first);
  std::size_t active = first;
  std::optional<ErrorKind> stop;
  std::vector<std::vector<double>> profiles;
  {
    std::vector<double> profile(rows);
    // Stops at the first column whose statistics fail. That stop is held and thrown only after the
    // earlier columns' records, so records always come before the stop.
    for (; active < end; ++active) {
      stop = column_statistics(matrix.column(active), rows, stats[active - first], profile.data(), 1, undefined);
      if (stop) break;
      // Copies the reused buffer, so each column keeps its own proportions.
      profiles.push_back(profile);
    }
  }
  // Holds sums only for the columns before the stopping one. A failing column's proportions never
  // enter the pass.
  GroupedPairSums sums(active - first, rows);
  for (std::size_t c = 0; c < active - first; ++c) {
    // Interleaves the proportions row by row, with cell (r, c) at r * width + c.
    for (std::size_t r = 0; r < rows; ++r) sums.profile[r * sums.width + c] = profiles[c][r];
    sums.evenness[c] = 1 - stats[c].gini;
    sums.positive_share[c] = stats[c].positive_share;
  }
  // Swapping with an empty vector frees the per-column copies before the pass, keeping memory
  // linear in the input.
  std::vector<std::vector<double>>().swap(profiles);

  const bool checked = !given && !no_similarity_can_fail(squares);
  const bool vector = cpu_has_avx2();

  // Without a column to add to, the pass still runs when a similarity may
  // fail, since that failure comes before any column's.
  if (active > first || checked) {
    // Rounds up so the last block may be short: 20 rows give blocks of rows 0-7, 8-15 and 16-19.
    const std::size_t blocks = (rows + kSimilarityBlockRows - 1) / kSimilarityBlockRows;
    auto block_rows = [&](std::size_t b) {
      const std::size_t r0 = b * kSimilarityBlockRows;
      return std::pair{r0, std::min(rows, r0 + kSimilarityBlockRows)};
    };
    auto compute = [&](std::size_t b, std::vector<double>& sims) {
      const auto [r0, r1] = block_rows(b);
      // Each block buffer is sized for a full block, even the short last one.
      sims.resize(kSimilarityBlockRows * x.stride);
      if (given) {
        for (std::size_t r = r0; r < r1; ++r) {
          // `given` is row-major rows by rows. Row r's entries after the diagonal, from r * rows +
          // r + 1 up to the end of the row, go to offset r + 1 of the row's place in the block.
          std::copy(given->values.begin() + static_cast<std::ptrdiff_t>(r * rows + r + 1),
                    given->values.begin() + static_cast<std::ptrdiff_t>((r + 1) * rows),
                    sims.begin() + static_cast<std::ptrdiff_t>((r - r0) * x.stride + r + 1));
        }
      } else if (vector && !checked) {
        block_similarities_avx2(x, squares.sums.data(), r0, r1, sims.data());
      } else {
        block_similarities(x, squares.sums.data(), r0, r1, sims.data());
      }
    };
    auto add = [&](std::size_t b, const std::vector<double>& sims, std::size_t g0, std::size_t g1) {
      const auto [r0, r1] = block_rows(b);
      if (vector) {
        add_pairs_avx2(sums, sims.data(), x.stride, rows, r0, r1, g0, g1);
      } else {
        add_pairs(sums, sims.data(), x.stride, rows, r0, r1, g0, g1);
      }
    };
    const std::uint64_t total_pairs = static_cast<std::uint64_t>(rows) * (rows - 1) / 2;
    std::uint64_t done_pairs = 0;
    auto progress = [&](std::size_t b) {
      const auto [r0, r1] = block_rows(b);
      // Row r has rows - 1 - r pairs with later rows. With 20 rows, block 0 adds 19 + 18 + ... +
      // 12 = 124.
      for (std::size_t r = r0; r < r1; ++r) done_pairs += rows - 1 - r;
      control.report("columns", done_pairs, total_pairs);
    };
    run_block_pass<std::vector<double>>(blocks, sums.groups, worker_count(threads), compute, add, progress, control);
  }

  // Derives and emits in column order. The first column whose values fail throws after the records
  // before it.
  for (std::size_t c = first; c < active; ++c) {
    ColumnValues values;
    if (auto kind = derive_column_values(stats[c - first], sums.column_sums(c - first), rows, values, undefined)) {
      throw RunError(*kind, column_place(c));
    }
    emit(values, c);
  }
  // The statistics stop belongs to column `active`, after every earlier column's record.
  if (stop) throw RunError(*stop, column_place(active));
}

}  // namespace infodiv
