#include "engine/record_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "engine/record_sink.h"

namespace infodiv {
namespace {

Decimal decimal(double v) { return *Decimal::from_double(v); }

TEST(RecordWriterTest, FormatsFieldsByType) {
  struct Case {
    FieldValue value;
    const char* text;
  };
  // value                         text
  const Case cases[] = {
      {std::int64_t{0}, "0"},
      {std::int64_t{-12}, "-12"},
      {std::int64_t{100000}, "100000"},
      {3.0, "3"},
      {-0.0, "0"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1e5, "1e+05"},
      {1e21, "1e+21"},
      {1.5e-7, "1.5e-07"},
      {decimal(1.5e-7), "0.00000015"},
      {decimal(-2.5e20), "-250000000000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::array<FieldValue, 3> fields = {std::int64_t{1}, c.value, 2.0};
    std::string line = "kept|";
    append_record(line, fields);
    EXPECT_EQ(line, std::string("kept|1,") + c.text + ",2\r\n");
  }
}

// The third index is written as a double, the interaction information as a
// decimal and the entropies as doubles; the column record repeats its mean
// disparity at the end.
TEST(RecordWriterTest, RecordsWriteEachFieldAsItsKindSays) {
  TripleValues t;
  t.i = 3, t.j = 99999, t.k = 100000;
  t.interaction = 1.5e-7;
  t.interaction_decimal = decimal(1.5e-7);
  t.entropy = {0.5, 1, 1.5e-7, 2, 3, 4, 5};
  std::string line;
  append_triple_record(line, t);
  EXPECT_EQ(line, "3,99999,1e+05,0.00000015,0.5,1,1.5e-07,2,3,4,5\r\n");

  ColumnValues c;
  c.scaled_combined_decimal = decimal(1e-7);
  c.mean_disparity = 0.25;  // the decimal is written, not the double
  c.mean_disparity_decimal = decimal(0.5);
  c.stats.entropy = 1e-7;
  c.stats.positive_share = 0.5;
  c.stats.total = 1e21;
  c.stats.positive_count = 100000;
  c.pair_count = 7;
  line.clear();
  append_column_record(line, c);
  EXPECT_EQ(line, "0.0000001,0,0,0,0,1e-07,0.5,0.5,0,0,1e+21,100000,7,0.5\r\n");
}

// A run of records writes each line as a record of its own would, whether a
// field repeats the record before (same bits), changes, or changes only its
// sign bit (-0 after 0).
TEST(RecordWriterTest, RunsOfRecordsWriteEachLineAsAlone) {
  auto record = [](std::size_t i, std::size_t j, std::size_t k, double interaction, TripleEntropies e) {
    TripleValues v;
    v.i = i, v.j = j, v.k = k;
    v.interaction = interaction;
    v.interaction_decimal = decimal(interaction);
    v.entropy = e;
    return v;
  };
  const TripleValues records[] = {
      record(0, 1, 2, 0.25, {1, 2, 3, 4, 5, 6, 7}),
      record(0, 1, 3, 0.25, {1, 2, 3.5, 4, 5.5, 6.5, 7.5}),
      record(0, 1, 4, -0.5, {1, 2, 0.1, 4, -0.0, 0.0, 1e5}),
      record(0, 1, 5, 0.0, {1, 2, 0.1, 4, 0.0, -0.0, 1e5}),
      record(0, 2, 3, 0.0, {1, 2.5, 3.5, 4.5, 5.5, 6.5, 1e-7}),
      record(1, 2, 3, 0.0, {1e21, 2.5, 3.5, 4.5, 5.5, 6.5, 1e-7}),
  };
  std::string alone;
  for (const TripleValues& v : records) append_triple_record(alone, v);
  std::string run = "kept|";
  append_triple_records(run, records);
  EXPECT_EQ(run, "kept|" + alone);
}

}  // namespace
}  // namespace infodiv
