#include "codec/codec.h"

#include <zlib.h>
#ifdef INFODIV_HAVE_ZSTD
#include <zstd.h>
#include <zstd_errors.h>
#endif

#include <algorithm>
#include <cstddef>
#include <memory>

namespace infodiv {
namespace {

// The compression levels: zlib's 6 and zstd's 3 are the defaults of the gzip
// and zstd programs, the balance of size and speed that users know.
constexpr int kGzipLevel = 6;
constexpr int kZstdLevel = 3;

// zlib counts bytes in 32 bits; chunks of 1 GiB stay well within them.
constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
// Room added to the output whenever deflate fills it.
constexpr std::size_t kOutputStep = std::size_t{1} << 18;

std::string_view format_name(Compression compression) {
  return compression == Compression::Gzip ? "gzip" : compression == Compression::Zstd ? "zstd" : "none";
}

std::optional<ErrorKind> append_gzip_member(std::string& out, std::string_view lines) {
  z_stream z{};
  // 16 + 15: a gzip wrapper around a 32 KiB window.
  if (deflateInit2(&z, kGzipLevel, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return ErrorKind::OutOfMemory;
  }
  const std::unique_ptr<z_stream, decltype(&deflateEnd)> end(&z, &deflateEnd);
  std::size_t handed = 0;
  std::size_t length = out.size();
  for (;;) {
    if (z.avail_in == 0 && handed < lines.size()) {
      const std::size_t n = std::min(lines.size() - handed, kMaxChunk);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(lines.data() + handed));
      z.avail_in = static_cast<uInt>(n);
      handed += n;
    }
    out.resize(length + kOutputStep);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + length);
    z.avail_out = static_cast<uInt>(kOutputStep);
    const int status = deflate(&z, handed == lines.size() ? Z_FINISH : Z_NO_FLUSH);
    length += kOutputStep - z.avail_out;
    if (status == Z_STREAM_END) break;
    if (status != Z_OK && status != Z_BUF_ERROR) {
      out.resize(length);
      return ErrorKind::OutOfMemory;
    }
  }
  out.resize(length);
  return std::nullopt;
}

std::optional<ErrorKind> append_zstd_frame(std::string& out, std::string_view lines) {
#ifdef INFODIV_HAVE_ZSTD
  const std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), &ZSTD_freeCCtx);
  if (!context || ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, kZstdLevel)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1))) {
    return ErrorKind::OutOfMemory;
  }
  const std::size_t length = out.size();
  out.resize(length + ZSTD_compressBound(lines.size()));
  const std::size_t written =
      ZSTD_compress2(context.get(), out.data() + length, out.size() - length, lines.data(), lines.size());
  if (ZSTD_isError(written)) {
    // With room for the bound, only its own allocations can fail.
    out.resize(length);
    return ErrorKind::OutOfMemory;
  }
  out.resize(length + written);
  return std::nullopt;
#else
  (void)out, (void)lines;
  return ErrorKind::UnsupportedCompression;
#endif
}

// A buffer that the decompressors fill. It grows by half up to one byte
// beyond the limit, so that text beyond the limit is seen without ever
// holding much more of it.
class BoundedOutput {
 public:
  BoundedOutput(std::uint64_t max_bytes, std::size_t size_hint, std::string_view source)
      : max_bytes_(max_bytes),
        capacity_(max_bytes >= SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(max_bytes) + 1),
        source_(source) {
    buffer_.resize(std::min(capacity_, std::max<std::size_t>(size_hint, 1 << 16)));
  }

  // Room for the next bytes, at most kMaxChunk; grows the buffer when full.
  char* free_space(std::size_t& size) {
    if (used_ == buffer_.size()) {
      buffer_.resize(std::min(capacity_, std::max(buffer_.size() / 2 * 3, buffer_.size() + 1)));
    }
    size = std::min(buffer_.size() - used_, kMaxChunk);
    return buffer_.data() + used_;
  }

  // Takes `n` bytes written into the free space.
  void commit(std::size_t n) {
    used_ += n;
    if (used_ > max_bytes_) throw RunError(ErrorKind::InputTooLarge, too_large_place(source_, max_bytes_));
  }

  std::string take() {
    buffer_.resize(used_);
    return std::move(buffer_);
  }

 private:
  std::uint64_t max_bytes_;
  std::size_t capacity_;
  std::string_view source_;
  std::string buffer_;
  std::size_t used_ = 0;
};

RunError corrupt(std::string_view source, std::string_view format, std::string_view reason) {
  return RunError(ErrorKind::CorruptCompressedInput,
                  std::string(source) + " (" + std::string(format) + ": " + std::string(reason) + ")");
}

RunError truncated(std::string_view source, std::string_view format) {
  return RunError(ErrorKind::TruncatedCompressedInput, std::string(source) + " (" + std::string(format) + ")");
}

// Compressed text is usually a few times smaller than the text.
std::size_t size_hint(std::string_view in) { return in.size() < SIZE_MAX / 4 ? in.size() * 4 : in.size(); }

