#include "input/field_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/run_error.h"
#include "input/plain_reader.h"

namespace infodiv {
namespace {

// Each record as "LINE:field|field|...", the line being where each field starts.
std::vector<std::string> records_of(std::string_view text, FieldRules rules) {
  FieldReader reader(text, rules, "in");
  std::vector<Field> fields;
  std::vector<std::string> out;
  while (reader.next(fields)) {
    std::string record = std::to_string(reader.end_line()) + ":";
    for (const Field& f : fields) record += std::to_string(f.line) + "=" + std::string(f.text) + "|";
    out.push_back(record);
  }
  return out;
}

TEST(FieldReaderTest, SplitsLinesAndFields) {
  const FieldRules table{};
  const FieldRules blanks{Separator{SeparatorKind::Blanks, ' '}};
  using V = std::vector<std::string>;
  struct Case {
    const char* text;
    FieldRules rules;
    V records;
  };
  const Case cases[] = {
      // text                                rules              records
      {"", kPlainFieldRules, {}},
      {"\xEF\xBB\xBF" "1,2", kPlainFieldRules, {"1:1=1|1=2|"}},
      {"a,\"b\r\nc\rd,", kPlainFieldRules, {"1:1=a|1=\"b|", "2:2=c|", "3:3=d|3=|"}},
      {"1\n\n2\n", kPlainFieldRules, {"1:1=1|", "2:", "3:3=2|"}},
      {"\n \t\n1;2\n", FieldRules{Separator{SeparatorKind::Character, ';'}}, {"3:3=1|3=2|"}},
      {" \"a,\"\"b\"\" \n c\" ,d\n", table, {"2:1=a,\"b\" \n c|2=d|"}},
      {"\"x\"\"\",\"\"\"y\"\r\n", table, {"1:1=x\"|1=\"y|"}},
      {"  a \t b\t\n\"c d\" e", blanks, {"1:1=a|1=b|", "2:2=c d|2=e|"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(records_of(c.text, c.rules), c.records);
  }
}

TEST(FieldReaderTest, NamesBrokenQuotesAndTheLineAfterTheLast) {
  // text                      message
  const std::pair<const char*, const char*> cases[] = {
      {"1,2\n3,\"4\n5\n", "Unterminated quote at in line 2, field 2"},
      {"1,\"2\"x,3\n", "Text after closing quote at in line 1, field 2: \"x\""},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    try {
      records_of(text, FieldRules{});
      ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
  for (const auto& [text, after] : std::vector<std::pair<std::string, std::size_t>>{
           {"", 1}, {"1\n", 2}, {"1\n2", 3}, {"\xEF\xBB\xBF", 1}, {"1\r\n\n", 3}}) {
    FieldReader reader(text, FieldRules{}, "in");
    std::vector<Field> fields;
    while (reader.next(fields)) {
    }
    EXPECT_EQ(reader.line_after_last(), after) << text;
  }
}

}  // namespace
}  // namespace infodiv
