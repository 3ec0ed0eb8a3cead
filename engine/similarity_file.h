// The similarity of a run's rows as a file: written by --write-similarity,
// read back by --similarity, so that a run given its own cosine writes the
// same result files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/run_control.h"
#include "core/similarity_matrix.h"

namespace infodiv {

// Writes `similarity` as a named square matrix: a header of an empty corner
// field and the row names, then one line per row, its name and its values in
// the shortest round-trip form (append_double). The rows are named by
// `row_names`, or "0", "1", ... as the tidy tables name unnamed columns. CSV
// when the name ends in .csv (before any .gz or .zst), else TSV; gzip or
// zstd by that last suffix. Through ResultFile: complete lines only.
void write_similarity_file(const std::filesystem::path& path, const SimilarityMatrix& similarity,
                           const std::vector<std::string>& row_names, const RunControl& control = {});

// Reads the file at `path` (within `max_bytes`, gzip and zstd unpacked as
// the input is) and returns the similarity of the input's `rows` rows named
// `row_names` (similarity_reader.h).
SimilarityMatrix read_similarity_file(const std::filesystem::path& path, const std::vector<std::string>& row_names,
                                      std::size_t rows, std::uint64_t max_bytes);

}  // namespace infodiv