std::string gunzip(std::string_view in, std::uint64_t max_bytes, std::string_view source) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw RunError(ErrorKind::OutOfMemory, std::string(source));
  const std::unique_ptr<z_stream, decltype(&inflateEnd)> end(&z, &inflateEnd);
  BoundedOutput out(max_bytes, size_hint(in), source);
  std::size_t handed = 0;  // input bytes handed to zlib so far
  for (;;) {
    if (z.avail_in == 0 && handed < in.size()) {
      const std::size_t n = std::min(in.size() - handed, kMaxChunk);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + handed));
      z.avail_in = static_cast<uInt>(n);
      handed += n;
    }
    std::size_t space = 0;
    z.next_out = reinterpret_cast<Bytef*>(out.free_space(space));
    z.avail_out = static_cast<uInt>(space);
    const int status = inflate(&z, Z_NO_FLUSH);
    out.commit(space - z.avail_out);
    if (status == Z_STREAM_END) {
      const std::string_view rest = in.substr(handed - z.avail_in);
      if (rest.starts_with("\x1F\x8B")) {
        inflateReset(&z);  // the next member; its bytes stay handed over
        continue;
      }
      if (rest.find_first_not_of('\0') == std::string_view::npos) break;
      throw corrupt(source, "gzip", "data after the last member");
    }
    if (status == Z_DATA_ERROR || status == Z_NEED_DICT) {
      throw corrupt(source, "gzip", z.msg != nullptr ? z.msg : "invalid data");
    }
    if (status == Z_MEM_ERROR) throw RunError(ErrorKind::OutOfMemory, std::string(source));
    // No progress with all input taken and room to write: the stream stops
    // before its end.
    if (status == Z_BUF_ERROR && z.avail_in == 0 && handed == in.size() && z.avail_out != 0) {
      throw truncated(source, "gzip");
    }
  }
  return out.take();
}

std::string unzstd(std::string_view in, std::uint64_t max_bytes, std::string_view source) {
#ifdef INFODIV_HAVE_ZSTD
  const std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(), &ZSTD_freeDCtx);
  if (!context) throw RunError(ErrorKind::OutOfMemory, std::string(source));
  BoundedOutput out(max_bytes, size_hint(in), source);
  ZSTD_inBuffer input{in.data(), in.size(), 0};
  for (;;) {
    std::size_t space = 0;
    ZSTD_outBuffer output{out.free_space(space), space, 0};
    const std::size_t status = ZSTD_decompressStream(context.get(), &output, &input);
    if (ZSTD_isError(status)) {
      if (ZSTD_getErrorCode(status) == ZSTD_error_memory_allocation) throw RunError(ErrorKind::OutOfMemory, std::string(source));
      throw corrupt(source, "zstd", ZSTD_getErrorName(status));
    }
    out.commit(output.pos);
    // 0: a frame ended and everything of it is out.
    if (input.pos == input.size && status == 0) break;
    // All input taken, room left to write, and the frame is not done.
    if (input.pos == input.size && output.pos < output.size) throw truncated(source, "zstd");
  }
  return out.take();
#else
  (void)max_bytes, (void)in;
  throw unsupported_compression(Compression::Zstd, source);
#endif
}

}  // namespace

bool compression_supported(Compression compression) noexcept {
#ifdef INFODIV_HAVE_ZSTD
  (void)compression;
  return true;
#else
  return compression != Compression::Zstd;
#endif
}

RunError unsupported_compression(Compression compression, std::string_view place) {
  return RunError(ErrorKind::UnsupportedCompression,
                  std::string(place) + " (" + std::string(format_name(compression)) + ": not in this build)");
}

std::string_view compression_suffix(Compression compression) noexcept {
  switch (compression) {
    case Compression::Uncompressed: return "";
    case Compression::Gzip: return ".gz";
    case Compression::Zstd: return ".zst";
  }
  return "";
}

Compression compression_of(std::string_view bytes) noexcept {
  if (bytes.starts_with("\x1F\x8B")) return Compression::Gzip;
  if (bytes.starts_with("\x28\xB5\x2F\xFD")) return Compression::Zstd;
  return Compression::Uncompressed;
}

std::optional<ErrorKind> append_compressed_member(std::string& out, std::string_view lines, Compression compression) {
  switch (compression) {
    case Compression::Uncompressed: out.append(lines); return std::nullopt;
    case Compression::Gzip: return append_gzip_member(out, lines);
    case Compression::Zstd: return append_zstd_frame(out, lines);
  }
  return std::nullopt;
}

std::string decompress(std::string_view packed, Compression compression, std::uint64_t max_bytes,
                       std::string_view source) {
  switch (compression) {
    case Compression::Gzip: return gunzip(packed, max_bytes, source);
    case Compression::Zstd: return unzstd(packed, max_bytes, source);
    case Compression::Uncompressed: break;
  }
  if (packed.size() > max_bytes) throw RunError(ErrorKind::InputTooLarge, too_large_place(source, max_bytes));
  return std::string(packed);
}

}  // namespace infodiv
