#include "core/run_error.h"

#include <iterator>

namespace infodiv {

std::string_view error_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::DivisionByZero: return "Division by zero";
    case ErrorKind::Overflow: return "Overflow";
    case ErrorKind::SubscriptOutOfRange: return "Subscript out of range";
    case ErrorKind::FileNotFound: return "File not found";
    case ErrorKind::PathNotFound: return "Path not found";
    case ErrorKind::PathFileAccessError: return "Path/File access error";
    case ErrorKind::InputPastEndOfFile: return "Input past end of file";
    case ErrorKind::PermissionDenied: return "Permission denied";
    case ErrorKind::DiskFull: return "Disk full";
    case ErrorKind::DeviceIOError: return "Device I/O error";
    case ErrorKind::ColumnTotalNotPositive: return "Column total not positive";
    case ErrorKind::OutOfMemory: return "Out of memory";
    case ErrorKind::Interrupted: return "Interrupted";
    case ErrorKind::InputTooLarge: return "Input too large";
    case ErrorKind::CorruptCompressedInput: return "Corrupt compressed input";
    case ErrorKind::TruncatedCompressedInput: return "Truncated compressed input";
    case ErrorKind::UnsupportedCompression: return "Unsupported compression";
    case ErrorKind::InvalidUtf16: return "Invalid UTF-16";
    case ErrorKind::InvalidUtf8: return "Invalid UTF-8";
    case ErrorKind::NotANumber: return "Not a number";
    case ErrorKind::MissingField: return "Missing field";
    case ErrorKind::ExtraField: return "Extra field";
    case ErrorKind::UnterminatedQuote: return "Unterminated quote";
    case ErrorKind::TextAfterClosingQuote: return "Text after closing quote";
    case ErrorKind::DuplicateName: return "Duplicate name";
    case ErrorKind::UnclearSeparator: return "Unclear separator";
    case ErrorKind::TableTooWide: return "Table too wide";
    case ErrorKind::TabOrLineBreakInName: return "Tab or line break in a name";
    case ErrorKind::InvalidSimilarity: return "Invalid similarity";
    case ErrorKind::MissingRow: return "Missing row";
    case ErrorKind::MissingPair: return "Missing pair";
    case ErrorKind::NegativeCell: return "Negative cell";
    case ErrorKind::NegativeSimilarity: return "Negative similarity";
    case ErrorKind::NotACount: return "Not a count";
  }
  return "Unknown error";
}

std::string too_large_place(std::string_view name, std::uint64_t max_bytes) {
  return std::string(name) + " (more than " + std::to_string(max_bytes) + " bytes)";
}

std::string approximate_bytes(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  // The unit that shows fewer than 1000 of it; then tenths or whole units,
  // each rounded half up from the exact integer (never from a rounded one).
  std::uint64_t scale = 1000;
  std::size_t unit = 0;
  while (unit + 1 < std::size(kUnits) && bytes / scale >= 999) {
    scale *= 1000;
    ++unit;
  }
  const auto rounded = [bytes](std::uint64_t step) { return bytes / step + (bytes % step >= step / 2 ? 1 : 0); };
  const std::uint64_t tenths = rounded(scale / 10);
  const std::string text =
      tenths >= 100 ? std::to_string(rounded(scale)) : std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
  return text + " " + kUnits[unit];
}

RunError::RunError(ErrorKind kind, std::string where)
    : std::runtime_error(std::string(error_name(kind)) + " at " + where),
      kind_(kind),
      where_(std::move(where)) {}

}  // namespace infodiv
