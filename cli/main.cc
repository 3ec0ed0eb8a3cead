// infodiv INPUT [--out-dir DIR] [options]: the run of the window program on
// any input, with the input and output options of the command line.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "cli/console.h"
#include "cli/output_arguments.h"
#include "cli/run_arguments.h"
#include "cli/signals.h"
#include "engine/run.h"
#include "engine/run_outcome.h"
#include "engine/test_hold.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  infodiv::install_stop_signal_handlers();
  CLI::App app{
      "Writes the entropies and interaction information of every column triple\n"
      "(results.txt) and the distribution and diversity measures of every column\n"
      "(results2.txt) of a numeric table; --format tsv|csv writes labelled tables instead.",
      "infodiv"};
  infodiv::RunArguments arguments;
  infodiv::add_run_arguments(app, arguments);
  std::string report;  // infodiv-mpi has no report: its records reach process 0 as text
  infodiv::add_report_argument(app, report);
  try {
    infodiv::parse_arguments(app, argc, argv, "infodiv");
    infodiv::finish_run_arguments(arguments);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  infodiv::RunConsole console(arguments);
  infodiv::RunOptions& options = arguments.options;
  options.control.interrupted = &infodiv::g_stop_requested;
  infodiv::install_test_hold(options.control);
  const infodiv::RunOutcome outcome = infodiv::run_reporting_errors(
      [&] {
        infodiv::RunPaths paths = infodiv::run_paths(arguments);
        if (!report.empty()) paths.report = infodiv::path_from_utf8(report);
        infodiv::run_analysis(paths, options);
      },
      &infodiv::g_stop_signal);
  console.erase_progress();
  if (!report.empty() && outcome.exit_status != 0) {
    std::fprintf(stderr, "infodiv: no report: the run did not end normally (%s not written)\n", report.c_str());
  }
  infodiv::print_outcome(outcome);
  return outcome.exit_status;
}
