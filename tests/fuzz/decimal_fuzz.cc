// Fuzzes the double-to-decimal conversion and its text against the reference
// run's oracle (tests/reference/decimal_text.h), which works on the decimal
// digits as text and shares nothing with core/decimal.h.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/decimal.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/reference/decimal_text.h"

namespace {

constexpr std::size_t kScale = 28;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Eight bytes are the bits of a double; anything else is text for strtod,
  // which reaches the values near the decimal range more often.
  double value = 0;
  if (size == sizeof value) {
    std::memcpy(&value, data, sizeof value);
  } else {
    std::string text(reinterpret_cast<const char*>(data), size);
    value = std::strtod(text.c_str(), nullptr);
  }
  const std::optional<infodiv::Decimal> got = infodiv::Decimal::from_double(value);
  if (!std::isfinite(value)) {
    FUZZ_CHECK(!got.has_value());
    return 0;
  }
  const std::optional<std::string> expected = infodiv::reference::decimal_text(value);
  FUZZ_CHECK(got.has_value() == expected.has_value());
  if (!got) return 0;
  FUZZ_CHECK(got->scale() >= 0 && got->scale() <= infodiv::Decimal::kMaxScale);
  const std::string text = got->to_text();
  FUZZ_CHECK(text == *expected);
  FUZZ_CHECK(text.find_first_of("eE") == std::string::npos);
  // Whatever was kept reads back: exactly, when no digit fell beyond the last place.
  const double back = std::strtod(text.c_str(), nullptr);
  char shortest[64];
  auto end = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific).ptr;
  const int exponent = std::atoi(std::string(std::find(shortest, end, 'e') + 1, end).c_str());
  const long digits = std::count_if(shortest, std::find(shortest, end, 'e'), [](char c) { return c >= '0' && c <= '9'; });
  if (exponent - (digits - 1) >= -static_cast<int>(kScale)) {
    FUZZ_CHECK(back == value);
  } else {
    FUZZ_CHECK(std::fabs(back - value) <= 1e-28);
  }
  return 0;
}
