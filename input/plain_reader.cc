#include "input/plain_reader.h"

#include <vector>

#include "core/run_error.h"
#include "input/leading_number.h"
#include "input/text_rules.h"

namespace infodiv {

std::optional<std::size_t> plain_columns(std::string_view text) {
  FieldReader reader(text, kPlainFieldRules, "");
  std::vector<Field> fields;
  if (!reader.next(fields)) return std::nullopt;
  return fields.size();
}

DataMatrix load_data_matrix(std::string_view text, std::size_t columns, std::string_view source) {
  FieldReader reader(text, kPlainFieldRules, source);
  std::vector<Field> fields;
  std::vector<double> row_major;
  std::size_t rows = 0;
  while (reader.next(fields)) {
    for (std::size_t c = 0; c < columns; ++c) {
      if (c >= fields.size()) {
        throw RunError(ErrorKind::SubscriptOutOfRange, field_place(source, reader.end_line(), c + 1));
      }
      const LeadingNumber number = leading_number(fields[c].text);
      if (number.status == NumberStatus::OutOfRange) {
        throw RunError(ErrorKind::Overflow, field_place(source, reader.end_line(), c + 1));
      }
      row_major.push_back(number.value);
    }
    ++rows;
  }
  return DataMatrix::from_rows(columns, rows, row_major);
}

}  // namespace infodiv
