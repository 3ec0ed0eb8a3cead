// One writer for both result files: a record is the list of its values, one
// comma-separated line ended by CR LF.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "core/decimal.h"

namespace infodiv {

// An integer, a double or a decimal: each is written as its type says.
using FieldValue = std::variant<std::int64_t, double, Decimal>;

// Appends one record line, CR LF included, to `line`.
void append_record(std::string& line, std::span<const FieldValue> fields);

// The shortest text that reads back to the same double; whole values have no
// decimal point, magnitudes far from 1 use an exponent ("1e+21"), and -0 is
// written as 0.
void append_double(std::string& out, double value);

// An integer in plain digits, "-" before a negative one.
void append_integer(std::string& out, std::int64_t value);

}  // namespace infodiv
