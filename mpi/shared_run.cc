#include "mpi/shared_run.h"

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/similarity_matrix.h"
#include "engine/output.h"
#include "engine/top_triples.h"
#include "mpi/transport.h"
#include "mpi/wire.h"

namespace infodiv::mpi {
namespace {

// Blocks per process at least, so that the processes balance; and the most
// triples of a block, so that a block's lines take a few hundred kB at most
// in flight.
constexpr std::size_t kBlocksPerProcess = 64;
constexpr std::uint64_t kTriplesPerBlock = 1024;

// The blocks of a walk: the same on every process, since it depends on the
// matrix and the number of processes alone.
std::vector<UnitRange> triple_blocks(const DataMatrix& matrix, bool fast, int processes) {
  const std::uint64_t triples = triple_count(matrix.columns());
  const std::uint64_t count =
      std::max<std::uint64_t>(kBlocksPerProcess * static_cast<std::uint64_t>(processes), triples / kTriplesPerBlock + 1);
  return walk_blocks(matrix, fast, static_cast<std::size_t>(count));
}

// A phase's stop as a RunError: every process names its stops as infodiv does.
[[noreturn]] void throw_stop(const Stop& stop) { throw RunError(stop.kind, stop.where); }

// Thrown on a process other than 0 to leave its walk once process 0 needs no
// more blocks.
struct PhaseEnded {};

// What a process walks its blocks into: the lines of the triple file, which
// the run's own triple sink prepares (the file behind it is never opened:
// process 0 writes the lines), with the records behind them under
// --bootstrap, or under --top each block's strongest records.
class BlockCollector {
 public:
  BlockCollector(const RunOptions& options, const Table& table) {
    if (options.output.top > 0) {
      selection_.emplace(options.output.top, options.output.min_abs_interaction,
                         TripleSink{nullptr, [this](std::span<const TripleValues> records, std::string_view) {
                                      current_.records.insert(current_.records.end(), records.begin(), records.end());
                                    }});
      sink_ = selection_->sink();
    } else {
      output_.emplace(unopened_, options.output, table.column_names, table.matrix.columns());
      sink_.prepare = output_->sink().prepare;
      const bool values = options.bootstrap.replicates > 0;
      const std::optional<double> threshold = options.output.min_abs_interaction;
      sink_.accept = [this, values, threshold](std::span<const TripleValues> records, std::string_view text) {
        if (text.empty()) return;
        current_.text.append(text);
        current_.piece_sizes.push_back(text.size());
        if (!values) return;
        // The records that the lines are of: those that the threshold keeps,
        // as keeping_at_least (top_triples.h) keeps them on process 0.
        std::uint64_t kept = 0;
        for (const TripleValues& v : records) {
          if (threshold && !(std::fabs(v.interaction) >= *threshold)) continue;
          current_.records.push_back(v);
          ++kept;
        }
        current_.piece_records.push_back(kept);
      };
    }
  }
  BlockCollector(const BlockCollector&) = delete;
  BlockCollector& operator=(const BlockCollector&) = delete;

  const TripleSink& sink() const noexcept { return sink_; }

  // The block's result, from what the sink took since the last call.
  BlockResult take(std::uint64_t block) {
    if (selection_) selection_->finish();  // the block's strongest, into current_
    BlockResult result = std::move(current_);
    current_ = BlockResult{};
    result.block = block;
    return result;
  }

 private:
  ResultFile unopened_;
  std::optional<TripleOutput> output_;
  std::optional<TripleSelection> selection_;
  TripleSink sink_;
  BlockResult current_;
};

// The control of a process's own share of a phase: its stops, without the
// progress that process 0 reports for the whole phase.
RunControl share_control(const RunControl& control) {
  RunControl share = control;
  share.progress = nullptr;
  share.notice = nullptr;
  return share;
}

// Process `rank`'s columns, split as evenly as they go; in the exact phase
// whole groups of four, the width of the sums' vector lanes (pair_sums.h), so
// that no process adds to more groups than it must.
std::pair<std::size_t, std::size_t> column_range(std::size_t columns, bool fast, const Job& job, int rank) {
  const std::size_t group = fast ? 1 : 4;
  const std::size_t groups = (columns + group - 1) / group;
  const auto r = static_cast<std::size_t>(rank), p = static_cast<std::size_t>(job.size);
  return {std::min(columns, group * (groups * r / p)), std::min(columns, group * (groups * (r + 1) / p))};
}

// Process `rank`'s replicates of the bootstrap, split as evenly as they go;
// process 0's come first, so that it writes its own while the others compute.
std::pair<std::size_t, std::size_t> replicate_range(std::size_t replicates, const Job& job, int rank) {
  const auto r = static_cast<std::size_t>(rank), p = static_cast<std::size_t>(job.size);
  return {replicates * r / p, replicates * (r + 1) / p};
}

}  // namespace

Job join_job() {
  Job job;
  MPI_Comm_rank(MPI_COMM_WORLD, &job.rank);
  MPI_Comm_size(MPI_COMM_WORLD, &job.size);
  MPI_Comm node;
  MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, job.rank, MPI_INFO_NULL, &node);
  MPI_Comm_size(node, &job.ranks_on_node);
  MPI_Comm_free(&node);
  return job;
}

