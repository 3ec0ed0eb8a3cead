// The one error type that stops a run. Kernels throw it; only the run
// sequence (and the front ends that report it) catch it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace infodiv {

enum class ErrorKind {
  DivisionByZero,
  Overflow,
  SubscriptOutOfRange,
  FileNotFound,
  PathNotFound,
  PathFileAccessError,
  InputPastEndOfFile,
  PermissionDenied,
  DiskFull,
  DeviceIOError,
  ColumnTotalNotPositive,
  OutOfMemory,
  Interrupted,
  // Reading and decoding the input.
  InputTooLarge,
  CorruptCompressedInput,
  TruncatedCompressedInput,
  UnsupportedCompression,
  InvalidUtf16,
  // Reading a table (the input options).
  InvalidUtf8,
  NotANumber,
  MissingField,
  ExtraField,
  UnterminatedQuote,
  TextAfterClosingQuote,
  DuplicateName,
  UnclearSeparator,
  // Writing the results.
  TableTooWide,
  TabOrLineBreakInName,
  // Reading a given similarity of the rows.
  InvalidSimilarity,
  MissingRow,
  MissingPair,
  // Diversity profiles, which need non-negative weights.
  NegativeCell,
  NegativeSimilarity,
  // Resampling a table's cells as counts (--bootstrap).
  NotACount,
};

// The error's name as reports show it, e.g. "Division by zero".
std::string_view error_name(ErrorKind kind);

// Where "Input too large" happened: the input's name and the limit that its
// bytes (read, or decompressed) went beyond.
std::string too_large_place(std::string_view name, std::uint64_t max_bytes);

// A byte count as reports round it for a reader: "950 bytes", "3.6 GB",
// "690 MB" (decimal units; one decimal place below 10 of the unit).
std::string approximate_bytes(std::uint64_t bytes);

class RunError : public std::runtime_error {
 public:
  // `where` names the place: a file and line, a column triple, a column, ...
  RunError(ErrorKind kind, std::string where);

  ErrorKind kind() const noexcept { return kind_; }
  const std::string& where() const noexcept { return where_; }

 private:
  ErrorKind kind_;
  std::string where_;
};

}  // namespace infodiv
