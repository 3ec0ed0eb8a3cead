// Fuzzes the diversity profiles on a table from the input bytes: the first
// byte picks the orders (each bit one of 0, 0.5, 1, 2, 3, 10, inf, in that
// order; none picks them all) and its top bit a given similarity of every
// pair 1/2; the rest is a plain table of at most 8 columns and 64 rows. A
// profile ends normally or with a named RunError, and when it ends normally
// every column's numbers satisfy hill(0) = positive_count, hill_similarity <=
// hill <= positive_count, and never increase in q, to rounding.
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "core/run_error.h"
#include "diversity/column_statistics.h"
#include "diversity/profiles.h"
#include "input/plain_reader.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr std::size_t kMaxColumns = 8, kMaxRows = 64;
// The powers take (1 + 2 |y ln x|) ulps, and orders up to 10 of proportions
// down to 2^-1074 make |y ln x| up to about 7,500.
constexpr double kRelative = 1e-11;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned pick = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::optional<std::size_t> columns = infodiv::plain_columns(text);
  if (!columns || *columns == 0 || *columns > kMaxColumns) return 0;
  infodiv::DataMatrix matrix;
  try {
    matrix = infodiv::load_data_matrix(text, *columns, "fuzz");
  } catch (const infodiv::RunError&) {
    return 0;
  }
  if (!matrix.loaded() || matrix.rows() > kMaxRows) return 0;
  constexpr double kAll[] = {0, 0.5, 1, 2, 3, 10, std::numeric_limits<double>::infinity()};
  std::vector<double> orders;
  for (unsigned b = 0; b < 7; ++b) {
    if ((pick & 0x7f) == 0 || (pick >> b & 1) != 0) orders.push_back(kAll[b]);
  }
  infodiv::SimilarityMatrix half{matrix.rows(), std::vector<double>(matrix.rows() * matrix.rows(), 0.5)};
  for (std::size_t r = 0; r < matrix.rows(); ++r) half.values[r * matrix.rows() + r] = 1;
  const infodiv::SimilarityMatrix* given = (pick & 0x80) != 0 ? &half : nullptr;
  std::vector<std::vector<infodiv::ProfilePoint>> profiles;
  try {
    infodiv::column_profiles(
        matrix, *columns, orders,
        [&](std::span<const infodiv::ProfilePoint> points, std::size_t column) {
          FUZZ_CHECK(column == profiles.size());
          profiles.emplace_back(points.begin(), points.end());
        },
        {}, 1, infodiv::UndefinedMeasures::Nan, given);
  } catch (const infodiv::RunError& e) {
    FUZZ_CHECK(e.kind() == infodiv::ErrorKind::NegativeCell || e.kind() == infodiv::ErrorKind::Overflow ||
               e.kind() == infodiv::ErrorKind::ColumnTotalNotPositive);
    return 0;
  }
  FUZZ_CHECK(profiles.size() == *columns);
  for (std::size_t c = 0; c < *columns; ++c) {
    infodiv::ColumnStatistics stats;
    std::vector<double> p(matrix.rows());
    FUZZ_CHECK(!infodiv::column_statistics(matrix.column(c), matrix.rows(), stats, p.data(), 1,
                                           infodiv::UndefinedMeasures::Nan));
    std::int64_t positive = 0;
    for (double v : p) positive += v > 0;
    const std::vector<infodiv::ProfilePoint>& points = profiles[c];
    for (std::size_t i = 0; i < points.size(); ++i) {
      const infodiv::ProfilePoint& point = points[i];
      if (stats.total == 0) {
        FUZZ_CHECK(point.hill != point.hill && point.hill_similarity != point.hill_similarity);
        continue;
      }
      FUZZ_CHECK(point.q == orders[i]);
      if (point.q == 0) FUZZ_CHECK(point.hill == static_cast<double>(positive));
      FUZZ_CHECK(point.hill >= 1 - kRelative && point.hill <= static_cast<double>(positive) * (1 + kRelative));
      FUZZ_CHECK(point.hill_similarity >= 1 - kRelative && point.hill_similarity <= point.hill * (1 + kRelative));
      if (i > 0) {
        FUZZ_CHECK(point.hill <= points[i - 1].hill * (1 + kRelative));
        FUZZ_CHECK(point.hill_similarity <= points[i - 1].hill_similarity * (1 + kRelative));
      }
    }
  }
  return 0;
}