RunPhases Coordinator::phases() {
  RunPhases phases;
  phases.triples = [this](const Table& table, const TripleSink& sink, ResultFile& file, const RunOptions& options) {
    triples(table, sink, file, options);
  };
  phases.columns = [this](const Table& table, std::size_t columns, const ColumnSink& sink,
                          const RunOptions& options) { this->columns(table, columns, sink, options); };
  phases.bootstrap = [this](const Table& table, std::size_t columns, const RunOptions& options,
                            BootstrapNeeds needs, const ReplicateDone& done) {
    return bootstrap(table, columns, options, needs, done);
  };
  return phases;
}

void Coordinator::finish(int exit_status) {
  Command end{Step::End, exit_status, 0};
  broadcast_command(end);
}

void Coordinator::send_table(const Table& table) {
  if (table_sent_) return;
  table_sent_ = true;
  Command command{Step::Table, 0, 0};
  broadcast_command(command);
  std::string names = encode_names(table.column_names);
  std::uint64_t shape[3] = {table.matrix.columns(), table.matrix.rows(), names.size()};
  broadcast_bytes(shape, sizeof shape);
  if (shape[0] != 0 && shape[1] != 0) {
    // Only the root's buffer is read.
    broadcast_bytes(const_cast<double*>(table.matrix.column(0)), shape[0] * shape[1] * sizeof(double));
  }
  broadcast_bytes(names.data(), names.size());
}

void Coordinator::triples(const Table& table, const TripleSink& sink, ResultFile& file, const RunOptions& options) {
  send_table(table);
  Command command{Step::Triples, 0, 0};
  broadcast_command(command);
  const std::vector<UnitRange> blocks = triple_blocks(table.matrix, options.fast, job_.size);
  const auto processes = static_cast<std::uint64_t>(job_.size);
  std::uint64_t total = 0, done = 0;
  for (const UnitRange& block : blocks) total += block.triples;

  // Writes the next block and throws its stop.
  BlockWriter writer(blocks.size(), job_.size, [&](const BlockResult& result) {
    if (options.output.top > 0) {
      deliver(result.records, sink);
    } else {
      // Each piece as the walk handed it to the sink: with its records, for
      // the bootstrap's estimates, through the sink (which appends the lines
      // to the file); else straight into the file.
      std::string_view text = result.text;
      const std::span<const TripleValues> records = result.records;
      std::size_t at = 0;
      for (std::size_t p = 0; p < result.piece_sizes.size(); ++p) {
        const std::string_view piece = text.substr(0, result.piece_sizes[p]);
        text.remove_prefix(piece.size());
        if (result.piece_records.empty()) {
          file.append(piece);
          continue;
        }
        const auto count = static_cast<std::size_t>(result.piece_records[p]);
        sink.accept(records.subspan(at, count), piece);
        at += count;
      }
    }
    done += blocks[result.block].triples;
    options.control.report("triples", done, total);
    if (result.stop) throw_stop(*result.stop);
  });
  const auto poll = [&] { options.control.poll(); };

  BlockCollector own(options, table);
  WalkPart part;
  for (std::uint64_t b = 0; b < blocks.size(); b += processes) part.ranges.push_back(blocks[b]);
  std::size_t own_done = 0;
  bool writing = false;  // a stop now is a written block's, or the file's
  part.range_done = [&](std::size_t range) {
    writer.add_own(own.take(range * processes));
    ++own_done;
    writing = true;
    writer.write_ready(false, poll);
    writing = false;
  };
  // However the walk ends, the other processes are told and heard out.
  struct PhaseEnd {
    const BlockWriter& writer;
    ~PhaseEnd() { writer.end_phase(); }
  } phase_end{writer};
  try {
    analyze_triple_phase_part(table.matrix, options, part, own.sink(), share_control(options.control));
    writing = true;
    writer.write_ready(true, poll);
  } catch (const RunError& e) {
    // A stop of our own walk comes in its block, after the blocks before it
    // (write_ready throws the stop, if no earlier one was thrown); an
    // interruption stops at once.
    if (!writing && e.kind() != ErrorKind::Interrupted && own_done < part.ranges.size()) {
      BlockResult result = own.take(own_done * processes);
      result.stop = Stop{e.kind(), e.where()};
      writer.add_own(std::move(result));
      writer.write_ready(true, poll);
    }
    throw;
  }
}

