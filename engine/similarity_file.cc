/*
 * Writes a square similarity matrix as a named table and reads one back. The writer picks format
 * and compression from the path, keys rows through TidyKeys so that names follow the tidy tables'
 * rules, and sends whole lines through ResultFile. The reader decodes the file within a byte limit
 * and leaves the parsing to given_similarity_of_rows.
 */
#include "engine/similarity_file.h"

#include <string_view>

#include "engine/output.h"
#include "engine/record_writer.h"
#include "engine/tidy_sink.h"
#include "input/decode.h"
#include "input/similarity_reader.h"
#include "platform/platform.h"

namespace infodiv {

void write_similarity_file(const std::filesystem::path& path, const SimilarityMatrix& similarity,
                           const std::vector<std::string>& row_names, const RunControl& control) {
  const TableFileKind kind = table_file_kind(path);
  const TidyKeys keys(kind.format, row_names, similarity.rows);
  ResultFile file(path, kind.compression);
  std::string line;
  // The header starts each name with a separator, so its first field, the corner above the row
  // names, stays empty.
  for (std::size_t r = 0; r < similarity.rows; ++r) {
    line.push_back(keys.separator());
    line.append(keys.key(r));
  }
  line.push_back('\n');
  file.append(line);
  for (std::size_t r = 0; r < similarity.rows; ++r) {
    // Polls the run control at rows 0, 64, 128 and so on, not at every row.
    if (r % 64 == 0) control.poll();
    // assign, not append: each row's line starts afresh with its key, reusing the buffer's
    // capacity.
    line.assign(keys.key(r));
    for (std::size_t s = 0; s < similarity.rows; ++s) {
      line.push_back(keys.separator());
      append_double(line, similarity.at(r, s));
    }
    line.push_back('\n');
    file.append(line);
  }
  file.close();
}

SimilarityMatrix read_similarity_file(const std::filesystem::path& path, const std::vector<std::string>& row_names,
                                      std::size_t rows, std::uint64_t max_bytes) {
  const std::string source = display_name(path);
  const std::string text = decode_input(read_file(path, max_bytes), max_bytes, source);
  return given_similarity_of_rows(text, source, row_names, rows);
}

}  // namespace infodiv
