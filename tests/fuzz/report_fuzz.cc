// Fuzzes how the HTML report embeds text from the input: the input's bytes
// as a JSON string (column names, the input's name) and as a script's source.
// The JSON string holds no '<', '>', '&', control character or line
// separator, is UTF-8, and reads back as the input where the input is UTF-8;
// the script text holds no "</script" or "<!--" in any letter case, and
// differs from the input only by backslashes after a '<'.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/report_page.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// The length of the UTF-8 sequence at the start of `text`, 0 when it is not
// one: a second, table-free reading of RFC 3629.
std::size_t utf8_length(std::string_view text) {
  const auto b = [&](std::size_t n) { return n < text.size() ? static_cast<unsigned char>(text[n]) : 0u; };
  const auto tail = [&](std::size_t n) { return b(n) >= 0x80 && b(n) <= 0xBF; };
  const unsigned lead = b(0);
  if (lead < 0x80) return 1;
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4) return 0;
  for (std::size_t n = 1; n < length; ++n) {
    if (!tail(n)) return 0;
  }
  std::uint32_t code = lead & (0x7Fu >> length);
  for (std::size_t n = 1; n < length; ++n) code = (code << 6) | (b(n) & 0x3F);
  const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool is_utf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = utf8_length(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The text of a JSON string (quotes included) with the escapes that
// append_json_string writes, all in the Basic Multilingual Plane.
std::string read_json_string(std::string_view json) {
  FUZZ_CHECK(json.size() >= 2 && json.front() == '"' && json.back() == '"');
  std::string text;
  for (std::size_t p = 1; p + 1 < json.size(); ++p) {
    if (json[p] != '\\') {
      FUZZ_CHECK(json[p] != '"');
      text += json[p];
      continue;
    }
    const char escape = json[++p];
    switch (escape) {
      case '"': text += '"'; break;
      case '\\': text += '\\'; break;
      case 'n': text += '\n'; break;
      case 'r': text += '\r'; break;
      case 't': text += '\t'; break;
      case 'u': {
        FUZZ_CHECK(p + 4 < json.size());
        const std::uint32_t code = static_cast<std::uint32_t>(std::stoul(std::string(json.substr(p + 1, 4)), nullptr, 16));
        append_utf8(text, code);
        p += 4;
        break;
      }
      default: FUZZ_CHECK(false);
    }
  }
  return text;
}

bool starts_folded(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t n = 0; n < word.size(); ++n) {
    const char c = text[at + n];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != word[n]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  std::string json;
  infodiv::append_json_string(json, input);
  FUZZ_CHECK(is_utf8(json));
  for (const char c : json) {
    FUZZ_CHECK(c != '<' && c != '>' && c != '&' && static_cast<unsigned char>(c) >= 0x20);
  }
  FUZZ_CHECK(json.find("\xE2\x80\xA8") == std::string::npos && json.find("\xE2\x80\xA9") == std::string::npos);
  const std::string text = read_json_string(json);
  FUZZ_CHECK(is_utf8(text));
  if (is_utf8(input)) FUZZ_CHECK(text == input);

  const std::string script = infodiv::script_element_text(input);
  std::size_t matched = 0;
  for (std::size_t at = 0; at < script.size(); ++at) {
    FUZZ_CHECK(!starts_folded(script, at, "</script") && !starts_folded(script, at, "<!--"));
    if (matched < input.size() && script[at] == input[matched]) {
      ++matched;
    } else {
      FUZZ_CHECK(script[at] == '\\' && at > 0 && script[at - 1] == '<');
    }
  }
  FUZZ_CHECK(matched == input.size());
  return 0;
}
