// Fuzzes decoding: gzip, zstd and UTF-16. The bytes themselves, as a
// (usually damaged) stream, decode or stop with a named error, never beyond
// the byte limit. Taken as text and packed, they come back as they would
// unpacked; every cut of the packed stream is "Truncated", and a limit one
// byte short of the text is "Input too large".
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/codec.h"
#include "core/run_error.h"
#include "input/decode.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using infodiv::ErrorKind;
using infodiv::RunError;

constexpr std::uint64_t kLimit = 1 << 20;

std::string pack(std::string_view text, infodiv::Compression compression) {
  std::string out;
  FUZZ_CHECK(!infodiv::append_compressed_member(out, text, compression));
  return out;
}

struct Decoded {
  std::string text;
  std::string error;  // "" when it decoded
  ErrorKind kind = ErrorKind::Overflow;
};

Decoded decode(const std::string& bytes, std::uint64_t limit) {
  try {
    Decoded d{infodiv::decode_input(bytes, limit, "in"), "", ErrorKind::Overflow};
    FUZZ_CHECK(d.text.size() <= limit);
    return d;
  } catch (const RunError& e) {
    FUZZ_CHECK(e.kind() == ErrorKind::InputTooLarge || e.kind() == ErrorKind::CorruptCompressedInput ||
               e.kind() == ErrorKind::TruncatedCompressedInput || e.kind() == ErrorKind::UnsupportedCompression ||
               e.kind() == ErrorKind::InvalidUtf16);
    FUZZ_CHECK(std::string_view(e.what()).starts_with(std::string(infodiv::error_name(e.kind())) + " at in"));
    return {"", e.what(), e.kind()};
  }
}

bool starts_packed(std::string_view bytes) {
  return bytes.starts_with("\x1F\x8B") || bytes.starts_with("\x28\xB5\x2F\xFD");
}

// Packed text comes back as the text itself decodes; cuts and a short limit stop.
void check_packed(const std::string& packed, std::size_t header, const std::string& text, const Decoded& unpacked) {
  const Decoded back = decode(packed, kLimit);
  FUZZ_CHECK(back.error == unpacked.error && back.text == unpacked.text);
  const std::size_t cut = header + text.size() % (packed.size() - header);
  FUZZ_CHECK(decode(packed.substr(0, cut), kLimit).kind == ErrorKind::TruncatedCompressedInput);
  if (unpacked.error.empty() && !unpacked.text.empty()) {
    FUZZ_CHECK(decode(packed, unpacked.text.size() - 1).kind == ErrorKind::InputTooLarge);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  decode(bytes, kLimit);
  decode(bytes, size / 2);

  if (starts_packed(bytes) || size > kLimit) return 0;
  const Decoded unpacked = decode(bytes, kLimit);
  check_packed(pack(bytes, infodiv::Compression::Gzip), 2, bytes, unpacked);
  if (infodiv::compression_supported(infodiv::Compression::Zstd)) {
    check_packed(pack(bytes, infodiv::Compression::Zstd), 4, bytes, unpacked);
  }
  return 0;
}
