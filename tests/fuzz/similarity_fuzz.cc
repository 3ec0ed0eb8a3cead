// Fuzzes the reader of a given similarity. Reading ends with a square,
// exactly symmetric matrix of unique names, 1 on the diagonal and every value
// within the widened [-1, 1], or with one of the reader's named errors. An
// accepted matrix written again (names as they are, values to 17 digits)
// reads back to the same bits, and matched to its own names in reverse order
// gives the reversed matrix; a name it lacks is a "Missing row". Either form
// matched to the rows "0", "1", "2" gives a symmetric matrix with 1 on the
// diagonal and values in the widened range, or a named error.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/run_error.h"
#include "input/similarity_reader.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using infodiv::ErrorKind;
using infodiv::NamedSimilarity;
using infodiv::RunError;

constexpr std::size_t kMaxText = 4096;

void check_error(const RunError& e) {
  static const ErrorKind kReaderErrors[] = {
      ErrorKind::InvalidSimilarity, ErrorKind::DuplicateName, ErrorKind::NotANumber,
      ErrorKind::MissingField,      ErrorKind::ExtraField,    ErrorKind::UnterminatedQuote,
      ErrorKind::TextAfterClosingQuote, ErrorKind::UnclearSeparator, ErrorKind::InvalidUtf8,
      ErrorKind::InputPastEndOfFile, ErrorKind::Overflow, ErrorKind::MissingRow, ErrorKind::MissingPair};
  bool known = false;
  for (ErrorKind kind : kReaderErrors) known = known || e.kind() == kind;
  FUZZ_CHECK(known);
  // The error's name, then where: the source, with the line or the rows.
  const std::string_view message = e.what();
  FUZZ_CHECK(message.starts_with(infodiv::error_name(e.kind())));
  FUZZ_CHECK(message.find(" at in") != std::string_view::npos);
}

void check_matrix(const NamedSimilarity& s) {
  const std::size_t n = s.names.size();
  FUZZ_CHECK(s.matrix.rows == n && s.matrix.values.size() == n * n);
  std::unordered_set<std::string> unique(s.names.begin(), s.names.end());
  FUZZ_CHECK(unique.size() == n);
  for (std::size_t r = 0; r < n; ++r) {
    FUZZ_CHECK(s.matrix.at(r, r) == 1);
    for (std::size_t c = 0; c < n; ++c) {
      FUZZ_CHECK(std::fabs(s.matrix.at(r, c)) <= 1 + infodiv::kSimilarityRangeSlack);
      FUZZ_CHECK(same_bits(s.matrix.at(r, c), s.matrix.at(c, r)));
    }
  }
}

bool plain_name(const std::string& name) {
  return !name.empty() && name.find_first_of("\t\r\n\" ,;") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxText) return -1;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const infodiv::SimilarityMatrix rows = infodiv::given_similarity_of_rows(text, "in", {}, 3);
    FUZZ_CHECK(rows.rows == 3);
    for (std::size_t r = 0; r < 3; ++r) {
      FUZZ_CHECK(rows.at(r, r) == 1);
      for (std::size_t c = 0; c < 3; ++c) {
        FUZZ_CHECK(std::fabs(rows.at(r, c)) <= 1 + infodiv::kSimilarityRangeSlack);
        FUZZ_CHECK(same_bits(rows.at(r, c), rows.at(c, r)));
      }
    }
  } catch (const RunError& e) {
    check_error(e);
  }

  NamedSimilarity s;
  try {
    s = infodiv::read_similarity(text, "in");
  } catch (const RunError& e) {
    check_error(e);
    return 0;
  }
  check_matrix(s);
  const std::size_t n = s.names.size();

  bool plain = true;
  for (const std::string& name : s.names) plain = plain && plain_name(name);
  if (plain) {
    std::string again;
    for (const std::string& name : s.names) again.append("\t").append(name);
    again.push_back('\n');
    for (std::size_t r = 0; r < n; ++r) {
      again.append(s.names[r]);
      for (std::size_t c = 0; c < n; ++c) {
        char value[32];
        std::snprintf(value, sizeof value, "\t%.17g", s.matrix.at(r, c));
        again.append(value);
      }
      again.push_back('\n');
    }
    const NamedSimilarity back = infodiv::read_similarity(again, "again");
    FUZZ_CHECK(back.names == s.names);
    for (std::size_t i = 0; i < n * n; ++i) FUZZ_CHECK(same_bits(back.matrix.values[i], s.matrix.values[i]));
  }

  const std::vector<std::string> reversed(s.names.rbegin(), s.names.rend());
  const infodiv::SimilarityMatrix matched = infodiv::similarity_of_rows(s, reversed, n, "in");
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = 0; c < n; ++c) {
      FUZZ_CHECK(same_bits(matched.at(r, c), s.matrix.at(n - 1 - r, n - 1 - c)));
    }
  }
  std::string absent = "absent";
  while (std::find(s.names.begin(), s.names.end(), absent) != s.names.end()) absent.push_back('_');
  try {
    infodiv::similarity_of_rows(s, {absent}, 1, "in");
    FUZZ_CHECK(false);
  } catch (const RunError& e) {
    FUZZ_CHECK(e.kind() == ErrorKind::MissingRow);
  }
  return 0;
}
