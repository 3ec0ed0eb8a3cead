// The tidy tables: the field names that users key on, the names in the key
// fields as each format must write them, and every value the record files'
// value under its field name.
#include "engine/tidy_sink.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "core/run_error.h"
#include "engine/analysis.h"
#include "engine/output_fields.h"
#include "engine/record_sink.h"
#include "input/plain_reader.h"
#include "tests/test_files.h"

namespace infodiv {
namespace {

using testing::split;

// Parses the whole text as a double and fails the test on a parse error or trailing characters
// such as "1.5x"; a failed parse leaves the value at 0.
double number(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
  return value;
}

// The bundled example and the names of its named twin's header.
struct NamedExample {
  DataMatrix matrix;
  std::vector<std::string> names;
};

NamedExample named_example() {
  const std::string text = testing::slurp(INFODIV_EXAMPLES "/f3.txt").value();
  const std::size_t columns = *plain_columns(text);
  const std::string named = testing::slurp(INFODIV_EXAMPLES "/f3-named.csv").value();
  // Only the named twin's header line is used: its comma-split fields, the first of which is the
  // row names' corner.
  std::vector<std::string> names = split(named.substr(0, named.find('\n')), ',');
  names.erase(names.begin());  // the row names' corner
  return {load_data_matrix(text, columns, "f3.txt"), names};
}

// Every field of the tables has the accessors of its kind, and no other.
TEST(TidySinkTest, FieldAccessorsMatchTheirKinds) {
  EXPECT_TRUE(field_accessors_match_kinds(kTripleFields));
  EXPECT_TRUE(field_accessors_match_kinds(kColumnFields));
  EXPECT_TRUE(field_accessors_match_kinds(kProfileFields));
}

TEST(TidySinkTest, HeaderLinesNameEveryField) {
  EXPECT_EQ(tidy_triple_header(TidyFormat::Tsv),
            "column_i\tcolumn_j\tcolumn_k\tinteraction_information\tentropy_i\tentropy_j\tentropy_k\t"
            "entropy_ij\tentropy_ik\tentropy_jk\tentropy_ijk\n");
  EXPECT_EQ(tidy_column_header(TidyFormat::Csv),
            "column,scaled_combined,combined,rao_q_equivalent,rao_q,simpson,entropy,positive_share,"
            "mean_disparity,gini,corrected_gini,total,positive_count,pair_count\n");
}

// Each tidy field holds the value of the record field of the same quantity,
// as the same double; the keys are the names of the record's indices.
TEST(TidySinkTest, RowsHoldTheRecordValuesUnderTheirNames) {
  const NamedExample example = named_example();
  // Both formats and both analysis modes run the same checks, four runs in all.
  for (const TidyFormat format : {TidyFormat::Tsv, TidyFormat::Csv}) {
    const TidyKeys keys(format, example.names, example.matrix.columns());
    const char separator = keys.separator();
    for (const bool fast : {false, true}) {
      SCOPED_TRACE(std::string(format == TidyFormat::Tsv ? "tsv" : "csv") + (fast ? " fast" : " exact"));
      AnalysisOptions options;
      options.fast = fast;
      options.threads = 2;
      std::size_t triples = 0;
      // The sink has no prepare step, so blocks arrive with empty text, and each record is
      // formatted here twice, as a record and as a tidy row.
      const TripleSink triple_sink{nullptr, [&](std::span<const TripleValues> records, std::string_view) {
                                     for (const TripleValues& v : records) {
                                       std::string record, row;
                                       append_triple_record(record, v);
                                       append_tidy_triple(row, v, keys);
                                       ASSERT_TRUE(row.ends_with('\n') && !row.ends_with("\r\n"));
                                       // Record lines end in CRLF, so two characters are cut; tidy
                                       // rows end in LF alone, so one is cut.
                                       const auto r = split(record.substr(0, record.size() - 2), ',');
                                       const auto t = split(row.substr(0, row.size() - 1), separator);
                                       ASSERT_EQ(t.size(), 3 + kTripleFields.size());
                                       for (std::size_t f = 0; f < 3; ++f) {
                                         // The record's first three fields are column indices; the
                                         // tidy key must be the name at that index.
                                         EXPECT_EQ(t[f], example.names[std::stoul(r[f])]);
                                       }
                                       for (std::size_t f = 3; f < t.size(); ++f) {
                                         // Comparing bit patterns demands the very same double: a
                                         // nearby value, or 0.0 against -0.0, fails.
                                         EXPECT_EQ(std::bit_cast<std::uint64_t>(number(t[f])),
                                                   std::bit_cast<std::uint64_t>(number(r[f])))
                                             << kTripleFields[f - 3].name;
                                       }
                                       ++triples;
                                     }
                                   }};
      analyze_triple_phase(example.matrix, options, triple_sink);
      // 56 triples, C(8,3), for the example's 8 columns.
      EXPECT_EQ(triples, 56u);

      std::size_t columns = 0;
      const ColumnSink column_sink = [&](const ColumnValues& v, std::size_t column) {
        std::string record, row;
        append_column_record(record, v);
        append_tidy_column(row, v, column, keys);
        const auto r = split(record.substr(0, record.size() - 2), ',');
        const auto t = split(row.substr(0, row.size() - 1), separator);
        ASSERT_EQ(t.size(), 1 + kColumnFields.size());
        EXPECT_EQ(t[0], example.names[column]);
        // The record's fields 1 to 13 in order; its 14th repeats the 8th.
        for (std::size_t f = 1; f < t.size(); ++f) {
          // The tidy row's field f is the record's field f-1, because the record has no column
          // key.
          EXPECT_EQ(std::bit_cast<std::uint64_t>(number(t[f])), std::bit_cast<std::uint64_t>(number(r[f - 1])))
              << kColumnFields[f - 1].name;
        }
        ++columns;
      };
      analyze_column_phase(example.matrix, example.matrix.columns(), options, column_sink);
      EXPECT_EQ(columns, 8u);
    }
  }
}

TEST(TidySinkTest, CsvQuotesANameOnlyWhereItMust) {
  struct Case {
    std::string_view name, field;
  };
  // name                  field
  const Case cases[] = {
      {"Baetis", "Baetis"},
      {"", ""},
      {"NA", "NA"},
      {" spaced ", " spaced "},
      {"Ephemera danica", "Ephemera danica"},
      {"a;b\tc", "a;b\tc"},
      {"Gammarus, juv.", "\"Gammarus, juv.\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"K\xC3\xB6rper", "K\xC3\xB6rper"},
  };
  // Each case checks append_csv_field and the key that TidyKeys makes of the same name; the two
  // must agree.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string field;
    append_csv_field(field, c.name);
    EXPECT_EQ(field, c.field);
    const TidyKeys keys(TidyFormat::Csv, {std::string(c.name), "b", "c"}, 3);
    EXPECT_EQ(keys.key(0), c.field);
  }
}

TEST(TidySinkTest, TsvRefusesANameWithATabOrLineBreak) {
  struct Case {
    std::string_view name, message;
  };
  // name           message
  const Case cases[] = {
      {"a\tb", "Tab or line break in a name at column 1 \"a\\tb\" (--format csv can hold it)"},
      {"two\nlines", "Tab or line break in a name at column 1 \"two\\nlines\" (--format csv can hold it)"},
      {"C:\\x\r", "Tab or line break in a name at column 1 \"C:\\\\x\\r\" (--format csv can hold it)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      // The name sits at index 1, so the message must say column 1; a backslash in the name shows
      // doubled.
      TidyKeys(TidyFormat::Tsv, {"a", std::string(c.name), "c"}, 3);
      ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::TabOrLineBreakInName);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // CSV accepts the same names that TSV refuses.
    EXPECT_NO_THROW(TidyKeys(TidyFormat::Csv, {"a", std::string(c.name), "c"}, 3));
  }
}

TEST(TidySinkTest, ColumnsWithoutNamesAreKeyedByIndex) {
  // With no names, the keys are decimal indices, for example "11" for the twelfth column.
  const TidyKeys keys(TidyFormat::Tsv, {}, 12);
  EXPECT_EQ(keys.key(0), "0");
  EXPECT_EQ(keys.key(11), "11");
  // Names that are present but fewer than the columns throw, in CSV as in TSV.
  EXPECT_THROW(TidyKeys(TidyFormat::Csv, {"a", "b"}, 3), std::invalid_argument);
}

}  // namespace
}  // namespace infodiv
