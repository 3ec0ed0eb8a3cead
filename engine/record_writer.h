// One writer for both result files: a record is the list of its values, one
// comma-separated line ended by CR LF.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/decimal.h"

namespace infodiv {

// An integer, a double or a decimal: each is written as its type says.
using FieldValue = std::variant<std::int64_t, double, Decimal>;

// Appends one record line, CR LF included, to `line`.
void append_record(std::string& line, std::span<const FieldValue> fields);

// The fields of the record appended before to the same line, and where their
// texts lie in it. Neighbouring records often repeat fields (the triple
// records of one pair i, j share three entropies), and a double's text costs
// more than a copy of it.
struct RepeatedFields {
  std::vector<FieldValue> values;
  std::vector<std::size_t> begin, length;
};

// As above, but a double field with the bits of the same field of the record
// before copies that field's text, which is the text it would be given; then
// `repeated` describes this record. Start each line with an empty one.
void append_record(std::string& line, std::span<const FieldValue> fields, RepeatedFields& repeated);

// The shortest text that reads back to the same double; whole values have no
// decimal point, magnitudes far from 1 use an exponent ("1e+21"), and -0 is
// written as 0.
void append_double(std::string& out, double value);

// An integer in plain digits, "-" before a negative one.
void append_integer(std::string& out, std::int64_t value);

}  // namespace infodiv
