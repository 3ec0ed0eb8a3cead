#include "input/decode.h"

#include <algorithm>
#include <cstddef>

#include "codec/codec.h"
#include "core/run_error.h"
#include "core/utf8.h"
#include "input/text_rules.h"

namespace infodiv {
namespace {

// `in` without its byte-order mark.
std::string utf16_to_utf8(std::string_view in, bool big_endian, std::uint64_t max_bytes, std::string_view source) {
  std::string out;
  out.reserve(std::min<std::uint64_t>(in.size() / 2 * 3, max_bytes));
  const auto invalid = [&](std::string_view what) {
    return RunError(ErrorKind::InvalidUtf16,
                    line_place(source, line_at_end(out)) + " (" + std::string(what) + ")");
  };
  const auto unit = [&](std::size_t p) -> char32_t {
    const auto first = static_cast<unsigned char>(in[p]), second = static_cast<unsigned char>(in[p + 1]);
    return big_endian ? char32_t{first} << 8 | second : char32_t{second} << 8 | first;
  };
  std::size_t p = 0;
  for (; p + 1 < in.size(); p += 2) {
    char32_t c = unit(p);
    if (c >= 0xDC00 && c <= 0xDFFF) throw invalid("an unpaired surrogate");
    if (c >= 0xD800 && c <= 0xDBFF) {
      const char32_t low = p + 3 < in.size() ? unit(p + 2) : 0;
      if (low < 0xDC00 || low > 0xDFFF) throw invalid("an unpaired surrogate");
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      p += 2;
    }
    append_utf8(out, c);
    if (out.size() > max_bytes) throw RunError(ErrorKind::InputTooLarge, too_large_place(source, max_bytes));
  }
  if (p != in.size()) throw invalid("an odd number of bytes");
  return out;
}

}  // namespace

std::string decode_input(std::string bytes, std::uint64_t max_bytes, std::string_view source) {
  if (const Compression compression = compression_of(bytes); compression != Compression::Uncompressed) {
    bytes = decompress(bytes, compression, max_bytes, source);
  }
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    const bool big_endian = bytes[0] == '\xFE';
    return utf16_to_utf8(std::string_view(bytes).substr(2), big_endian, max_bytes, source);
  }
  if (bytes.size() > max_bytes) throw RunError(ErrorKind::InputTooLarge, too_large_place(source, max_bytes));
  return bytes;
}

}  // namespace infodiv
