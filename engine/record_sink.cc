#include "engine/record_sink.h"

#include <array>
#include <cstdint>

#include "engine/output_fields.h"
#include "engine/record_writer.h"

namespace infodiv {
namespace {

// A field's value as the record files write it: a Decimal field as its decimal.
template <typename Values>
FieldValue record_value(const OutputField<Values>& field, const Values& v) {
  switch (field.kind) {
    case FieldKind::Integer: return field.integer(v);
    case FieldKind::Decimal: return field.decimal(v);
    case FieldKind::Double: break;
  }
  return field.number(v);
}

// The column record ends with the mean disparity once more.
constexpr const OutputField<ColumnValues>& kRepeatedColumnField = field_named(kColumnFields, "mean_disparity");

// Record fields: i, j, k, then those of kTripleFields. k is written as a
// double, so that its shortest form may take an exponent (100000 is 1e+05).
std::array<FieldValue, 3 + kTripleFields.size()> triple_fields(const TripleValues& v) {
  std::array<FieldValue, 3 + kTripleFields.size()> fields = {
      static_cast<std::int64_t>(v.i), static_cast<std::int64_t>(v.j), static_cast<double>(v.k)};
  for (std::size_t f = 0; f < kTripleFields.size(); ++f) fields[3 + f] = record_value(kTripleFields[f], v);
  return fields;
}

}  // namespace

void append_triple_record(std::string& line, const TripleValues& v) { append_record(line, triple_fields(v)); }

void append_triple_records(std::string& text, std::span<const TripleValues> records) {
  RepeatedFields repeated;
  for (const TripleValues& v : records) append_record(text, triple_fields(v), repeated);
}

void append_column_record(std::string& line, const ColumnValues& v) {
  std::array<FieldValue, kColumnFields.size() + 1> fields;
  for (std::size_t f = 0; f < kColumnFields.size(); ++f) fields[f] = record_value(kColumnFields[f], v);
  fields.back() = record_value(kRepeatedColumnField, v);
  append_record(line, fields);
}

TripleSink triple_records_to(ResultFile& file) {
  return {[](std::span<const TripleValues> records, std::string& text) {
            append_triple_records(text, records);
          },
          [&file](std::span<const TripleValues>, std::string_view text) { file.append(text); }};
}

ColumnSink column_records_to(ResultFile& file) {
  return [&file, line = std::string()](const ColumnValues& v, std::size_t) mutable {
    line.clear();
    append_column_record(line, v);
    file.append(line);
  };
}

}  // namespace infodiv
