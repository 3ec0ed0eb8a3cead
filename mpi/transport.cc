/*
 * Carries the job's messages over MPI_COMM_WORLD, and every wait tests or probes, then sleeps
 * between looks. Commands and the matrix go out from process 0 by broadcast. Within a phase, the
 * other processes send through BlockSender, and process 0 takes their blocks in walk order through
 * BlockWriter. A phase ends with a handshake: process 0 sends kTagEnd to each other process, each
 * one finishes its own sends and answers kTagDone, and end_phase drops whatever arrives before
 * that answer.
 */
#include "mpi/transport.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace infodiv::mpi {

// Blocks take milliseconds, so a pause of 50 us between looks costs nothing.
void wait_for(MPI_Request& request) {
  for (;;) {
    int done = 0;
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    if (done != 0) return;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

void broadcast_bytes(void* data, std::size_t bytes) {
  // Each call moves at most 2^30 bytes, which stays under INT_MAX; for example, 3 GiB goes out as
  // three calls of 1 GiB. Every process must pass the same byte count so that their loops match.
  constexpr std::size_t kChunk = std::size_t{1} << 30;  // MPI counts are ints
  auto* p = static_cast<char*>(data);
  for (std::size_t offset = 0; offset < bytes; offset += kChunk) {
    MPI_Bcast(p + offset, static_cast<int>(std::min(kChunk, bytes - offset)), MPI_BYTE, 0, MPI_COMM_WORLD);
  }
}

void broadcast_command(Command& command) {
  MPI_Request request;
  // The struct travels as its raw bytes, so every process must share its layout.
  MPI_Ibcast(&command, sizeof command, MPI_BYTE, 0, MPI_COMM_WORLD, &request);
  wait_for(request);
}

int message_size(const std::string& bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) throw std::length_error("a message beyond 2 GiB");
  return static_cast<int>(bytes.size());
}

std::pair<std::string, int> receive(int source, int tag) {
  MPI_Status status;
  // Probing first gives the message's size, so the buffer can be allocated before receiving.
  for (int found = 0; found == 0;) {
    MPI_Iprobe(source, tag < 0 ? MPI_ANY_TAG : tag, MPI_COMM_WORLD, &found, &status);
    if (found == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  int size = 0;
  MPI_Get_count(&status, MPI_BYTE, &size);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // Receiving with the probed tag, not -1, takes exactly the probed message even when any tag was
  // asked for.
  MPI_Recv(bytes.data(), size, MPI_BYTE, source, status.MPI_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  return {std::move(bytes), status.MPI_TAG};
}

void send_and_wait(const std::string& bytes, int destination, int tag) {
  MPI_Request sent;
  MPI_Isend(bytes.data(), message_size(bytes), MPI_BYTE, destination, tag, MPI_COMM_WORLD, &sent);
  wait_for(sent);
}

// Synchronous sends complete once process 0 takes the message, so that at
// most in_flight_ wait, here.
void BlockSender::send_bytes(std::string bytes) {
  sending_.push_back({std::move(bytes), MPI_REQUEST_NULL});
  Sending& s = sending_.back();
  MPI_Issend(s.bytes.data(), message_size(s.bytes), MPI_BYTE, 0, tag_, MPI_COMM_WORLD, &s.request);
  // With in_flight_ at 16, the 17th send waits until process 0 has taken the oldest.
  while (sending_.size() > in_flight_) {
    wait_for(sending_.front().request);
    sending_.pop_front();
  }
  // Those taken already need no more waiting.
  while (!sending_.empty()) {
    int done = 0;
    MPI_Test(&sending_.front().request, &done, MPI_STATUS_IGNORE);
    if (done == 0) break;
    sending_.pop_front();
  }
}

void BlockSender::finish() {
  // Process 0 receives this process's pending synchronous sends only after sending kTagEnd, so the
  // waits below can complete. kTagDone goes last, and messages between two processes keep their
  // order, so it follows every block.
  receive(0, kTagEnd);
  for (Sending& s : sending_) wait_for(s.request);
  send_and_wait(std::string(), 0, kTagDone);
}

bool BlockSender::phase_ended() {
  int flag = 0;
  // Probing does not consume kTagEnd, which finish() still receives.
  MPI_Iprobe(0, kTagEnd, MPI_COMM_WORLD, &flag, MPI_STATUS_IGNORE);
  return flag != 0;
}

void BlockWriter::write_ready(bool all, const std::function<void()>& poll) {
  while (next_ < blocks_) {
    // Block b belongs to process b mod P; with P = 3, block 7 belongs to process 1.
    const auto source = static_cast<int>(next_ % processes_);
    if (source == 0) {
      if (own_ready_.empty()) return;  // not computed yet
      const BlockResult result = std::move(own_ready_.front());
      own_ready_.pop_front();
      take(result);
      continue;
    }
    // The loop returns early only when the other process's block has not yet arrived. It waits for
    // that block when `all` is set or when process 0 holds more than kBlocksInFlight of its own,
    // for example 17.
    if (!all && own_ready_.size() <= kBlocksInFlight) {
      int arrived = 0;
      MPI_Iprobe(source, kTagBlock, MPI_COMM_WORLD, &arrived, MPI_STATUS_IGNORE);
      if (arrived == 0) return;
    }
    poll();
    take(decode_block(receive(source, kTagBlock).first));
  }
}

void BlockWriter::take(const BlockResult& result) {
  // A mismatch means a process sent its blocks out of order.
  if (result.block != next_) throw std::logic_error("a block out of walk order");
  ++next_;
  write_(result);
}

void BlockWriter::end_phase() const { mpi::end_phase(static_cast<int>(processes_)); }

// Every other process sends its messages, then kTagDone once it has kTagEnd.
void end_phase(int processes) {
  const auto others = static_cast<std::size_t>(processes - 1);
  std::vector<MPI_Request> ends(others);
  char nothing = 0;
  for (std::size_t r = 1; r <= others; ++r) {
    MPI_Isend(&nothing, 0, MPI_BYTE, static_cast<int>(r), kTagEnd, MPI_COMM_WORLD, &ends[r - 1]);
  }
  for (std::size_t r = 1; r <= others; ++r) {
    // Blocks that arrive before kTagDone are received and dropped.
    while (receive(static_cast<int>(r), -1).second != kTagDone) {
    }
  }
  // Each process received kTagEnd before it sent kTagDone, so these sends are complete or about to
  // be.
  for (MPI_Request& end : ends) wait_for(end);
}

}  // namespace infodiv::mpi
