// infodiv INPUT [--out-dir DIR] [options]: the run of the window program on
// any input, with the input and output options of the command line.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/output_arguments.h"
#include "cli/progress.h"
#include "cli/run_arguments.h"
#include "cli/signals.h"
#include "engine/run.h"
#include "engine/run_outcome.h"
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
    // UTF-8 arguments, so that any file name reaches the platform layer whole.
    const std::vector<std::string> utf8 = infodiv::program_arguments(argc, argv);
    std::vector<const char*> pointers{argc > 0 ? argv[0] : "infodiv"};
    for (const std::string& argument : utf8) pointers.push_back(argument.c_str());
    app.parse(static_cast<int>(pointers.size()), pointers.data());
    infodiv::finish_run_arguments(arguments);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  infodiv::RunOptions& options = arguments.options;
  std::unique_ptr<infodiv::ProgressLine> progress;
  if (!arguments.quiet && infodiv::stderr_takes_progress_line()) {
    progress = std::make_unique<infodiv::ProgressLine>(stderr);
    options.control.progress = [&](std::string_view phase, std::uint64_t done, std::uint64_t total) {
      progress->update(phase, done, total);
    };
  }

  // Notices (the separator that --sep auto picked, a first line of text
  // without --header, a walk that would write a very large file) come before
  // any error line.
  options.control.notice = [&](std::string_view notice) {
    if (progress) progress->erase();
    std::fprintf(stderr, "infodiv: %.*s\n", static_cast<int>(notice.size()), notice.data());
  };
  options.control.interrupted = &infodiv::g_stop_requested;
  const infodiv::RunOutcome outcome = infodiv::run_reporting_errors(
      [&] {
        infodiv::RunPaths paths = infodiv::run_paths(arguments);
        if (!report.empty()) paths.report = infodiv::path_from_utf8(report);
        infodiv::run_analysis(paths, options);
      },
      &infodiv::g_stop_signal);
  if (progress) progress->erase();
  if (!report.empty() && outcome.exit_status != 0) {
    std::fprintf(stderr, "infodiv: no report: the run did not end normally (%s not written)\n", report.c_str());
  }
  if (outcome.interrupted) std::fprintf(stderr, "infodiv: interrupted\n");
  if (!outcome.error.empty()) std::fprintf(stderr, "infodiv: error: %s\n", outcome.error.c_str());
  return outcome.exit_status;
}
