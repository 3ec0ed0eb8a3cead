#include "codec/codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace infodiv {
namespace {

std::vector<Compression> supported_formats() {
  std::vector<Compression> formats = {Compression::Gzip};
  if (compression_supported(Compression::Zstd)) formats.push_back(Compression::Zstd);
  return formats;
}

// Members appended one after another read back as the concatenation of
// their lines, after what `out` held before; the same lines pack the same.
TEST(CodecTest, MembersRoundTrip) {
  // More than one step of deflate's output buffer, and nothing at all.
  std::string large;
  for (std::size_t i = 0; large.size() < (std::size_t{3} << 20); ++i) {
    large += std::to_string(i * 7919 % 100003) + ",1.5\r\n";
  }
  const std::vector<std::string> members = {"1,2,3\n", "", large, "4,5,6\n"};
  for (Compression format : supported_formats()) {
    SCOPED_TRACE(compression_suffix(format));
    std::string out = "kept";
    std::string all;
    for (const std::string& lines : members) {
      ASSERT_EQ(append_compressed_member(out, lines, format), std::nullopt);
      all += lines;
    }
    ASSERT_TRUE(out.starts_with("kept"));
    const std::string packed = out.substr(4);
    EXPECT_EQ(compression_of(packed), format);
    EXPECT_EQ(decompress(packed, format, all.size(), "out"), all);
    std::string again = "kept";
    for (const std::string& lines : members) ASSERT_EQ(append_compressed_member(again, lines, format), std::nullopt);
    EXPECT_EQ(again, out);
  }
}

TEST(CodecTest, RecognisesStreamsByTheirFirstBytes) {
  // bytes                  compression
  const std::vector<std::pair<std::string, Compression>> cases = {
      {"\x1F\x8B\x08", Compression::Gzip},        {"\x28\xB5\x2F\xFD", Compression::Zstd},
      {"\x1F", Compression::Uncompressed},        {"\x28\xB5\x2F", Compression::Uncompressed},
      {"1,2,3\n", Compression::Uncompressed},     {"", Compression::Uncompressed},
  };
  for (const auto& [bytes, compression] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(compression_of(bytes), compression);
  }
}

TEST(CodecTest, NamesWhatThisBuildLacks) {
  EXPECT_TRUE(compression_supported(Compression::Uncompressed));
  EXPECT_TRUE(compression_supported(Compression::Gzip));
  EXPECT_STREQ(unsupported_compression(Compression::Zstd, "out.zst").what(),
               "Unsupported compression at out.zst (zstd: not in this build)");
  if (compression_supported(Compression::Zstd)) return;
  std::string out;
  EXPECT_EQ(append_compressed_member(out, "1\n", Compression::Zstd), ErrorKind::UnsupportedCompression);
  EXPECT_THROW(decompress("\x28\xB5\x2F\xFD", Compression::Zstd, 100, "in"), RunError);
}

}  // namespace
}  // namespace infodiv
