#include "engine/record_writer.h"

#include <charconv>

namespace infodiv {

void append_double(std::string& out, double value) {
  if (value == 0) value = 0;  // -0 reads as 0
  char text[32];
  auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

void append_integer(std::string& out, std::int64_t value) {
  char text[24];
  auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

void append_record(std::string& line, std::span<const FieldValue> fields) {
  bool first = true;
  for (const FieldValue& field : fields) {
    if (!first) line.push_back(',');
    first = false;
    if (const auto* i = std::get_if<std::int64_t>(&field)) {
      append_integer(line, *i);
    } else if (const auto* d = std::get_if<double>(&field)) {
      append_double(line, *d);
    } else {
      std::get<Decimal>(field).append_text(line);
    }
  }
  line.append("\r\n");
}

}  // namespace infodiv