// A given similarity (or none: 0 rows) goes with each column phase; the
// other processes use it as process 0 matched it to the input's rows.
void Coordinator::send_similarity(const SimilarityMatrix* similarity) {
  std::uint64_t rows = similarity ? similarity->rows : 0;
  broadcast_bytes(&rows, sizeof rows);
  if (rows != 0) {
    // Only the root's buffer is read.
    broadcast_bytes(const_cast<double*>(similarity->values.data()), similarity->values.size() * sizeof(double));
  }
}

void Coordinator::columns(const Table& table, std::size_t columns, const ColumnSink& sink,
                          const RunOptions& options) {
  // Without a matrix the phase stops at once, on this process alone.
  if (!table.matrix.loaded()) {
    analyze_column_phase(table.matrix, columns, options, sink, options.control);
    return;
  }
  send_table(table);
  Command command{Step::Columns, 0, columns};
  broadcast_command(command);
  send_similarity(options.similarity.get());
  int received = 1;  // the processes whose range is in
  try {
    const auto [first, end] = column_range(columns, options.fast, job_, 0);
    analyze_column_phase_range(table.matrix, columns, first, end, options, sink, options.control);
    while (received < job_.size) {
      const ColumnResult result = decode_columns(receive(received++, kTagColumns).first);
      for (std::size_t c = 0; c < result.values.size(); ++c) sink(result.values[c], result.first + c);
      if (result.stop) throw_stop(*result.stop);
    }
  } catch (...) {
    // Every process sends its range once; the ranges after the stop are dropped.
    for (; received < job_.size; ++received) receive(received, kTagColumns);
    throw;
  }
}

ReplicateStore Coordinator::bootstrap(const Table& table, std::size_t columns, const RunOptions& options,
                                      BootstrapNeeds needs, const ReplicateDone& done) {
  send_table(table);
  Command command{Step::Bootstrap, 0, columns,
                  (needs.columns ? kNeedsColumns : 0u) | (needs.triples ? kNeedsTriples : 0u)};
  broadcast_command(command);
  send_similarity(options.similarity.get());
  // However the replicates end, the other processes are told and heard out.
  struct PhaseEnd {
    int processes;
    ~PhaseEnd() { end_phase(processes); }
  } phase_end{job_.size};
  const std::size_t replicates = options.bootstrap.replicates;
  ReplicateStore store = empty_replicate_store(columns, replicates, needs);
  const auto own_end = replicate_range(replicates, job_, 0).second;
  bootstrap_replicate_range(table.matrix, columns, options.similarity.get(), options.bootstrap, needs,
                            options.threads, options.control, 0, own_end,
                            [&](std::size_t b, const ReplicateStore& own) {
                              set_replicate_values(store, b, replicate_values(own, b));
                              done(b, store);
                            });
  // Then every other process's, in replicate order: its stop, if any, comes
  // after the replicates before it.
  for (int rank = 1; rank < job_.size; ++rank) {
    const auto [first, end] = replicate_range(replicates, job_, rank);
    for (std::size_t b = first; b < end; ++b) {
      options.control.poll();
      const ReplicateResult result = decode_replicate(receive(rank, kTagReplicate).first);
      if (result.stop) throw_stop(*result.stop);
      if (result.replicate != b) throw std::logic_error("a replicate out of order");
      set_replicate_values(store, b, result.values);
      done(b, store);
      options.control.report("bootstrap", b + 1, replicates);
    }
  }
  return store;
}

