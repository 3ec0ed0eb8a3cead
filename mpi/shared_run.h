// A run shared among the processes of an MPI job. Process 0 runs the run on
// files (run_analysis) as infodiv does: it alone reads the input and writes
// the result files, in the same order and with the same bytes. It hands the
// matrix to the others, and the phases' work is split among all of them:
//
// - the triple walk in many small blocks of consecutive units (i, j) of about
//   equal cost, block b on process b mod P; each process formats its blocks'
//   records itself (under --top it keeps each block's strongest K), and
//   process 0 writes the blocks in walk order. A process has at most a few
//   blocks in flight, so its memory does not grow with the number of triples;
// - the column phase by consecutive ranges of columns: every process computes
//   the row similarities itself and the pair sums of its own columns, and
//   process 0 writes the ranges in column order;
// - the bootstrap's replicates (--bootstrap B) by consecutive ranges of
//   replicates: every process computes its own, each replicate the same bits
//   on any process, and sends them to process 0 as exact doubles, one message
//   each; process 0 puts them in one store, writes the replicates file in
//   replicate order and the intervals as infodiv does.
//
// A stop (an error or an interruption) is written as infodiv writes it: the
// earliest in the run's order wins, after every record before it.
#pragma once

#include "engine/run.h"

namespace infodiv::mpi {

// The processes of the job and this one's place among them.
struct Job {
  int rank = 0;
  int size = 1;
  int ranks_on_node = 1;  // the processes on this one's machine, itself included
};

// The job of MPI_COMM_WORLD; call it after MPI_Init.
Job join_job();

// Process 0's side: the phases of run_analysis shared with the job, and the
// end of the run. Call finish() once, whatever run_analysis did.
class Coordinator {
 public:
  explicit Coordinator(const Job& job) : job_(job) {}

  RunPhases phases();
  // Tells the other processes that the run has ended with `exit_status`.
  void finish(int exit_status);

 private:
  void send_table(const Table& table);
  void send_similarity(const SimilarityMatrix* similarity);
  void triples(const Table& table, const TripleSink& sink, ResultFile& file, const RunOptions& options);
  void columns(const Table& table, std::size_t columns, const ColumnSink& sink, const RunOptions& options);
  ReplicateStore bootstrap(const Table& table, std::size_t columns, const RunOptions& options, BootstrapNeeds needs,
                           const ReplicateDone& done);

  Job job_;
  bool table_sent_ = false;
};

// Every other process's side: computes what process 0 hands out until the run
// ends, with `options` as parsed from the same arguments. Returns the run's
// exit status.
int serve(const Job& job, const RunOptions& options);

}  // namespace infodiv::mpi
