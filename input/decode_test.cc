#include "input/decode.h"

#include <gtest/gtest.h>

#include <string>

#include "codec/codec.h"
#include "core/run_error.h"

namespace infodiv {
namespace {

std::string pack(std::string_view text, Compression compression) {
  std::string out;
  EXPECT_EQ(append_compressed_member(out, text, compression), std::nullopt);
  return out;
}
std::string gzip(std::string_view text) { return pack(text, Compression::Gzip); }
std::string zstd(std::string_view text) { return pack(text, Compression::Zstd); }

std::string utf16(std::u16string_view text, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return out;
}

// The error message of decoding `bytes`, or "" when it decodes.
std::string error_of(const std::string& bytes, std::uint64_t max_bytes = kDefaultMaxInputBytes) {
  try {
    decode_input(bytes, max_bytes, "in.gz");
  } catch (const RunError& e) {
    return e.what();
  }
  return "";
}

const std::string kText = "site,a,b\r\n\xC3\xA9t\xC3\xA9,1.5,2\r\n";

TEST(DecodeTest, TextStaysAsItIs) {
  for (const std::string& text : {std::string(), kText, std::string("\xEF\xBB\xBF" "1,2\n"), std::string("\x1F")}) {
    EXPECT_EQ(decode_input(text, kDefaultMaxInputBytes, "in"), text);
  }
}

TEST(DecodeTest, UnpacksEveryGzipMember) {
  EXPECT_EQ(decode_input(gzip(kText), kDefaultMaxInputBytes, "in.gz"), kText);
  // Concatenated members (as `cat a.gz b.gz` makes), and padding after them.
  EXPECT_EQ(decode_input(gzip("1,2,3\n") + gzip("") + gzip("4,5,6\n"), 100, "in.gz"), "1,2,3\n4,5,6\n");
  EXPECT_EQ(decode_input(gzip("1,2,3\n") + std::string(7, '\0'), 100, "in.gz"), "1,2,3\n");
}

TEST(DecodeTest, NamesCorruptAndTruncatedGzip) {
  const std::string packed = gzip(kText);
  // Every cut before the end, in the header, the data or the trailer.
  for (std::size_t size = 2; size < packed.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_EQ(error_of(packed.substr(0, size)), "Truncated compressed input at in.gz (gzip)");
  }
  std::string bad_checksum = packed;
  bad_checksum[bad_checksum.size() - 8] ^= 1;  // the CRC-32 of the trailer
  EXPECT_EQ(error_of(bad_checksum), "Corrupt compressed input at in.gz (gzip: incorrect data check)");
  std::string bad_method = packed;
  bad_method[2] = 7;  // only deflate (8) exists
  EXPECT_EQ(error_of(bad_method), "Corrupt compressed input at in.gz (gzip: unknown compression method)");
  EXPECT_EQ(error_of(packed + "junk"), "Corrupt compressed input at in.gz (gzip: data after the last member)");
}

TEST(DecodeTest, StopsAtTheByteLimit) {
  // A bomb: 64 MiB of zeros in 64 KiB; it stops after about the limit.
  const std::string bomb = gzip(std::string(std::size_t{64} << 20, '0'));
  EXPECT_LT(bomb.size(), std::size_t{1} << 17);
  EXPECT_EQ(error_of(bomb, 1 << 20), "Input too large at in.gz (more than 1048576 bytes)");
  // Exactly at the limit passes; one byte beyond does not, also for UTF-16.
  const std::string packed = gzip(kText);
  EXPECT_EQ(decode_input(packed, kText.size(), "in.gz"), kText);
  EXPECT_EQ(error_of(packed, kText.size() - 1),
            "Input too large at in.gz (more than " + std::to_string(kText.size() - 1) + " bytes)");
  EXPECT_EQ(decode_input(utf16(u"1,2\n", false), 4, "in"), "1,2\n");
  EXPECT_EQ(error_of(utf16(u"1,2\n", false), 3), "Input too large at in.gz (more than 3 bytes)");
}

TEST(DecodeTest, Utf16BecomesUtf8) {
  // é (2 bytes in UTF-8), € (3), U+1F600 as a surrogate pair (4).
  const std::u16string text = u"a,\u00E9,\u20AC,\U0001F600\r\n1,2,3,4\r\n";
  const std::string utf8 = "a,\xC3\xA9,\xE2\x82\xAC,\xF0\x9F\x98\x80\r\n1,2,3,4\r\n";
  EXPECT_EQ(decode_input(utf16(text, false), kDefaultMaxInputBytes, "in"), utf8);
  EXPECT_EQ(decode_input(utf16(text, true), kDefaultMaxInputBytes, "in"), utf8);
  EXPECT_EQ(decode_input(gzip(utf16(text, false)), kDefaultMaxInputBytes, "in"), utf8);
  EXPECT_EQ(error_of(utf16(u"1,2\n3,\xD800,4\n", false)), "Invalid UTF-16 at in.gz line 2 (an unpaired surrogate)");
  EXPECT_EQ(error_of(utf16(u"1,2\r\n3,4\r\n\xDC00", true)), "Invalid UTF-16 at in.gz line 3 (an unpaired surrogate)");
  EXPECT_EQ(error_of(utf16(u"1,2\n", false) + "x"), "Invalid UTF-16 at in.gz line 2 (an odd number of bytes)");
}

TEST(DecodeTest, UnpacksEveryZstdFrame) {
  if (!compression_supported(Compression::Zstd)) {
    EXPECT_EQ(error_of("\x28\xB5\x2F\xFD\x20\x00"), "Unsupported compression at in.gz (zstd: not in this build)");
    return;
  }
  EXPECT_EQ(decode_input(zstd(kText), kDefaultMaxInputBytes, "in.zst"), kText);
  EXPECT_EQ(decode_input(zstd("1,2,3\n") + zstd("4,5,6\n"), 100, "in.zst"), "1,2,3\n4,5,6\n");
  const std::string packed = zstd(kText);
  for (std::size_t size = 4; size < packed.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_EQ(error_of(packed.substr(0, size)), "Truncated compressed input at in.gz (zstd)");
  }
  EXPECT_EQ(error_of(packed + "junk"), "Corrupt compressed input at in.gz (zstd: Unknown frame descriptor)");
  EXPECT_EQ(error_of(zstd(std::string(std::size_t{64} << 20, '0')), 1 << 20),
            "Input too large at in.gz (more than 1048576 bytes)");
}

}  // namespace
}  // namespace infodiv
