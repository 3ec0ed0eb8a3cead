#include "engine/run_input.h"

#include <utility>

#include "core/run_error.h"
#include "input/plain_reader.h"
#include "input/text_rules.h"
#include "input/decode.h"

namespace infodiv {

PendingInput read_input(const std::filesystem::path& input, const InputOptions& options, const RunControl& control) {
  PendingInput pending;
  pending.source = options.standard_input ? std::string(kStandardInputName) : display_name(input);
  std::string bytes =
      options.standard_input ? read_standard_input(options.max_bytes) : read_file(input, options.max_bytes);
  control.poll();  // reading a large input takes a while
  std::string text = decode_input(std::move(bytes), options.max_bytes, pending.source);

  if (options.table != TableOptions{}) {
    pending.table = read_table(text, options.table, pending.source, control.notice);
    pending.columns = pending.table->matrix.columns();
    return pending;
  }
  const std::optional<std::size_t> columns = plain_columns(text);
  if (!columns) throw RunError(ErrorKind::InputPastEndOfFile, line_place(pending.source, 1));
  pending.columns = *columns;
  if (const std::optional<std::string> notice = plain_first_line_notice(text, pending.source)) control.tell(*notice);
  pending.text = std::move(text);
  return pending;
}

Table load_input(PendingInput&& input) {
  Table table;
  if (input.table) {
    table.matrix = std::move(input.table->matrix);
    table.column_names = std::move(input.table->column_names);
    table.row_names = std::move(input.table->row_names);
    input.table.reset();
  } else if (input.columns >= 3) {
    table.matrix = load_data_matrix(input.text, input.columns, input.source);
  }
  std::string().swap(input.text);
  return table;
}

}  // namespace infodiv
