// infodiv INPUT [--out-dir DIR] [options]: the run of the window program on
// any input, with the input and output options of the command line.
#include <CLI/CLI.hpp>
#ifndef _WIN32
#include <signal.h>
#endif

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>


#include "cli/input_arguments.h"
#include "cli/output_arguments.h"
#include "cli/progress.h"

#include "platform/platform.h"
#include "engine/run.h"
#include "engine/run_outcome.h"

namespace {

// Set from the signal handler, read by the kernels' polls: a lock-free atomic
// store is all that a handler may safely do besides keeping the number.
std::atomic<bool> interrupted{false};
volatile std::sig_atomic_t stop_signal = 0;
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void request_stop(int signal) {
  stop_signal = signal;
  interrupted.store(true, std::memory_order_relaxed);
}

// SIGINT, SIGTERM and SIGHUP stop the run at its next poll, so that the result
// files keep only complete lines. A file-size limit must fail the write (and
// be reported) instead of killing the process in the middle of a line.
void install_signal_handlers() {
#ifdef _WIN32
  for (int signal : {SIGINT, SIGTERM}) std::signal(signal, request_stop);
#else
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  install_signal_handlers();
  CLI::App app{
      "Writes the entropies and interaction information of every column triple\n"
      "(results.txt) and the distribution and diversity measures of every column\n"
      "(results2.txt) of a numeric table; --format tsv|csv writes labelled tables instead.",
      "infodiv"};
  infodiv::InputArguments input;
  infodiv::add_input_arguments(app, input);
  std::string out_dir = ".";
  app.add_option("--out-dir", out_dir, "Folder for the result files (default: current folder)");
  infodiv::RunOptions options;
  app.add_option("-j,--jobs", options.threads, "Worker threads (default: every core)");
  bool quiet = false;
  app.add_flag("-q,--quiet", quiet, "No progress display on stderr");
  infodiv::add_output_arguments(app, options.output);
  std::string report;
  infodiv::add_report_argument(app, report);
  app.add_flag("--fast", options.fast,
               "Closed forms instead of the exact order of operations: far faster on wide or long\n"
               "matrices. The same files, records and stops (save a value within rounding of a\n"
               "limit); values equal to the exact ones within 1e-12 of the size of their terms\n"
               "(README, \"Fast mode\")");
  std::string only;
  app.add_option("--only", only,
                 "Run one phase only: 'triples' writes results.txt alone, 'columns' results2.txt alone;\n"
                 "the other file is neither deleted nor created")
      ->check(CLI::IsMember({"triples", "columns"}));
  try {
    // UTF-8 arguments, so that any file name reaches the platform layer whole.
    const std::vector<std::string> arguments = infodiv::program_arguments(argc, argv);
    std::vector<const char*> pointers{argc > 0 ? argv[0] : "infodiv"};
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
    app.parse(static_cast<int>(pointers.size()), pointers.data());
    options.input = infodiv::input_options(input);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  if (only == "triples") options.only = infodiv::Phases::TriplesOnly;
  if (only == "columns") options.only = infodiv::Phases::ColumnsOnly;
  std::unique_ptr<infodiv::ProgressLine> progress;
  if (!quiet && infodiv::stderr_takes_progress_line()) {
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
  options.control.interrupted = &interrupted;
  const infodiv::RunOutcome outcome = infodiv::run_reporting_errors(
      [&] {
        infodiv::RunPaths paths = infodiv::output_paths_in(infodiv::input_path(input),
                                                           infodiv::path_from_utf8(out_dir), options.output);
        if (!report.empty()) paths.report = infodiv::path_from_utf8(report);
        infodiv::run_analysis(paths, options);
      },
      &stop_signal);
  if (progress) progress->erase();
  if (!report.empty() && outcome.exit_status != 0) {
    std::fprintf(stderr, "infodiv: no report: the run did not end normally (%s not written)\n", report.c_str());
  }
  if (outcome.interrupted) std::fprintf(stderr, "infodiv: interrupted\n");
  if (!outcome.error.empty()) std::fprintf(stderr, "infodiv: error: %s\n", outcome.error.c_str());
  return outcome.exit_status;
}
