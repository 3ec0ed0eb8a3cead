// The messages of an MPI job: the commands that process 0 broadcasts, the
// bytes of the matrix, and the walk's blocks and the bootstrap's replicates
// between process 0 and the others, with the waits that never spin.
#pragma once

#include <mpi.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "mpi/wire.h"

namespace infodiv::mpi {

// What process 0 broadcasts to start each step of the run.
enum class Step : std::int32_t { Table, Triples, Columns, Bootstrap, End };
struct Command {
  Step step = Step::End;
  std::int32_t exit_status = 0;
  std::uint64_t columns = 0;  // of the column phase and of the bootstrap
  std::uint32_t needs = 0;    // of the bootstrap: kNeedsColumns, kNeedsTriples
};
inline constexpr std::uint32_t kNeedsColumns = 1, kNeedsTriples = 2;

// Messages between process 0 and one other process within a phase.
enum Tag : int {
  kTagBlock = 1,    // a block of the triple walk, to process 0
  kTagDone = 2,     // no more blocks from this process, to process 0
  kTagEnd = 3,      // process 0 needs no more blocks
  kTagColumns = 4,  // a range of the column phase, to process 0
  kTagReplicate = 5,  // a replicate of the bootstrap, to process 0
};

// Blocks that a process may have sent and process 0 not yet taken.
constexpr std::size_t kBlocksInFlight = 16;

// Waits for `request` without spinning: MPI's blocking calls poll at full
// speed, which takes a core from the threads of a process that shares the
// machine.
void wait_for(MPI_Request& request);

// MPI_Bcast from process 0 of any number of bytes.
void broadcast_bytes(void* data, std::size_t bytes);

// The processes other than 0 wait here while process 0 reads the input.
void broadcast_command(Command& command);

// The size of a message as MPI counts it; throws beyond 2 GiB.
int message_size(const std::string& bytes);

// The next message with `tag` (any tag: -1) from `source`, its bytes and tag.
std::pair<std::string, int> receive(int source, int tag);

// Sends a message and waits until it has gone.
void send_and_wait(const std::string& bytes, int destination, int tag);

// A process's side of a phase's messages to process 0: the walk's blocks,
// with at most kBlocksInFlight not yet taken, so that its memory does not
// grow with the walk; or the bootstrap's replicates, with any number not yet
// taken (process 0 takes them in replicate order, after its own: the
// process's share of the replicates, which it holds anyway).
class BlockSender {
 public:
  explicit BlockSender(int tag = kTagBlock, std::size_t in_flight = kBlocksInFlight)
      : tag_(tag), in_flight_(in_flight) {}

  void send(const BlockResult& result) { send_bytes(encode_block(result)); }
  void send_bytes(std::string bytes);
  // After the walk (or once process 0 needs no more blocks, which ended it
  // early): waits for process 0's end of the phase and the sends, then says
  // that no more blocks come.
  void finish();
  // True once process 0 needs no more blocks.
  static bool phase_ended();

 private:
  struct Sending {
    std::string bytes;
    MPI_Request request;
  };
  int tag_;
  std::size_t in_flight_;
  std::deque<Sending> sending_;  // a deque keeps each element's bytes in place
};

// Process 0's end of a phase whose messages came through BlockSender: tells
// the other processes that no more are needed and waits until each has said
// that it sends no more, dropping what they sent before.
void end_phase(int processes);

// Process 0's side of the walk's blocks: block b is process b mod P's, and
// `write` takes them in walk order, process 0's own from a queue and the
// others' as their messages come in.
class BlockWriter {
 public:
  BlockWriter(std::uint64_t blocks, int processes, std::function<void(const BlockResult&)> write)
      : blocks_(blocks), processes_(static_cast<std::uint64_t>(processes)), write_(std::move(write)) {}

  // One of process 0's own blocks, finished.
  void add_own(BlockResult result) { own_ready_.push_back(std::move(result)); }

  // Writes every block at hand. Waits for the others' blocks when `all`
  // (process 0's walk has ended) or when its own queue is full: like every
  // other process, process 0 may run up to kBlocksInFlight blocks ahead of
  // the file, so that neither waits for the other at every block. `poll` is
  // called before each wait.
  void write_ready(bool all, const std::function<void()>& poll);

  // Tells the other processes that no more blocks are needed and waits until
  // each has said that it sends no more.
  void end_phase() const;

 private:
  void take(const BlockResult& result);

  std::uint64_t blocks_, processes_;
  std::function<void(const BlockResult&)> write_;
  std::uint64_t next_ = 0;
  std::deque<BlockResult> own_ready_;
};

}  // namespace infodiv::mpi