namespace {

std::shared_ptr<const SimilarityMatrix> receive_similarity() {
  std::uint64_t rows = 0;
  broadcast_bytes(&rows, sizeof rows);
  if (rows == 0) return nullptr;
  auto similarity = std::make_shared<SimilarityMatrix>(zero_similarity(static_cast<std::size_t>(rows)));
  broadcast_bytes(similarity->values.data(), similarity->values.size() * sizeof(double));
  return similarity;
}

Table receive_table() {
  std::uint64_t shape[3] = {0, 0, 0};
  broadcast_bytes(shape, sizeof shape);
  std::vector<double> cells(shape[0] * shape[1]);
  broadcast_bytes(cells.data(), cells.size() * sizeof(double));
  std::string names(shape[2], '\0');
  broadcast_bytes(names.data(), names.size());
  Table table;
  table.matrix = DataMatrix(shape[0], shape[1], std::move(cells));
  table.column_names = decode_names(names);
  return table;
}

void serve_triples(const Job& job, const Table& table, const RunOptions& options) {
  const std::vector<UnitRange> blocks = triple_blocks(table.matrix, options.fast, job.size);
  const auto processes = static_cast<std::uint64_t>(job.size), rank = static_cast<std::uint64_t>(job.rank);
  BlockCollector collector(options, table);
  BlockSender sender;
  WalkPart part;
  for (std::uint64_t b = rank; b < blocks.size(); b += processes) part.ranges.push_back(blocks[b]);
  std::size_t own_done = 0;
  part.range_done = [&](std::size_t range) {
    sender.send(collector.take(range * processes + rank));
    ++own_done;
    if (BlockSender::phase_ended()) throw PhaseEnded{};
  };
  try {
    analyze_triple_phase_part(table.matrix, options, part, collector.sink(), share_control(options.control));
  } catch (const PhaseEnded&) {
  } catch (const RunError& e) {
    // The stop of this process's walk, in its current block; process 0
    // writes it if no earlier block stopped.
    if (own_done < part.ranges.size()) {
      BlockResult result = collector.take(own_done * processes + rank);
      result.stop = Stop{e.kind(), e.where()};
      sender.send(result);
    }
  }
  sender.finish();
}

void serve_columns(const Job& job, const Table& table, std::size_t columns, RunOptions options) {
  options.similarity = receive_similarity();
  const auto [first, end] = column_range(columns, options.fast, job, job.rank);
  ColumnResult result;
  result.first = first;
  try {
    analyze_column_phase_range(
        table.matrix, columns, first, end, options,
        [&](const ColumnValues& values, std::size_t) { result.values.push_back(values); },
        share_control(options.control));
  } catch (const RunError& e) {
    result.stop = Stop{e.kind(), e.where()};
  }
  send_and_wait(encode_columns(result), 0, kTagColumns);
}

// This process's replicates, each sent as it is done, until they end or
// process 0 needs no more; a stop (an interruption) is sent in the place of
// the replicate it stopped.
void serve_bootstrap(const Job& job, const Table& table, const Command& command, const RunOptions& options) {
  const std::shared_ptr<const SimilarityMatrix> similarity = receive_similarity();
  const auto columns = static_cast<std::size_t>(command.columns);
  const BootstrapNeeds needs{(command.needs & kNeedsColumns) != 0, (command.needs & kNeedsTriples) != 0};
  const auto range = replicate_range(options.bootstrap.replicates, job, job.rank);
  const std::size_t first = range.first, end = range.second;  // named copies, which lambdas capture
  BlockSender sender(kTagReplicate, SIZE_MAX);
  std::size_t sent = first;
  try {
    bootstrap_replicate_range(table.matrix, columns, similarity.get(), options.bootstrap, needs, options.threads,
                              share_control(options.control), first, end,
                              [&](std::size_t b, const ReplicateStore& own) {
                                ReplicateResult result;
                                result.replicate = first + b;
                                result.values = replicate_values(own, b);
                                sender.send_bytes(encode_replicate(result));
                                sent = first + b + 1;
                                if (BlockSender::phase_ended()) throw PhaseEnded{};
                              });
  } catch (const PhaseEnded&) {
  } catch (const RunError& e) {
    ReplicateResult result;
    result.replicate = sent;
    result.stop = Stop{e.kind(), e.where()};
    sender.send_bytes(encode_replicate(result));
  }
  sender.finish();
}

}  // namespace

int serve(const Job& job, const RunOptions& options) {
  Table table;
  for (;;) {
    Command command;
    broadcast_command(command);
    switch (command.step) {
      case Step::Table: table = receive_table(); break;
      case Step::Triples: serve_triples(job, table, options); break;
      case Step::Columns: serve_columns(job, table, static_cast<std::size_t>(command.columns), options); break;
      case Step::Bootstrap: serve_bootstrap(job, table, command, options); break;
      case Step::End: return command.exit_status;
    }
  }
}

}  // namespace infodiv::mpi
