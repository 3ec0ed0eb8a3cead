// gzip and zstd both ways, on buffers in memory: the input's streams are
// unpacked here (input/decode.h) and each flush of a result file is packed
// here (platform/platform.h). Opens no file.
//
// A result file is written as one gzip member or one zstd frame per flush,
// complete in itself, so that a file cut back to the end of its last complete
// member still decompresses to complete lines. gzip readers take a
// concatenation of members, zstd readers one of frames, and so does
// decompress().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/run_error.h"

namespace infodiv {

enum class Compression { Uncompressed, Gzip, Zstd };

// Whether this build reads and writes `compression`: the Windows build has no libzstd.
bool compression_supported(Compression compression) noexcept;

// "Unsupported compression" at `place` for a compression where
// compression_supported() is false: "PLACE (zstd: not in this build)".
RunError unsupported_compression(Compression compression, std::string_view place);

// What a compressed file's name ends in: "", ".gz" or ".zst".
std::string_view compression_suffix(Compression compression) noexcept;

// The compression whose stream `bytes` starts with: gzip (1F 8B), zstd
// (28 B5 2F FD), else Uncompressed.
Compression compression_of(std::string_view bytes) noexcept;

// Appends `lines` to `out` as one complete member: a gzip member (no name,
// time 0, so the same lines give the same bytes) or a zstd frame with its
// content size and checksum; with Compression::Uncompressed the lines themselves.
// Returns the error instead: "Out of memory" when the library cannot get its
// state, "Unsupported compression" where compression_supported() is false.
// Does not throw, save std::bad_alloc from `out`.
std::optional<ErrorKind> append_compressed_member(std::string& out, std::string_view lines, Compression compression);

// The text that `packed` holds: every gzip member of a concatenation in turn
// (zero bytes after the last member are padding), or every zstd frame in
// turn; Compression::Uncompressed gives `packed` itself. Throws RunError
// naming `source`: "Input too large" as soon as the text would exceed
// `max_bytes` (never holding much more than that), "Corrupt compressed input"
// (with the format and the library's reason), "Truncated compressed input",
// "Unsupported compression" where compression_supported() is false, "Out of
// memory" when the library cannot get its state.
std::string decompress(std::string_view packed, Compression compression, std::uint64_t max_bytes,
                       std::string_view source);

}  // namespace infodiv
