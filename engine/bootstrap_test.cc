/*
 * Tests the bootstrap engine: the percentile and its interval over replicates that skip NaN, the
 * check that stops on a cell that is no count, and replicate measures that equal an exact analysis
 * of tables redrawn by hand from the draw-stream keys. It also checks that results are the same
 * bit for bit on one worker and on three, and that joined replicate ranges rebuild the whole
 * store. Further tests cover the value sinks that mirror the written interval lines and a coverage
 * study on a skewed population. Seeded helpers build count matrices and symmetric similarities so
 * that every run repeats exactly.
 */
#include "engine/bootstrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/random_draws.h"
#include "core/run_error.h"
#include "diversity/column_diversity.h"
#include "diversity/row_similarity.h"
#include "engine/bootstrap_files.h"
#include "engine/output_fields.h"
#include "tests/bootstrap_coverage.h"
#include "triples/triple_walk.h"

namespace infodiv {
namespace {

// Stands for an undefined replicate, which the interval must leave out of its count and its order
// statistics.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The expected values follow linear interpolation at h = (n - 1) q between sorted[floor h] and the
// next value. For {1, 2, 4, 8} at q 0.5, h = 1.5 gives 2 + 0.5 * (4 - 2) = 3. For {-3, -1, 0, 5}
// at q 0.025, h = 0.075 gives -3 + 0.075 * 2 = -2.85. A single value is every percentile.
TEST(PercentileTest, InterpolatesBetweenOrderStatistics) {
  struct Case {
    std::vector<double> sorted;
    double q, expected;
  };
  const Case cases[] = {
      // values            q      h = (n - 1) q
      {{7}, 0.025, 7},
      {{1, 2}, 0.5, 1.5},
      {{1, 2, 4, 8}, 0, 1},
      {{1, 2, 4, 8}, 1, 8},
      {{1, 2, 4, 8}, 0.5, 3},        // h = 1.5
      {{0, 10, 20, 30, 40}, 0.975, 39},  // h = 3.9
      {{-3, -1, 0, 5}, 0.025, -2.85},    // h = 0.075
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "q " << c.q << " n " << c.sorted.size());
    EXPECT_DOUBLE_EQ(percentile(c.sorted, c.q), c.expected);
  }
}

// At level 0.5 the bounds are the 0.25 and 0.75 percentiles of the three defined values {1, 2, 3}:
// h = 0.5 gives 1.5 and h = 1.5 gives 2.5. With no defined value, both bounds are NaN.
TEST(PercentileTest, IntervalSkipsUndefinedReplicates) {
  std::vector<double> values = {kNan, 3, 1, kNan, 2};
  const Interval interval = percentile_interval(values, 0.5);
  EXPECT_EQ(interval.defined, 3u);
  EXPECT_DOUBLE_EQ(interval.lower, 1.5);  // q = 0.25, h = 0.5
  EXPECT_DOUBLE_EQ(interval.upper, 2.5);
  std::vector<double> none = {kNan, kNan};
  const Interval empty = percentile_interval(none, 0.95);
  EXPECT_EQ(empty.defined, 0u);
  EXPECT_TRUE(std::isnan(empty.lower) && std::isnan(empty.upper));
}

TEST(CheckCountsTest, NamesTheFirstCellThatIsNoCount) {
  struct Case {
    std::vector<double> row_major;  // 2 columns
    std::vector<std::string> rows, columns;
    std::string where;  // empty: no stop
  };
  // 2^52 passes as a count, while 2^53 in the last case stops. The third case has two bad cells,
  // and only the first, -1 at row 0, is named. Names are quoted when given; otherwise the bare
  // index is used.
  const Case cases[] = {
      {{1, 2, 3, 0x1p52}, {}, {}, ""},
      {{1, 2, 3, 2.5}, {}, {}, "row 1, column 1: 2.5"},
      {{1, -1, 3, 2.5}, {"a", "b"}, {"x", "y"}, "row 0 (\"a\"), column 1 (\"y\"): -1"},
      {{1, 2, 0x1p53, 4}, {"a", "b"}, {}, "row 1 (\"b\"), column 0: 9007199254740992"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    // from_rows takes its cells row by row, so {1, 2, 3, 2.5} puts 2.5 at row 1, column 1.
    const DataMatrix matrix = DataMatrix::from_rows(2, 2, c.row_major);
    if (c.where.empty()) {
      EXPECT_NO_THROW(check_counts(matrix, 2, c.rows, c.columns));
      continue;
    }
    try {
      check_counts(matrix, 2, c.rows, c.columns);
      ADD_FAILURE() << "no stop";
    } catch (const RunError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::NotACount);
      // The message is the place, then a fixed explanation that sets the two resampling schemes
      // apart.
      EXPECT_EQ(e.where(), c.where +
                               " is not a non-negative integer, which --resample counts draws; --resample rows"
                               " takes any numbers");
    }
  }
}

// Counts with zeros, so that some replicates lose rows of a column.
DataMatrix count_matrix(std::size_t columns, std::size_t rows, unsigned seed) {
  // A fixed seed makes each call with the same arguments return the same table. About one cell in
  // three is forced to 0, and the other cells take 0 to 39.
  std::mt19937 random(seed);
  std::vector<double> cells(columns * rows);
  for (double& x : cells) x = random() % 3 == 0 ? 0 : static_cast<double>(random() % 40);
  // The cells are laid out column after column, the same layout drawn_table writes as c * rows +
  // r.
  return DataMatrix(columns, rows, std::move(cells));
}

// A symmetric similarity with 1 on the diagonal. Each pair r < t is drawn once from [-0.5, 1) and
// mirrored into both halves of the row-major values.
SimilarityMatrix random_similarity(std::size_t rows, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(-0.5, 1);
  SimilarityMatrix s = zero_similarity(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    s.values[r * rows + r] = 1;
    for (std::size_t t = r + 1; t < rows; ++t) s.values[r * rows + t] = s.values[t * rows + r] = value(random);
  }
  return s;
}

// Replicate b's table drawn again by hand from the documented key layout,
// and under Rows the given similarity of the drawn rows.
struct DrawnTable {
  DataMatrix matrix;
  SimilarityMatrix similarity;
};
// Redraws replicate b apart from the engine. Under Rows, one stream keyed (seed, b, 0, Rows) picks
// a source row for each output row. Under Counts, column c gets its own stream (seed, b, c,
// Counts) and draws its total multinomially, with its observed cells as weights. Any mismatch with
// the engine's keys shows up as measures that disagree.
DrawnTable drawn_table(const DataMatrix& m, const SimilarityMatrix* given, const BootstrapOptions& options,
                       std::uint32_t b) {
  const std::size_t rows = m.rows();
  std::vector<double> cells(m.columns() * rows);
  std::vector<std::size_t> row_of(rows);
  // Starts as the identity, which is also what Counts uses: rows stay in place, and only their
  // counts are redrawn.
  for (std::size_t r = 0; r < rows; ++r) row_of[r] = r;
  if (options.resample == Resample::Rows) {
    DrawStream stream(options.seed, b, 0, DrawPurpose::Rows);
    for (std::size_t& r : row_of) r = index_draw(stream, rows);
  }
  for (std::size_t c = 0; c < m.columns(); ++c) {
    if (options.resample == Resample::Rows) {
      for (std::size_t r = 0; r < rows; ++r) cells[c * rows + r] = m.column(c)[row_of[r]];
    } else {
      double total = 0;
      for (std::size_t r = 0; r < rows; ++r) total += m.column(c)[r];
      DrawStream stream(options.seed, b, static_cast<std::uint32_t>(c), DrawPurpose::Counts);
      // The column total is cast to an integer draw count. This holds because count_matrix cells
      // are whole numbers below 40.
      multinomial_draw(stream, static_cast<std::uint64_t>(total), m.column(c), rows, cells.data() + c * rows);
    }
  }
  DrawnTable out{DataMatrix(m.columns(), rows, std::move(cells)), {}};
  // The similarity of the drawn table is the given one, read at the source rows. Under Rows a row
  // drawn twice copies its similarities, including a 1 against its own copy.
  if (given != nullptr) {
    out.similarity = zero_similarity(rows);
    for (std::size_t r = 0; r < rows; ++r) {
      for (std::size_t t = 0; t < rows; ++t) out.similarity.values[r * rows + t] = given->at(row_of[r], row_of[t]);
    }
  }
  return out;
}

// Each replicate's closed forms agree with the exact run on the table that
// the key layout draws: the column measures and the interaction information
// of every triple, in both schemes, with the cosine and a given similarity.
TEST(BootstrapReplicatesTest, AreTheMeasuresOfTheDrawnTables) {
  const DataMatrix matrix = count_matrix(5, 90, 3);
  const SimilarityMatrix similarity = random_similarity(90, 4);
  for (const Resample resample : {Resample::Counts, Resample::Rows}) {
    for (const SimilarityMatrix* given : {static_cast<const SimilarityMatrix*>(nullptr), &similarity}) {
      SCOPED_TRACE(::testing::Message() << (resample == Resample::Rows ? "rows" : "counts")
                                      << (given ? ", given similarity" : ", cosine"));
      BootstrapOptions options;
      options.replicates = 3;
      options.seed = 77;
      options.resample = resample;
      // Two workers, with no progress callback; the thread count is tested separately.
      const ReplicateStore store = bootstrap_replicates(matrix, 5, given, options, {}, 2, {}, {});
      // Under Counts the drawn table keeps the observed rows' similarity.
      const SimilarityMatrix observed = cosine_similarities(matrix, 5);
      // Under Counts the rows stay in place, so the observed cosine still applies to them. Under
      // Rows with the cosine there is nothing to carry over, so analyze_columns computes the
      // cosine of the drawn table itself.
      const SimilarityMatrix* kept = given != nullptr ? given : resample == Resample::Counts ? &observed : nullptr;
      for (std::uint32_t b = 0; b < options.replicates; ++b) {
        const DrawnTable drawn = drawn_table(matrix, kept, options, b);
        analyze_columns(
            drawn.matrix, 5,
            [&](const ColumnValues& exact, std::size_t c) {
              for (std::size_t f = 0; f < kColumnFields.size(); ++f) {
                const OutputField<ColumnValues>& field = kColumnFields[f];
                // Integer fields are widened to double, because the store keeps every measure as a
                // double.
                const double want = field.kind == FieldKind::Integer ? static_cast<double>(field.integer(exact))
                                                                     : field.number(exact);
                SCOPED_TRACE(::testing::Message() << "replicate " << b << " column " << c << " " << field.name);
                const double got = store.measure(c, f, b);
                // Undefined measures run with UndefinedMeasures::Nan, so an exact NaN must also be
                // NaN in the store.
                if (std::isnan(want)) {
                  EXPECT_TRUE(std::isnan(got));
                } else {
                  // The tolerance is relative to the value's size, and absolute 1e-12 below
                  // magnitude 1, because the store's closed forms add terms in another order than
                  // the exact run.
                  EXPECT_NEAR(got, want, 1e-12 * std::max(1.0, std::fabs(want)));
                }
              }
            },
            {}, 1, UndefinedMeasures::Nan, kept ? &drawn.similarity : nullptr);
        TripleSink sink;
        // Every triple that the exact walk reports must equal the interaction rebuilt from the
        // store for the same replicate.
        sink.accept = [&](std::span<const TripleValues> records, std::string_view) {
          for (const TripleValues& v : records) {
            SCOPED_TRACE(::testing::Message() << "replicate " << b << " triple " << v.i << v.j << v.k);
            EXPECT_NEAR(replicate_interaction(store, v.i, v.j, v.k, b), v.interaction, 1e-12);
          }
        };
        analyze_triples(drawn.matrix, sink);
      }
    }
  }
}

// The same bits on one worker and on three.
TEST(BootstrapReplicatesTest, DoNotDependOnTheThreadCount) {
  const DataMatrix matrix = count_matrix(7, 60, 5);
  for (const Resample resample : {Resample::Counts, Resample::Rows}) {
    BootstrapOptions options;
    options.replicates = 9;
    options.resample = resample;
    std::vector<std::size_t> order;
    const ReplicateStore one = bootstrap_replicates(matrix, 7, nullptr, options, {}, 1, {}, {});
    // The callback records the order in which finished replicates are reported.
    const ReplicateStore three =
        bootstrap_replicates(matrix, 7, nullptr, options, {}, 3, {},
                             [&](std::size_t b, const ReplicateStore&) { order.push_back(b); });
    ASSERT_EQ(one.measures.size(), three.measures.size());
    // memcmp compares bits, so NaNs and signed zeros must match exactly as well, not just within a
    // tolerance.
    EXPECT_EQ(std::memcmp(one.measures.data(), three.measures.data(), one.measures.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(one.totals.data(), three.totals.data(), one.totals.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(one.moments.data(), three.moments.data(), one.moments.size() * sizeof(ColumnMoments)), 0);
    // Even with three workers, finished replicates are reported in index order 0 to 8.
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  }
}

// Bit for bit, NaN equal to NaN.
bool same_value(double a, double b) { return std::isnan(a) ? std::isnan(b) : std::memcmp(&a, &b, sizeof a) == 0; }

// A field of a tab-separated line, as a double.
double field_value(const std::string& line, std::size_t field) {
  // Fields are numbered from 0. Each pass moves past the next tab, and strtod stops at the tab
  // that ends the field.
  std::size_t from = 0;
  for (std::size_t f = 0; f < field; ++f) from = line.find('\t', from) + 1;
  return std::strtod(line.c_str() + from, nullptr);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  // Splits on newlines. A final newline adds no empty line.
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = text.find('\n', from);
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

// The value sinks take each interval line's values in the tables' order, as
// the line writes them, and take the same values when no line is written;
// the last column, positive in one row, has measures without a value.
TEST(BootstrapTablesTest, ValueSinksTakeTheLinesValues) {
  const std::size_t columns = 5, rows = 12;
  const DataMatrix counts = count_matrix(columns, rows, 8);
  // Copies all columns, counting on the matrix storing its columns one after another from
  // column(0).
  std::vector<double> cells(counts.column(0), counts.column(0) + columns * rows);
  // The last column is emptied and then set positive in row 3 only. Measures over pairs of
  // positive rows then have no value in any replicate, which gives intervals with 0 defined
  // replicates.
  std::fill(cells.end() - rows, cells.end(), 0.0);
  cells[(columns - 1) * rows + 3] = 7;
  const Table table{DataMatrix(columns, rows, std::move(cells)), {}, {}};
  AnalysisOptions analysis;
  analysis.undefined = UndefinedMeasures::Nan;
  BootstrapEstimates estimates;
  // The exact run only fills `estimates` through the noting sinks. Its own rows and triples are
  // dropped.
  analyze(table, analysis,
          {noting_triples(estimates, {nullptr, [](std::span<const TripleValues>, std::string_view) {}}),
           noting_columns(estimates, [](const ColumnValues&, std::size_t) {})});
  BootstrapOptions options;
  options.replicates = 40;
  options.seed = 5;
  const BootstrapRun run{table, columns, nullptr, options, 2, {}};

  std::string columns_ci, triples_ci;
  std::vector<ColumnInterval> column_values, column_values_alone;
  std::vector<TripleInterval> triple_values, triple_values_alone;
  BootstrapTableSinks sinks;
  sinks.columns_ci = [&](std::string_view lines) { columns_ci.append(lines); };
  sinks.triples_ci = [&](std::string_view lines) { triples_ci.append(lines); };
  sinks.values = {[&](const ColumnInterval& v) { column_values.push_back(v); },
                  [&](const TripleInterval& v) { triple_values.push_back(v); }};
  std::size_t done = 0;
  // `done` counts finished work across calls, so the second run starts from where the first left
  // it.
  bootstrap_tables(run, estimates, sinks, {}, done);
  BootstrapTableSinks alone;
  alone.values = {[&](const ColumnInterval& v) { column_values_alone.push_back(v); },
                  [&](const TripleInterval& v) { triple_values_alone.push_back(v); }};
  // This run writes no lines, only values, and those values must still match the first run's
  // values exactly.
  bootstrap_tables(run, estimates, alone, {}, done);

  const std::vector<std::string> column_lines = lines_of(columns_ci);
  // There is one line per column and field, with the fields of a column in a row: line l is column
  // l / fields, field l % fields.
  ASSERT_EQ(column_lines.size(), columns * kColumnFields.size());
  ASSERT_EQ(column_values.size(), column_lines.size());
  ASSERT_EQ(column_values_alone.size(), column_lines.size());
  std::size_t undefined = 0;
  for (std::size_t l = 0; l < column_lines.size(); ++l) {
    SCOPED_TRACE(column_lines[l]);
    const ColumnInterval& v = column_values[l];
    EXPECT_EQ(v.column, l / kColumnFields.size());
    EXPECT_EQ(v.field, l % kColumnFields.size());
    // Fields 2 to 5 of a column line hold the estimate, the lower bound, the upper bound and the
    // count of defined replicates.
    EXPECT_TRUE(same_value(v.estimate, field_value(column_lines[l], 2)));
    EXPECT_TRUE(same_value(v.interval.lower, field_value(column_lines[l], 3)));
    EXPECT_TRUE(same_value(v.interval.upper, field_value(column_lines[l], 4)));
    EXPECT_EQ(static_cast<double>(v.interval.defined), field_value(column_lines[l], 5));
    const ColumnInterval& a = column_values_alone[l];
    EXPECT_TRUE(same_value(a.estimate, v.estimate) && same_value(a.interval.lower, v.interval.lower) &&
                same_value(a.interval.upper, v.interval.upper) && a.interval.defined == v.interval.defined);
    undefined += v.interval.defined == 0 ? 1 : 0;
  }
  // The emptied last column must yield at least one interval with no defined replicate.
  EXPECT_GT(undefined, 0u);

  const std::vector<std::string> triple_lines = lines_of(triples_ci);
  ASSERT_EQ(triple_lines.size(), estimates.triples.size());
  ASSERT_EQ(triple_values.size(), triple_lines.size());
  ASSERT_EQ(triple_values_alone.size(), triple_lines.size());
  for (std::size_t l = 0; l < triple_lines.size(); ++l) {
    SCOPED_TRACE(triple_lines[l]);
    const TripleInterval& v = triple_values[l];
    EXPECT_EQ(v.triple.i, estimates.triples[l].i);
    EXPECT_EQ(v.triple.k, estimates.triples[l].k);
    // Fields 3 to 6 of a triple line hold the interaction, the two bounds and the negative share.
    EXPECT_TRUE(same_value(v.triple.interaction, field_value(triple_lines[l], 3)));
    EXPECT_TRUE(same_value(v.interval.lower, field_value(triple_lines[l], 4)));
    EXPECT_TRUE(same_value(v.interval.upper, field_value(triple_lines[l], 5)));
    EXPECT_TRUE(same_value(v.negative_share, field_value(triple_lines[l], 6)));
    const TripleInterval& a = triple_values_alone[l];
    EXPECT_TRUE(same_value(a.interval.lower, v.interval.lower) && same_value(a.interval.upper, v.interval.upper) &&
                same_value(a.negative_share, v.negative_share) && a.interval.defined == v.interval.defined);
  }
}

// Ranges of replicates, put together through their values in an empty store,
// are the whole store's bits: what processes that share a bootstrap send.
TEST(BootstrapReplicatesTest, RangesMakeUpTheWholeStore) {
  const DataMatrix matrix = count_matrix(6, 40, 11);
  for (const Resample resample : {Resample::Counts, Resample::Rows}) {
    BootstrapOptions options;
    options.replicates = 10;
    options.seed = 99;
    options.resample = resample;
    const ReplicateStore whole = bootstrap_replicates(matrix, 6, nullptr, options, {}, 2, {}, {});
    ReplicateStore joined = empty_replicate_store(6, 10, {});
    // The ranges include the empty {3, 3}, which must give a store with no replicates and no
    // callbacks.
    for (const auto& [first, end] : {std::pair<std::size_t, std::size_t>{0, 3}, {3, 3}, {3, 7}, {7, 10}}) {
      std::vector<std::size_t> order;
      const ReplicateStore part = bootstrap_replicate_range(
          matrix, 6, nullptr, options, {}, 2, {}, first, end,
          [&](std::size_t b, const ReplicateStore&) { order.push_back(b); });
      ASSERT_EQ(part.replicates, end - first);
      EXPECT_EQ(order.size(), end - first);
      for (std::size_t b = 0; b < part.replicates; ++b) {
        // A range's local replicate b goes to its global place, first + b.
        set_replicate_values(joined, first + b, replicate_values(part, b));
      }
    }
    ASSERT_EQ(joined.measures.size(), whole.measures.size());
    EXPECT_EQ(std::memcmp(joined.measures.data(), whole.measures.data(), whole.measures.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(joined.totals.data(), whole.totals.data(), whole.totals.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(joined.moments.data(), whole.moments.data(), whole.moments.size() * sizeof(ColumnMoments)),
              0);
  }
  BootstrapOptions options;
  options.replicates = 4;
  // A range that ends past the replicate count (5 > 4) is rejected.
  EXPECT_THROW(bootstrap_replicate_range(matrix, 6, nullptr, options, {}, 1, {}, 2, 5, {}), std::invalid_argument);
  ReplicateStore columns_only = empty_replicate_store(6, 4, {true, false});
  // Values from a full store do not fit a store made with the {true, false} parts, and are
  // rejected.
  EXPECT_THROW(set_replicate_values(columns_only, 0, replicate_values(empty_replicate_store(6, 4, {}), 0)),
               std::invalid_argument);
}

}  // namespace
}  // namespace infodiv

namespace infodiv {
namespace {

// A population far from uniform: 12 rows from 0.22 down to 0.005 (weights
// per 1000), samples of 3000 counts, a fixed similarity of its rows. The
// nominal 95 % intervals cover the population's entropy, Gini, Simpson and
// Rao's Q in 91 to 98 % of 1000 samples.
TEST(BootstrapCoverageTest, NominalIntervalsCoverThePopulation) {
  // The weights sum to 1000. Each of the 1000 samples draws 3000 counts from them.
  const std::vector<double> weights = {220, 180, 150, 120, 90, 70, 50, 40, 35, 30, 10, 5};
  const testing::Coverage coverage =
      testing::bootstrap_coverage(weights, 3000, 1000, 500, 0.95, random_similarity(weights.size(), 12));
  for (std::size_t m = 0; m < testing::kCoverageMeasures.size(); ++m) {
    SCOPED_TRACE(testing::kCoverageMeasures[m]);
    // A 0.91 to 0.98 band around the nominal 0.95 allows for sampling noise over 1000 samples
    // (binomial sd about 0.007) and for some bias in the intervals.
    EXPECT_GE(coverage.share[m], 0.91);
    EXPECT_LE(coverage.share[m], 0.98);
  }
}

}  // namespace
}  // namespace infodiv
