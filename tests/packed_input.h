// Inputs as other programs write them, for the end-to-end tests: gzip and
// zstd streams, UTF-16 text with its byte-order mark.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "codec/codec.h"

namespace infodiv::testing {

inline std::string packed(std::string_view text, Compression compression) {
  std::string out;
  if (append_compressed_member(out, text, compression)) throw std::runtime_error("packing failed");
  return out;
}

// One gzip member holding `text`, as `gzip` writes it.
inline std::string gzip(std::string_view text) { return packed(text, Compression::Gzip); }

// One zstd frame holding `text`, as `zstd` writes it; only where
// compression_supported(Compression::Zstd).
inline std::string zstd(std::string_view text) { return packed(text, Compression::Zstd); }

// UTF-16 little-endian with its byte-order mark, as spreadsheet programs
// write "Unicode text"; `text` is ASCII.
inline std::string utf16le_with_bom(std::string_view text) {
  std::string out = "\xFF\xFE";
  for (char c : text) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

}  // namespace infodiv::testing
