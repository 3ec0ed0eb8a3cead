#include "engine/record_writer.h"

#include <bit>
#include <charconv>
#include <cstdint>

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

namespace {

bool same_double(const FieldValue& a, const FieldValue& b) {
  const auto* x = std::get_if<double>(&a);
  const auto* y = std::get_if<double>(&b);
  return x != nullptr && y != nullptr && std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(*y);
}

void append_field(std::string& line, const FieldValue& field) {
  if (const auto* i = std::get_if<std::int64_t>(&field)) {
    append_integer(line, *i);
  } else if (const auto* d = std::get_if<double>(&field)) {
    append_double(line, *d);
  } else {
    std::get<Decimal>(field).append_text(line);
  }
}

void append_fields(std::string& line, std::span<const FieldValue> fields, RepeatedFields* repeated) {
  const bool has_before = repeated != nullptr && repeated->values.size() == fields.size();
  if (repeated != nullptr && !has_before) {
    repeated->begin.assign(fields.size(), 0);
    repeated->length.assign(fields.size(), 0);
  }
  for (std::size_t f = 0; f < fields.size(); ++f) {
    if (f != 0) line.push_back(',');
    const std::size_t begin = line.size();
    if (has_before && same_double(fields[f], repeated->values[f])) {
      line.append(line, repeated->begin[f], repeated->length[f]);
    } else {
      append_field(line, fields[f]);
    }
    if (repeated != nullptr) {
      repeated->begin[f] = begin;
      repeated->length[f] = line.size() - begin;
    }
  }
  line.append("\r\n");
  if (repeated != nullptr) repeated->values.assign(fields.begin(), fields.end());
}

}  // namespace

void append_record(std::string& line, std::span<const FieldValue> fields) { append_fields(line, fields, nullptr); }

void append_record(std::string& line, std::span<const FieldValue> fields, RepeatedFields& repeated) {
  append_fields(line, fields, &repeated);
}

}  // namespace infodiv
