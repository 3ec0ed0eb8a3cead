// The runtime's file services, on the host's own API: whole-file reading,
// existence tests, deletion, and result files that only ever hold complete
// lines. Every failure throws RunError naming the error and the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/codec.h"
#include "core/run_error.h"

namespace infodiv {

// No bound on the bytes read.
inline constexpr std::uint64_t kNoByteLimit = UINT64_MAX;

// The bytes of a file, for the input reader. Fails with "File not found",
// "Permission denied", "Path/File access error" (e.g. a folder),
// "Device I/O error", or "Input too large" as soon as more than `max_bytes`
// bytes come (an endless device such as /dev/zero, a huge file), never
// holding much more than `max_bytes` in memory.
std::string read_file(const std::filesystem::path& path, std::uint64_t max_bytes = kNoByteLimit);

// How messages name standard input.
inline constexpr std::string_view kStandardInputName = "<stdin>";

// The bytes of standard input up to its end, unchanged (binary mode on
// Windows). Fails as read_file does, naming kStandardInputName.
std::string read_standard_input(std::uint64_t max_bytes = kNoByteLimit);

// True when a file (not a folder) of that name is present; a dangling link
// counts as present, so that it is deleted rather than followed.
bool file_exists(const std::filesystem::path& path);

// Removes the file; fails with "Permission denied" or "Path/File access error".
void delete_file(const std::filesystem::path& path);

// A result file open for appending. append() takes whole lines only, and the
// file never ends in part of one: when a write fails, the file is cut back to
// the end of its last complete line before the error is thrown. A compressed
// file is written as one member per flush (codec/codec.h), and a failed write
// cuts it back to the end of its last complete member.
class ResultFile {
 public:
  ResultFile() = default;
  // Creates the file when missing ("Path not found" when its folder is
  // missing, "Permission denied", "Path/File access error" for a folder);
  // "Unsupported compression" before that where compression_supported() is
  // false.
  explicit ResultFile(const std::filesystem::path& path, Compression compression = Compression::Uncompressed);
  ResultFile(ResultFile&& other) noexcept;
  ResultFile& operator=(ResultFile&& other) noexcept;
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;
  // Writes what is buffered, ignoring failures: the error path of a run that
  // is already reporting another error.
  ~ResultFile();

  bool is_open() const noexcept { return handle_ >= 0; }

  // Buffers complete lines; writes them out when the buffer is large.
  void append(std::string_view lines);
  // Writes everything buffered; throws on failure.
  void flush();
  // Flushes and closes; throws on failure. The file is closed either way.
  void close();

 private:
  void write_buffer();
  // Writes what is buffered, ignoring failures, and releases the file.
  void abandon() noexcept;

  int handle_ = -1;  // a C runtime descriptor on every platform
  std::string name_;
  std::string buffer_;
  std::uint64_t committed_ = 0;  // bytes in the file, all complete lines (or members)
  Compression compression_ = Compression::Uncompressed;
  std::string packed_;  // the member being written, when compressed
};

// A file's name as reports show it, in UTF-8.
std::string display_name(const std::filesystem::path& path);

// The program's arguments (argv[1] on) in UTF-8. Windows passes argv in the
// ANSI code page, which cannot hold every file name; the platform layer reads
// them from the system in full instead.
std::vector<std::string> program_arguments(int argc, char** argv);
// The path that a UTF-8 name, e.g. one of those arguments, stands for.
std::filesystem::path path_from_utf8(std::string_view name);

// A seam for tests of failures that a test cannot cause on demand, such as an
// I/O error or a short write; normal runs leave both empty. Before each write
// of a result file, `write` may lower the byte count (a short write) or name
// the error to fail that write with; before each close, `close` may name the
// error that the close reports.
struct ResultFileFaults {
  std::function<std::optional<ErrorKind>(std::size_t& bytes)> write;
  std::function<std::optional<ErrorKind>()> close;
};
inline ResultFileFaults result_file_faults;

// Where the window program keeps its files: the fixed "C:\temp" folder on
// Windows; elsewhere the folder "temp" in the user's home directory, never a
// shared folder where another user could plant the input or a link.
std::filesystem::path window_folder();

}  // namespace infodiv
