#include "mpi/shared_run.h"

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/output.h"
#include "engine/top_triples.h"
#include "mpi/wire.h"

namespace infodiv::mpi {
namespace {

// What process 0 broadcasts to start each step of the run.
enum class Step : std::int32_t { Table, Triples, Columns, End };
struct Command {
  Step step = Step::End;
  std::int32_t exit_status = 0;
  std::uint64_t columns = 0;  // of the column phase
};

// Messages between process 0 and one other process within a phase.
enum Tag : int {
  kTagBlock = 1,    // a block of the triple walk, to process 0
  kTagDone = 2,     // no more blocks from this process, to process 0
  kTagEnd = 3,      // process 0 needs no more blocks
  kTagColumns = 4,  // a range of the column phase, to process 0
};

// Blocks that a process may have sent and process 0 not yet taken.
constexpr std::size_t kBlocksInFlight = 16;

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

// Waits for `request` without spinning: MPI's blocking calls poll at full
// speed, which takes a core from the threads of a process that shares the
// machine. Blocks take milliseconds, so a pause of 50 us between looks costs
// nothing.
void wait_for(MPI_Request& request) {
  for (;;) {
    int done = 0;
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    if (done != 0) return;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

void broadcast_bytes(void* data, std::size_t bytes) {
  constexpr std::size_t kChunk = std::size_t{1} << 30;  // MPI counts are ints
  auto* p = static_cast<char*>(data);
  for (std::size_t offset = 0; offset < bytes; offset += kChunk) {
    MPI_Bcast(p + offset, static_cast<int>(std::min(kChunk, bytes - offset)), MPI_BYTE, 0, MPI_COMM_WORLD);
  }
}

// The processes other than 0 wait here while process 0 reads the input.
void broadcast_command(Command& command) {
  MPI_Request request;
  MPI_Ibcast(&command, sizeof command, MPI_BYTE, 0, MPI_COMM_WORLD, &request);
  wait_for(request);
}

int message_size(const std::string& bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) throw std::length_error("a message beyond 2 GiB");
  return static_cast<int>(bytes.size());
}

// The next message with `tag` (any tag: -1) from `source`, its bytes and tag.
std::pair<std::string, int> receive(int source, int tag) {
  MPI_Status status;
  for (int found = 0; found == 0;) {
    MPI_Iprobe(source, tag < 0 ? MPI_ANY_TAG : tag, MPI_COMM_WORLD, &found, &status);
    if (found == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  int size = 0;
  MPI_Get_count(&status, MPI_BYTE, &size);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  MPI_Recv(bytes.data(), size, MPI_BYTE, source, status.MPI_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  return {std::move(bytes), status.MPI_TAG};
}

// What a process walks its blocks into: the lines of the triple file, which
// the run's own triple sink prepares (the file behind it is never opened:
// process 0 writes the lines), or under --top each block's strongest records.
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
      sink_.accept = [this](std::span<const TripleValues>, std::string_view text) {
        if (text.empty()) return;
        current_.text.append(text);
        current_.piece_sizes.push_back(text.size());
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

  // Every other process sends its blocks, then kTagDone once it has our kTagEnd.
  auto end_phase = [&] {
    std::vector<MPI_Request> ends(processes - 1);
    char nothing = 0;
    for (int r = 1; r < job_.size; ++r) {
      MPI_Isend(&nothing, 0, MPI_BYTE, r, kTagEnd, MPI_COMM_WORLD, &ends[static_cast<std::size_t>(r - 1)]);
    }
    for (int r = 1; r < job_.size; ++r) {
      while (receive(r, -1).second != kTagDone) {
      }
    }
    for (MPI_Request& end : ends) wait_for(end);
  };

  // Writes the next block and throws its stop.
  std::uint64_t next = 0;
  auto write = [&](const BlockResult& result) {
    if (result.block != next) throw std::logic_error("a block out of walk order");
    if (options.output.top > 0) {
      deliver(result.records, sink);
    } else {
      std::string_view text = result.text;
      for (const std::uint64_t size : result.piece_sizes) {
        file.append(text.substr(0, size));
        text.remove_prefix(size);
      }
    }
    ++next;
    done += blocks[result.block].triples;
    options.control.report("triples", done, total);
    if (result.stop) throw_stop(*result.stop);
  };
  // Our own finished blocks that wait for another process's before them. Like
  // every other process, process 0 may run up to kBlocksInFlight blocks ahead
  // of the file, so that neither waits for the other at every block.
  std::deque<BlockResult> own_ready;
  // Writes, in walk order, every block at hand: our own from the queue,
  // another's once its message is in. Waits for the others' blocks when
  // `all` (our walk has ended) or when our queue is full.
  auto write_ready = [&](bool all) {
    while (next < blocks.size()) {
      const auto source = static_cast<int>(next % processes);
      if (source == 0) {
        if (own_ready.empty()) return;  // not computed yet
        const BlockResult result = std::move(own_ready.front());
        own_ready.pop_front();
        write(result);
        continue;
      }
      if (!all && own_ready.size() <= kBlocksInFlight) {
        int arrived = 0;
        MPI_Iprobe(source, kTagBlock, MPI_COMM_WORLD, &arrived, MPI_STATUS_IGNORE);
        if (arrived == 0) return;
      }
      options.control.poll();
      write(decode_block(receive(source, kTagBlock).first));
    }
  };

  BlockCollector own(options, table);
  WalkPart part;
  for (std::uint64_t b = 0; b < blocks.size(); b += processes) part.ranges.push_back(blocks[b]);
  std::size_t own_done = 0;
  bool writing = false;  // a stop now is a written block's, or the file's
  part.range_done = [&](std::size_t range) {
    own_ready.push_back(own.take(range * processes));
    ++own_done;
    writing = true;
    write_ready(false);
    writing = false;
  };
  try {
    analyze_triple_phase_part(table.matrix, options, part, own.sink(), share_control(options.control));
    writing = true;
    write_ready(true);
  } catch (const RunError& e) {
    // A stop of our own walk comes in its block, after the blocks before it;
    // an interruption stops at once.
    if (!writing && e.kind() != ErrorKind::Interrupted && own_done < part.ranges.size()) {
      try {
        BlockResult result = own.take(own_done * processes);
        result.stop = Stop{e.kind(), e.where()};
        own_ready.push_back(std::move(result));
        write_ready(true);  // throws the stop, if no earlier one was thrown
      } catch (...) {
        end_phase();
        throw;
      }
    }
    end_phase();
    throw;
  } catch (...) {
    end_phase();
    throw;
  }
  end_phase();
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

namespace {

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
  struct Sending {
    std::string bytes;
    MPI_Request request;
  };
  std::deque<Sending> sending;  // a deque keeps each element's bytes in place
  // Synchronous sends complete once process 0 takes the block, so that at
  // most kBlocksInFlight wait, here.
  auto send = [&](const BlockResult& result) {
    sending.push_back({encode_block(result), MPI_REQUEST_NULL});
    Sending& s = sending.back();
    MPI_Issend(s.bytes.data(), message_size(s.bytes), MPI_BYTE, 0, kTagBlock, MPI_COMM_WORLD, &s.request);
    while (sending.size() > kBlocksInFlight) {
      wait_for(sending.front().request);
      sending.pop_front();
    }
  };
  WalkPart part;
  for (std::uint64_t b = rank; b < blocks.size(); b += processes) part.ranges.push_back(blocks[b]);
  std::size_t own_done = 0;
  part.range_done = [&](std::size_t range) {
    send(collector.take(range * processes + rank));
    ++own_done;
    int flag = 0;
    MPI_Iprobe(0, kTagEnd, MPI_COMM_WORLD, &flag, MPI_STATUS_IGNORE);
    if (flag != 0) throw PhaseEnded{};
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
      send(result);
    }
  }
  char nothing = 0;
  receive(0, kTagEnd);
  for (Sending& s : sending) wait_for(s.request);
  MPI_Request done;
  MPI_Isend(&nothing, 0, MPI_BYTE, 0, kTagDone, MPI_COMM_WORLD, &done);
  wait_for(done);
}

void serve_columns(const Job& job, const Table& table, std::size_t columns, const RunOptions& options) {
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
  const std::string bytes = encode_columns(result);
  MPI_Request sent;
  MPI_Isend(bytes.data(), message_size(bytes), MPI_BYTE, 0, kTagColumns, MPI_COMM_WORLD, &sent);
  wait_for(sent);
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
      case Step::End: return command.exit_status;
    }
  }
}

}  // namespace infodiv::mpi
