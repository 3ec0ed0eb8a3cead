// What both readers (plain_reader.h, table_reader.h) and the decoder agree on:
// where the text starts, where a line ends, how a message names a place in
// the input and quotes the text found there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace infodiv {

// Where the text proper starts: after a UTF-8 byte-order mark, if any.
std::size_t text_start(std::string_view text) noexcept;

// The length of the line end at text[at]: 2 for CR LF, 1 for LF or a lone
// CR, 0 where no line ends. A line end at the very end of the text starts no
// further line.
std::size_t line_end_length(std::string_view text, std::size_t at) noexcept;

// The number (from 1) of the line that text ending here is on.
std::size_t line_at_end(std::string_view text) noexcept;

// "SOURCE line LINE" and "SOURCE line LINE, field FIELD", both from 1.
std::string line_place(std::string_view source, std::size_t line);
std::string field_place(std::string_view source, std::size_t line, std::size_t field);

// Text found, as messages quote it: in double quotes, with control characters
// and bytes that are not UTF-8 escaped, cut after about 40 bytes.
std::string quoted_excerpt(std::string_view text);

}  // namespace infodiv
