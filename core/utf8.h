// UTF-8: the one validity rule of the names a table gives (input/) and of the
// text that the report escapes (engine/report_page.cc).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace infodiv {

// The length (1 to 4) of the valid UTF-8 sequence at the start of `text`, or
// 0 where none starts there: a stray continuation byte, an overlong form, a
// surrogate, a code point beyond U+10FFFF, a sequence cut off. Then, when
// `invalid` is set, *invalid is the length of the maximal invalid subpart
// (at least 1), which Unicode replaces by one U+FFFD. `text` must not be empty.
std::size_t utf8_sequence_length(std::string_view text, std::size_t* invalid = nullptr) noexcept;

// Whether the whole of `text` is UTF-8.
bool is_utf8(std::string_view text) noexcept;

// Appends code point `c` (at most U+10FFFF, no surrogate) in UTF-8.
void append_utf8(std::string& out, char32_t c);

}  // namespace infodiv
