// The engine API on a matrix in memory gives the record files' values: its
// records, formatted, are the golden files of the bundled example.
#include "engine/analysis.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/record_sink.h"
#include "input/plain_reader.h"
#include "tests/test_files.h"

namespace {

using infodiv::AnalysisOptions;
using infodiv::AnalysisSinks;
using infodiv::ColumnValues;
using infodiv::Table;
using infodiv::TripleValues;

Table example_table() {
  const std::string text = infodiv::testing::slurp(INFODIV_EXAMPLES "/f3.txt").value();
  const std::size_t columns = *infodiv::plain_columns(text);
  return {infodiv::load_data_matrix(text, columns, "f3.txt"), {}, {}};
}

struct Records {
  std::string triples, columns;
};

Records analyze_to_text(const Table& table, const AnalysisOptions& options) {
  Records out;
  AnalysisSinks sinks;
  // Formatted on the calling thread, to check that `prepare` is optional.
  sinks.triples.accept = [&](std::span<const TripleValues> records, std::string_view prepared) {
    EXPECT_TRUE(prepared.empty());
    for (const TripleValues& v : records) infodiv::append_triple_record(out.triples, v);
  };
  sinks.columns = [&](const ColumnValues& v, std::size_t) { infodiv::append_column_record(out.columns, v); };
  infodiv::analyze(table, options, sinks);
  return out;
}

TEST(AnalysisTest, RecordsOfTheExampleAreTheGoldenFiles) {
  const Table table = example_table();
  for (unsigned threads : {1u, 2u}) {
    SCOPED_TRACE(threads);
    AnalysisOptions options;
    options.threads = threads;
    const Records records = analyze_to_text(table, options);
    EXPECT_EQ(records.triples, infodiv::testing::slurp(INFODIV_GOLDEN "/results.txt"));
    EXPECT_EQ(records.columns, infodiv::testing::slurp(INFODIV_GOLDEN "/results2.txt"));
  }
  AnalysisOptions only_columns;
  only_columns.only = infodiv::Phases::ColumnsOnly;
  EXPECT_EQ(analyze_to_text(table, only_columns).triples, "");
}

TEST(AnalysisTest, RefusesATableThatBreaksItsInvariants) {
  Table named = example_table();
  named.column_names = {"a", "b"};
  EXPECT_THROW(analyze_to_text(named, {}), std::invalid_argument);
  EXPECT_THROW(analyze_to_text(Table{}, {}), std::invalid_argument);
}

}  // namespace
