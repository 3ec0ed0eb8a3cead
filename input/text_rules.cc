/*
 * Helpers that both readers share: skipping a UTF-8 byte-order mark, measuring a line end with CR
 * LF as one end, counting lines, naming a place as "SOURCE line L, field F", and quoting found
 * text with escapes.
 */
#include "input/text_rules.h"

#include <cstdio>

#include "core/utf8.h"

namespace infodiv {
namespace {

// Text found is quoted in messages up to about this many bytes.
constexpr std::size_t kExcerptBytes = 40;

}  // namespace

// 3 is the byte-order mark's length in bytes.
std::size_t text_start(std::string_view text) noexcept { return text.starts_with("\xEF\xBB\xBF") ? 3 : 0; }

std::size_t line_end_length(std::string_view text, std::size_t at) noexcept {
  if (at >= text.size()) return 0;
  if (text[at] == '\n') return 1;
  if (text[at] != '\r') return 0;
  // "\r\n" gives 2; a CR at the last byte, or followed by any byte other than LF, gives 1.
  return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
}

std::size_t line_at_end(std::string_view text) noexcept {
  std::size_t line = 1;
  for (std::size_t p = 0; p < text.size(); ++p) {
    const std::size_t end = line_end_length(text, p);
    if (end == 0) continue;
    ++line;
    // Skips the LF of a CR LF so that it is not counted again; "a\r\nb\n" gives 3.
    p += end - 1;
  }
  return line;
}

std::string line_place(std::string_view source, std::size_t line) {
  return std::string(source) + " line " + std::to_string(line);
}

std::string field_place(std::string_view source, std::size_t line, std::size_t field) {
  return line_place(source, line) + ", field " + std::to_string(field);
}

std::string quoted_excerpt(std::string_view text) {
  std::string out = "\"";
  for (std::size_t p = 0; p < text.size();) {
    // The cut is made by input bytes, checked before each character, so the escapes can make the
    // excerpt longer and a UTF-8 sequence that starts before byte 40 is kept whole.
    if (p >= kExcerptBytes) {
      out += "...";
      break;
    }
    const auto c = static_cast<unsigned char>(text[p]);
    const std::size_t length = utf8_sequence_length(text.substr(p));
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F || length == 0) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c));
      out += hex;
    } else {
      out.append(text.substr(p, length));
      p += length;
      continue;
    }
    ++p;
  }
  return out + "\"";
}

}  // namespace infodiv
