// mpirun -np P infodiv-mpi INPUT [--out-dir DIR] [options]: the run of
// infodiv shared among the P processes of an MPI job, with the same options
// and the same result files, messages and exit status. Process 0 reads the
// input and writes the files; the others need neither (shared_run.h).
#include <mpi.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "cli/console.h"
#include "cli/run_arguments.h"
#include "cli/signals.h"
#include "engine/run.h"
#include "engine/run_outcome.h"
#include "engine/test_hold.h"
#include "mpi/shared_run.h"

namespace {

// The run on process 0: infodiv's run, its phases shared.
int coordinate(const infodiv::mpi::Job& job, infodiv::RunArguments& arguments) {
  infodiv::RunConsole console(arguments);
  infodiv::RunOptions& options = arguments.options;
  infodiv::mpi::Coordinator coordinator(job);
  const infodiv::RunOutcome outcome = infodiv::run_reporting_errors(
      [&] { infodiv::run_analysis(infodiv::run_paths(arguments), options, coordinator.phases()); },
      &infodiv::g_stop_signal);
  coordinator.finish(outcome.exit_status);
  console.erase_progress();
  infodiv::print_outcome(outcome);
  return outcome.exit_status;
}

}  // namespace

int main(int argc, char** argv) {
  int provided = 0;
  // Only the thread that runs a process's phase calls MPI; its workers compute.
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  infodiv::install_stop_signal_handlers();
  const infodiv::mpi::Job job = infodiv::mpi::join_job();

  CLI::App app{
      "Runs infodiv on the processes of an MPI job (mpirun -np P infodiv-mpi INPUT ...): the same\n"
      "options and result files; process 0 reads the input and writes the files.",
      "infodiv-mpi"};
  infodiv::RunArguments arguments;
  infodiv::add_run_arguments(app, arguments);
  int status = 0;
  try {
    infodiv::parse_arguments(app, argc, argv, "infodiv-mpi");
    infodiv::finish_run_arguments(arguments);
  } catch (const CLI::ParseError& e) {
    // Every process parses the same arguments; process 0 says what it found.
    const int code = job.rank == 0 ? app.exit(e) : e.get_exit_code();
    MPI_Finalize();
    return code == 0 ? 0 : 2;
  }
  // -j by default: the machine's cores shared among its processes.
  if (arguments.options.threads == 0) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    arguments.options.threads = std::max(1u, cores / static_cast<unsigned>(job.ranks_on_node));
  }
  arguments.options.control.interrupted = &infodiv::g_stop_requested;
  infodiv::install_test_hold(arguments.options.control);

  if (job.rank == 0) {
    status = coordinate(job, arguments);
  } else {
    try {
      status = infodiv::mpi::serve(job, arguments.options);
    } catch (const std::exception& e) {
      // Not a stop of the run (those travel to process 0): this process
      // cannot go on, and mpirun ends the job.
      std::fprintf(stderr, "infodiv-mpi: error: %s (process %d)\n", e.what(), job.rank);
      MPI_Abort(MPI_COMM_WORLD, 1);
    }
  }
  MPI_Finalize();
  return status;
}
