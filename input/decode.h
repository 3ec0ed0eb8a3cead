// From an input's bytes to its text: compressed streams are unpacked and
// UTF-16 becomes UTF-8, so that the readers see the text a user would.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace infodiv {

// The largest input, in bytes, that the command line reads unless told
// otherwise (--max-input-bytes): both the file as read and the text that it
// decodes to. A run holds the text and then the matrix of its numbers, a few
// times the text's size at most, so 1 GiB stays within the memory of a
// desktop machine while a decompression bomb or an endless device stops early.
inline constexpr std::uint64_t kDefaultMaxInputBytes = std::uint64_t{1} << 30;

// The text of an input's bytes:
// - a gzip or zstd stream (codec.h: compression_of) is unpacked (decompress);
// - then text that starts with a UTF-16 byte-order mark (FF FE, or FE FF for
//   big-endian) becomes UTF-8 without the mark.
// Anything else comes back as it is, without a copy.
// Throws RunError naming `source`: "Input too large" as soon as the text
// would exceed `max_bytes` (never holding much more than that),
// the errors of decompress(), "Invalid UTF-16" (an unpaired surrogate or an
// odd byte count, with the line where it stands).
std::string decode_input(std::string bytes, std::uint64_t max_bytes, std::string_view source);

}  // namespace infodiv
