/*
 * Formats the tidy tables. TidyKeys turns each column's name or index into a field its format can
 * hold, header builds the header line from the key field names and an OutputField array, and
 * append_values writes a row's values after its keys. The append_tidy_* functions build one line
 * per triple, column or profile point, and the *_to factories wrap them as sinks that append to a
 * ResultFile. Triple rows are built in the sink's prepare step, and accept only appends that text;
 * column and profile sinks format and append in one call, reusing one line buffer.
 */
#include "engine/tidy_sink.h"

#include <array>
#include <cmath>
#include <span>
#include <stdexcept>

#include "core/run_error.h"
#include "engine/output_fields.h"
#include "engine/record_writer.h"

namespace infodiv {
namespace {

// A name as an error report shows it: in quotes, its tabs and line breaks
// (and backslashes, so that the text stays unambiguous) escaped.
std::string shown_name(std::string_view name) {
  std::string shown = "\"";
  for (char c : name) {
    switch (c) {
      case '\t': shown += "\\t"; break;
      case '\n': shown += "\\n"; break;
      case '\r': shown += "\\r"; break;
      case '\\': shown += "\\\\"; break;
      default: shown += c;
    }
  }
  return shown + "\"";
}

template <typename Values, std::size_t N>
void append_values(std::string& line, char separator, const std::array<OutputField<Values>, N>& fields,
                   const Values& v) {
  for (const OutputField<Values>& field : fields) {
    line.push_back(separator);
    // Integer fields go through integer() and the others through number(); a NaN number is written
    // as kUndefinedValue instead of append_double's text.
    if (field.kind == FieldKind::Integer) {
      append_integer(line, field.integer(v));
    } else if (const double value = field.number(v); std::isnan(value)) {
      line.append(kUndefinedValue);
    } else {
      append_double(line, value);
    }
  }
}

template <typename Values, std::size_t N>
std::string header(TidyFormat format, std::span<const std::string_view> keys,
                   const std::array<OutputField<Values>, N>& fields) {
  const char separator = format == TidyFormat::Tsv ? '\t' : ',';
  std::string line;
  for (std::string_view key : keys) {
    // The key fields are joined by separators; each field name then gets a leading separator,
    // since the shown callers always pass at least one key.
    if (!line.empty()) line.push_back(separator);
    line.append(key);
  }
  for (const OutputField<Values>& field : fields) {
    line.push_back(separator);
    line.append(field.name);
  }
  line.push_back('\n');
  return line;
}

}  // namespace

TidyKeys::TidyKeys(TidyFormat format, const std::vector<std::string>& names, std::size_t columns) : format_(format) {
  // Names must be either one per column or absent; for example, 2 names for 3 columns throws "2
  // names for 3 columns".
  if (!names.empty() && names.size() != columns) {
    throw std::invalid_argument(std::to_string(names.size()) + " names for " + std::to_string(columns) + " columns");
  }
  keys_.reserve(columns);
  for (std::size_t c = 0; c < columns; ++c) {
    if (names.empty()) {
      keys_.push_back(std::to_string(c));
    } else if (format == TidyFormat::Csv) {
      // CSV accepts every name, quoted where needed; emplace_back gives an empty string to append
      // into.
      append_csv_field(keys_.emplace_back(), names[c]);
    } else if (names[c].find_first_of("\t\r\n") != std::string::npos) {
      throw RunError(ErrorKind::TabOrLineBreakInName,
                     "column " + std::to_string(c) + " " + shown_name(names[c]) + " (--format csv can hold it)");
    } else {
      keys_.push_back(names[c]);
    }
  }
}

void append_csv_field(std::string& line, std::string_view text) {
  // With no comma, quote, CR or LF, the text goes as it is, so a tab or a semicolon stays
  // unquoted.
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    line.append(text);
    return;
  }
  line.push_back('"');
  for (char c : text) {
    // Each quote is doubled inside the quotes: say "hi" becomes "say ""hi""" in full.
    if (c == '"') line.push_back('"');
    line.push_back(c);
  }
  line.push_back('"');
}

std::string tidy_triple_header(TidyFormat format) { return header(format, kTripleKeyFields, kTripleFields); }

std::string tidy_column_header(TidyFormat format) {
  // The column tables have one key field, passed as a one-element span over kColumnKeyField.
  return header(format, std::span(&kColumnKeyField, 1), kColumnFields);
}

std::string tidy_profile_header(TidyFormat format) {
  return header(format, std::span(&kColumnKeyField, 1), kProfileFields);
}

void append_tidy_triple(std::string& line, const TripleValues& v, const TidyKeys& keys) {
  const char sep = keys.separator();
  // The three keys are joined here; append_values then puts a separator before each value field.
  line.append(keys.key(v.i));
  line.push_back(sep);
  line.append(keys.key(v.j));
  line.push_back(sep);
  line.append(keys.key(v.k));
  append_values(line, sep, kTripleFields, v);
  line.push_back('\n');
}

void append_tidy_column(std::string& line, const ColumnValues& v, std::size_t column, const TidyKeys& keys) {
  line.append(keys.key(column));
  append_values(line, keys.separator(), kColumnFields, v);
  line.push_back('\n');
}

void append_tidy_profile(std::string& line, std::span<const ProfilePoint> points, std::size_t column,
                         const TidyKeys& keys) {
  // Each profile point gets its own line, and each line repeats the column's key.
  for (const ProfilePoint& point : points) {
    line.append(keys.key(column));
    append_values(line, keys.separator(), kProfileFields, point);
    line.push_back('\n');
  }
}

TripleSink tidy_triples_to(ResultFile& file, const TidyKeys& keys) {
  // prepare runs on the walk's workers and formats the records into text; accept only appends that
  // text, so it ignores the records' span.
  return {[&keys](std::span<const TripleValues> records, std::string& text) {
            for (const TripleValues& v : records) append_tidy_triple(text, v, keys);
          },
          [&file](std::span<const TripleValues>, std::string_view text) { file.append(text); }};
}

ColumnSink tidy_columns_to(ResultFile& file, const TidyKeys& keys) {
  // The line buffer lives in the sink and is cleared on each call, so its capacity is reused
  // across columns.
  return [&file, &keys, line = std::string()](const ColumnValues& v, std::size_t column) mutable {
    line.clear();
    append_tidy_column(line, v, column, keys);
    file.append(line);
  };
}

ProfileSink tidy_profiles_to(ResultFile& file, const TidyKeys& keys) {
  return [&file, &keys, line = std::string()](std::span<const ProfilePoint> points, std::size_t column) mutable {
    line.clear();
    append_tidy_profile(line, points, column, keys);
    file.append(line);
  };
}

}  // namespace infodiv
