// ResultFile on every platform, over the primitives of file_handle.h.
#include <utility>

#include "platform/file_handle.h"
#include "platform/platform.h"

namespace infodiv {
namespace {

// Lines are collected up to this many bytes before one write.
constexpr std::size_t kFlushThreshold = std::size_t{1} << 20;

}  // namespace

ResultFile::ResultFile(const std::filesystem::path& path, Compression compression)
    : name_(display_name(path)), compression_(compression) {
  if (!compression_supported(compression)) {
    throw unsupported_compression(compression, name_);
  }
  handle_ = file_handle::open_for_append(path, name_, committed_);
}

ResultFile::ResultFile(ResultFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), name_(std::move(other.name_)), buffer_(std::move(other.buffer_)),
      committed_(other.committed_), compression_(other.compression_) {}

ResultFile& ResultFile::operator=(ResultFile&& other) noexcept {
  if (this != &other) {
    abandon();
    handle_ = std::exchange(other.handle_, -1);
    name_ = std::move(other.name_);
    buffer_ = std::move(other.buffer_);
    committed_ = other.committed_;
    compression_ = other.compression_;
  }
  return *this;
}

ResultFile::~ResultFile() { abandon(); }

void ResultFile::abandon() noexcept {
  if (handle_ < 0) return;
  try {
    write_buffer();
  } catch (...) {
  }
  file_handle::close(std::exchange(handle_, -1));
}

void ResultFile::append(std::string_view lines) {
  buffer_.append(lines);
  if (buffer_.size() >= kFlushThreshold) write_buffer();
}

void ResultFile::flush() { write_buffer(); }

void ResultFile::close() {
  if (handle_ < 0) return;
  try {
    write_buffer();
  } catch (...) {
    file_handle::close(std::exchange(handle_, -1));
    throw;
  }
  std::optional<ErrorKind> injected;
  if (result_file_faults.close) injected = result_file_faults.close();
  const std::optional<ErrorKind> error = file_handle::close(std::exchange(handle_, -1));
  if (error) throw RunError(*error, name_);
  if (injected) throw RunError(*injected, name_);
}

void ResultFile::write_buffer() {
  const bool compressed = compression_ != Compression::Uncompressed;
  if (compressed && !buffer_.empty()) {
    packed_.clear();
    const std::optional<ErrorKind> error = append_compressed_member(packed_, buffer_, compression_);
    buffer_.clear();
    if (error) throw RunError(*error, name_);
  }
  std::string& out = compressed ? packed_ : buffer_;
  std::size_t written = 0;
  while (written < out.size()) {
    std::size_t bytes = out.size() - written;
    std::optional<ErrorKind> error;
    if (result_file_faults.write) error = result_file_faults.write(bytes);
    if (!error) {
      const file_handle::WriteResult result = file_handle::write_some(handle_, out.data() + written, bytes);
      error = result.error;
      written += result.written;
    }
    if (error) {
      // Cut back to the last complete line that reached the file; a member
      // is complete only as a whole.
      std::size_t keep = written == 0 || compressed ? std::string::npos : out.rfind('\n', written - 1);
      keep = keep == std::string::npos ? 0 : keep + 1;
      if (file_handle::truncate_to(handle_, committed_ + keep)) committed_ += keep;
      out.clear();
      throw RunError(*error, name_);
    }
  }
  committed_ += out.size();
  out.clear();
}

}  // namespace infodiv
