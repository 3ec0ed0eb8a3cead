/*
 * Tests read_table through three helpers: options_of turns words into TableOptions, read keeps the
 * table with every notice in order, and error_of gives the message a read stops with. The cases
 * check that many spellings of one table give the same cells bit for bit and the same names, that
 * each stop names the file's own line and field, which notices are given, and how separators are
 * named and which options conflict.
 */
#include "input/table_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/run_error.h"
#include "input/plain_reader.h"

namespace infodiv {
namespace {

using Names = std::vector<std::string>;

// Options from words: header row-names transpose strict decimal-comma sep=X.
TableOptions options_of(std::string_view words) {
  // Words not listed here are skipped without complaint, so a misspelled option leaves its default
  // in place.
  TableOptions options;
  std::istringstream in{std::string(words)};
  for (std::string word; in >> word;) {
    if (word == "header") options.header = true;
    if (word == "row-names") options.row_names = true;
    if (word == "transpose") options.transpose = true;
    if (word == "strict") options.strict = true;
    if (word == "decimal-comma") options.decimal_comma = true;
    // An unknown separator name makes value() throw std::bad_optional_access, so a case with a
    // mistyped sep= fails instead of reading with ','.
    if (word.starts_with("sep=")) options.separator = separator_from_name(word.substr(4)).value();
  }
  return options;
}

// A read's whole output: the table and the notices in the order they came.
struct Read {
  LabelledTable table;
  std::vector<std::string> notices;
};

Read read(std::string_view text, std::string_view words) {
  Read out;
  // Each notice is copied into a std::string, so the vector owns its text however long the passed
  // view lasts.
  out.table = read_table(text, options_of(words), "in.csv", [&](std::string_view n) { out.notices.emplace_back(n); });
  return out;
}

// The message of the error that reading stops with, or "" when it reads.
std::string error_of(std::string_view text, std::string_view words) {
  // Only RunError is caught; any other exception leaves the test and fails it, and "" means the
  // read went through.
  try {
    read(text, words);
  } catch (const RunError& e) {
    return e.what();
  }
  return "";
}

// Shapes are asserted first so that a wrong shape stops before at() is indexed past the matrix.
void expect_same_cells(const DataMatrix& got, const DataMatrix& want) {
  ASSERT_EQ(got.columns(), want.columns());
  ASSERT_EQ(got.rows(), want.rows());
  for (std::size_t c = 0; c < want.columns(); ++c) {
    for (std::size_t r = 0; r < want.rows(); ++r) {
      // Cells are compared as bit patterns, so 0 and -0 differ and a NaN must match the exact NaN
      // expected.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got.at(c, r)), std::bit_cast<std::uint64_t>(want.at(c, r)))
          << "column " << c << ", row " << r;
    }
  }
}

// Site x species, the names holding a separator, a quote and a non-ASCII letter.
const DataMatrix kPlain = load_data_matrix("1.5,0,2.25,3\n0.5,4,0,1e2\n2,3.75,1,0\n", 4, "plain");
const Names kSpecies = {"sp a", "sp, b", "sp\"c", "\xC3\xA9pi"};
const Names kSites = {"s1", "s2", "s3"};

TEST(TableReaderTest, EveryFormReadsTheSameMatrixAndNames) {
  struct Case {
    const char* name;
    std::string text;
    const char* options;
  };
  // With row names the first data line fixes n = 4, so a header of 5 fields (a corner and 4 names)
  // and one of 4 names both fit; blank-only lines, CR LF and a byte-order mark must change
  // nothing.
  const Case cases[] = {
      {"csv with a corner field", "site,sp a,\"sp, b\",sp\"c,\xC3\xA9pi\ns1,1.5,0,2.25,3\ns2,0.5,4,0,1e2\ns3,2,3.75,1,0\n",
       "header row-names"},
      {"header without corner, all quoted (R's write.table)",
       "\"sp a\",\"sp, b\",\"sp\"\"c\",\"\xC3\xA9pi\"\r\n\"s1\",1.5,0,2.25,3\r\n\"s2\",0.5,4,0,1e2\r\n\"s3\",2,3.75,1,0\r\n",
       "header row-names strict"},
      {"semicolons and decimal commas", "site;sp a;sp, b;sp\"c;\xC3\xA9pi\ns1;1,5;0;2,25;3\ns2;0,5;4;0;1e2\ns3;2;3,75;1;0\n",
       "header row-names sep=; decimal-comma strict"},
      {"semicolons picked by auto", "site;sp a;sp, b;sp\"c;\xC3\xA9pi\ns1;1,5;0;2,25;3\ns2;0,5;4;0;1e2\ns3;2;3,75;1;0\n",
       "header row-names sep=auto decimal-comma"},
      {"tabs, a byte-order mark, blank lines", "\xEF\xBB\xBFsite\tsp a\tsp, b\tsp\"c\t\xC3\xA9pi\r\n\r\ns1\t1.5\t0\t2.25\t3\r\n"
                                              "s2\t0.5\t4\t0\t1e2\r\n \t \r\ns3\t2\t3.75\t1\t0\r\n\r\n",
       "header row-names sep=tab strict"},
      {"runs of blanks", "   site  \"sp a\"  \"sp, b\" sp\"c \xC3\xA9pi\n s1   1.5 0  2.25 3\n s2 0.5 4 0 1e2  \n s3 2 3.75 1 0\n",
       "header row-names sep=space strict"},
      {"species as lines", "species,s1,s2,s3\nsp a,1.5,0.5,2\n\"sp, b\",0,4,3.75\nsp\"c,2.25,0,1\n\xC3\xA9pi,3,1e2,0\n",
       "header row-names transpose strict"},
      {"species as lines, tabs picked by auto", "sp a\t1.5\t0.5\t2\nsp, b\t0\t4\t3.75\nsp\"c\t2.25\t0\t1\n\xC3\xA9pi\t3\t1e2\t0\n",
       "row-names transpose sep=auto"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read got = read(c.text, c.options);
    expect_same_cells(got.table.matrix, kPlain);
    EXPECT_EQ(got.table.column_names, kSpecies);
    const bool header = options_of(c.options).header;
    // Under transpose without a header, the row names name the matrix's columns and no names are
    // left for its rows, so only the cases with a header expect kSites.
    EXPECT_EQ(got.table.row_names, header ? kSites : Names{});
  }
}

TEST(TableReaderTest, NamesAndValuesAsWritten) {
  // Without names: none; a quoted number reads as its text does.
  Read got = read("\"1\",2\n3,\" 4 \"\n", "strict");
  expect_same_cells(got.table.matrix, load_data_matrix("1,2\n3,4\n", 2, "plain"));
  EXPECT_TRUE(got.table.column_names.empty());
  EXPECT_TRUE(got.table.row_names.empty());
  // Row names may repeat (they name no column); names keep their blanks, a
  // quoted name its line end; NA is a name like any other.
  got = read("site, b ,\"c\r\nd\",NA\nx,1,2,3\nx,3,4,5\n", "header row-names");
  EXPECT_EQ(got.table.column_names, (Names{" b ", "c\r\nd", "NA"}));
  EXPECT_EQ(got.table.row_names, (Names{"x", "x"}));
  // Without --strict: the leading-number rule, extra fields ignored.
  got = read("a;b\n3,5kg;1.5\n;x;9\n", "header sep=; decimal-comma");
  expect_same_cells(got.table.matrix, load_data_matrix("3.5,1\n0,0\n", 2, "plain"));
}

TEST(TableReaderTest, StopsWithTheLineAndFieldOfTheFile) {
  struct Case {
    const char* text;
    const char* options;
    const char* message;
  };
  const Case cases[] = {
      // text                 options            message
      {"", "header", "Input past end of file at in.csv line 1"},
      {"a,b,c\n", "header", "Input past end of file at in.csv line 2"},
      {"a,b,c", "header row-names", "Input past end of file at in.csv line 2"},
      {"a,b\n\n \n", "header", "Input past end of file at in.csv line 4"},
      {"site\nA\nB\n", "header row-names", "Missing field at in.csv line 2, field 2 (no number after the row name)"},
      {"x,a\nr,1,2,3\n", "header row-names", "Missing field at in.csv line 1, field 3 (3 names expected, one per data column)"},
      {"c,a,b,d\nr,1,2\n", "header row-names", "Extra field at in.csv line 1, field 4: \"d\" (line 2 has 2 data fields)"},
      {"a,b,a\n1,2,3\n", "header", "Duplicate name at in.csv line 1, field 3: \"a\" (also at line 1, field 1)"},
      {"x,1,2\ny,3,4\n\nx,5,6\n", "row-names transpose",
       "Duplicate name at in.csv line 4, field 1: \"x\" (also at line 1, field 1)"},
      {"a,\"b,c\n1,2,3\n", "header", "Unterminated quote at in.csv line 1, field 2"},
      {"\"a\" x,b\n1,2\n", "header", "Text after closing quote at in.csv line 1, field 1: \" x\""},
      {"\"a\"\"b\"c d\n1 2\n", "header sep=space", "Text after closing quote at in.csv line 1, field 1: \"c\""},
      {"a,b\xFF,c\n1,2,3\n", "header", "Invalid UTF-8 at in.csv line 1, field 2: \"b\\xFF\""},
      {"a,b\nr\xC0\xAF,1\n", "row-names", "Invalid UTF-8 at in.csv line 2, field 1: \"r\\xC0\\xAF\""},
      {"1,2,3\n4,5\n", "sep=,", "Missing field at in.csv line 2, field 3 (3 fields expected)"},
      {"a,b\n1\n", "header", "Missing field at in.csv line 2, field 2 (2 fields expected)"},
      {"1,2,3\n4,5,6,7\n", "strict", "Extra field at in.csv line 2, field 4: \"7\" (3 fields expected)"},
      {"1,2,3\n1,NA,3\n", "strict", "Not a number at in.csv line 2, field 2: \"NA\""},
      {"1,,3\n", "strict", "Not a number at in.csv line 1, field 2: \"\""},
      {"1,3kg,3\n", "strict", "Not a number at in.csv line 1, field 2: \"3kg\""},
      {"1,1 2,3\n", "strict", "Not a number at in.csv line 1, field 2: \"1 2\""},
      {"1,nan,3\n", "strict",
       "Not a number at in.csv line 1, field 2: \"nan\" (give --header if the first line names the columns)"},
      {"a,b\n1,nan\n", "header strict", "Not a number at in.csv line 2, field 2: \"nan\""},
      {"1,1e,3\n", "strict", "Not a number at in.csv line 1, field 2: \"1e\""},
      {"1;2.5\n", "sep=; decimal-comma strict", "Not a number at in.csv line 1, field 2: \"2.5\""},
      // A quoted name over two lines: the lines after it are counted as the file's.
      {"\"a\nb\",c,d\n1,2,x\n", "header strict", "Not a number at in.csv line 3, field 3: \"x\""},
      {"sp,s1,s2\na,1,2\n\nb,3\n", "header row-names transpose", "Missing field at in.csv line 4, field 3 (3 fields expected)"},
      {"a\n1e999\n", "header", "Overflow at in.csv line 2, field 1"},
      {"1,5;2,5\n3,5;4,5\n", "sep=auto",
       "Unclear separator at in.csv lines 1 to 2 (',' and ';' both split every line alike; choose one with --sep)"},
      {"1,2\n3;4;5\n", "sep=auto",
       "Unclear separator at in.csv lines 1 to 2 (no separator splits every line into the same number of fields; "
       "choose one with --sep)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " | " + c.options);
    EXPECT_EQ(error_of(c.text, c.options), c.message);
  }
}

TEST(TableReaderTest, TellsWhatItAssumed) {
  struct Case {
    const char* text;
    const char* options;
    std::vector<std::string> notices;
  };
  // "1, ,3kg" with row names gives no notice: "1" is a name, a blank field is not text, and "3kg"
  // has a leading number; "sp1,sp2,sp3" under ';' is one field with no number in it.
  const Case cases[] = {
      {"a;b\n1;2\n", "header sep=auto", {"--sep auto: ';' separates the fields of in.csv"}},
      {"a b\n1 2\n", "header sep=auto", {"--sep auto: space separates the fields of in.csv"}},
      {"a,b\n1,2\n", "header sep=auto", {}},
      {"1\n2\n", "sep=auto", {}},  // one column
      {"sp1,sp2,sp3\n1,2,3\n", "sep=;",  // one field, no number in it
       {"in.csv line 1, field 1 holds text where a number is expected (\"sp1,sp2,sp3\", read as 0); give --header "
        "if the first line names the columns"}},
      {"site;a\nx;1\n", "row-names sep=;",
       {"in.csv line 1, field 2 holds text where a number is expected (\"a\", read as 0); give --header if the first "
        "line names the columns"}},
      {"1,,x\n", "strict sep=,", {}},  // --strict stops there instead
      {"a,b\n1,2\n", "header", {}},
      {"1, ,3kg\n", "row-names", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " | " + c.options);
    std::vector<std::string> notices;
    // On a throw `notices` keeps its empty start, so a case that stops, such as the strict "1,,x",
    // can only expect no notices.
    try {
      notices = read(c.text, c.options).notices;
    } catch (const RunError&) {
    }
    EXPECT_EQ(notices, c.notices);
  }
  EXPECT_EQ(plain_first_line_notice("1,sp2,3\n4,5,6\n", "f3.txt"),
            "f3.txt line 1, field 2 holds text where a number is expected (\"sp2\", read as 0); give --header if the "
            "first line names the columns");
  // None of these give a notice: empty input, blank or empty fields, fields with a leading number
  // (3kg, .5, -1e-3), and a byte-order mark before the first field.
  for (const char* text : {"", "\n", "1,2,3", "1, ,3", "1,,3", "3kg,.5,-1e-3", "\xEF\xBB\xBF" "1,2"}) {
    EXPECT_EQ(plain_first_line_notice(text, "f3.txt"), std::nullopt) << text;
  }
}

TEST(TableReaderTest, SeparatorNames) {
  struct Case {
    const char* name;
    std::optional<Separator> separator;
    const char* shown;
  };
  // Names and single characters are taken; a blank, a character that a number or a quoted field
  // can hold ('.', '-', 'e', '0', '"'), a line end, a non-ASCII letter, an empty name and more
  // than one character are refused.
  const Case cases[] = {
      {",", Separator{}, "','"},
      {";", Separator{SeparatorKind::Character, ';'}, "';'"},
      {"|", Separator{SeparatorKind::Character, '|'}, "'|'"},
      {"tab", Separator{SeparatorKind::Character, '\t'}, "tab"},
      {"\t", Separator{SeparatorKind::Character, '\t'}, "tab"},
      {"space", Separator{SeparatorKind::Blanks, ' '}, "space"},
      {"auto", Separator{SeparatorKind::Automatic, ','}, "auto"},
      {" ", std::nullopt, ""}, {".", std::nullopt, ""}, {"-", std::nullopt, ""}, {"\"", std::nullopt, ""},
      {"e", std::nullopt, ""}, {"0", std::nullopt, ""}, {"", std::nullopt, ""}, {";;", std::nullopt, ""},
      {"\n", std::nullopt, ""}, {"\xC3\xA9", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(separator_from_name(c.name), c.separator);
    if (c.separator) {
      EXPECT_EQ(separator_name(*c.separator), c.shown);
    }
  }
  TableOptions options;
  options.decimal_comma = true;
  EXPECT_NE(table_options_conflict(options), "");
  // The conflict is a std::invalid_argument, not a RunError, and it is raised before `notice` is
  // used, so nullptr is enough here.
  EXPECT_THROW(read_table("1;2\n", options, "in", nullptr), std::invalid_argument);
  // With auto no conflict is reported for a decimal comma.
  options.separator = *separator_from_name("auto");
  EXPECT_EQ(table_options_conflict(options), "");
}

}  // namespace
}  // namespace infodiv
