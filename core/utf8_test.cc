#include "core/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace infodiv {
namespace {

TEST(Utf8Test, SequenceLengthAndMaximalInvalidSubpart) {
  struct Case {
    std::string text;
    std::size_t length;   // 0: no sequence starts here
    std::size_t invalid;  // then the bytes that one U+FFFD replaces
  };
  const Case cases[] = {
      // text                       length invalid
      {"a", 1, 0},
      {"\xC3\xA9", 2, 0},             // é
      {"\xE2\x82\xAC", 3, 0},         // €
      {"\xF0\x9F\x98\x80", 4, 0},     // U+1F600
      {"\xF4\x8F\xBF\xBF", 4, 0},     // U+10FFFF
      {"\x80", 0, 1},                 // a stray continuation byte
      {"\xC0\xAF", 0, 1},             // overlong, lead never valid
      {"\xE0\x80\x80", 0, 1},         // overlong three-byte form
      {"\xED\xA0\x80", 0, 1},         // a surrogate
      {"\xF4\x90\x80\x80", 0, 1},     // beyond U+10FFFF
      {"\xF5\x80", 0, 1},             // no such lead
      {"\xE2\x82", 0, 2},             // cut off after two of three bytes
      {"\xF0\x9F\x98" "a", 0, 3},     // interrupted after three of four
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    std::size_t invalid = 0;
    EXPECT_EQ(utf8_sequence_length(c.text, &invalid), c.length);
    EXPECT_EQ(invalid, c.invalid);
    EXPECT_EQ(is_utf8(c.text), c.length == c.text.size());
  }
}

TEST(Utf8Test, AppendsEveryLength) {
  std::string out;
  for (char32_t c : {char32_t{0x41}, char32_t{0xE9}, char32_t{0x20AC}, char32_t{0x1F600}}) append_utf8(out, c);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace infodiv
