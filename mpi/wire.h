// What the processes of a shared run send each other, as bytes. Every
// process runs the same build on the same kind of machine, so plain values
// travel as their bytes; a message is decoded by the function that mirrors
// the one that encoded it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_error.h"
#include "diversity/column_diversity.h"
#include "engine/bootstrap.h"
#include "triples/triple_values.h"

namespace infodiv::mpi {

// Where a piece of a phase stopped: its error and place, as RunError has them.
struct Stop {
  ErrorKind kind = ErrorKind::Overflow;
  std::string where;
};

// One block of the triple walk: the lines its records make in the triple
// file, in the pieces that the walk handed its sink (so that the file takes
// them in the same appends, and a compressed file gets the same members), or
// under --top its strongest records; and its stop, if any, which comes after
// them. Under --bootstrap the pieces' records come too, those of each piece
// that --min-abs-interaction keeps (piece_records of them per piece), so that
// process 0 hands the sink the values behind the lines.
struct BlockResult {
  std::uint64_t block = 0;
  std::vector<TripleValues> records;
  std::string text;
  std::vector<std::uint64_t> piece_sizes;  // of `text`, in order
  std::optional<Stop> stop;
  std::vector<std::uint64_t> piece_records;  // empty, or of `records` for each piece
};

// A range of consecutive columns of the column phase from `first` on: their
// values in column order, then the range's stop, if any.
struct ColumnResult {
  std::uint64_t first = 0;
  std::vector<ColumnValues> values;
  std::optional<Stop> stop;
};

// One replicate of the bootstrap, computed by another process than 0: its
// values as exact doubles, or the stop of that process's replicates there.
struct ReplicateResult {
  std::uint64_t replicate = 0;
  ReplicateValues values;
  std::optional<Stop> stop;
};

// The names of a table's columns (none, or one per column).
std::string encode_names(const std::vector<std::string>& names);
std::vector<std::string> decode_names(std::string_view bytes);

std::string encode_block(const BlockResult& result);
BlockResult decode_block(std::string_view bytes);

std::string encode_columns(const ColumnResult& result);
ColumnResult decode_columns(std::string_view bytes);

std::string encode_replicate(const ReplicateResult& result);
ReplicateResult decode_replicate(std::string_view bytes);

}  // namespace infodiv::mpi
