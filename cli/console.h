// The terminal side of a run on the command line, for infodiv and
// infodiv-mpi: the arguments as UTF-8, the progress line and the notices on
// stderr, and the line that says how the run ended.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>

#include "cli/progress.h"
#include "cli/run_arguments.h"
#include "engine/run_outcome.h"

namespace infodiv {

// Parses the program's arguments, taken as UTF-8 so that any file name
// reaches the platform layer whole. Throws CLI::ParseError as CLI::App does.
void parse_arguments(CLI::App& app, int argc, char** argv, const char* program);

// Shows the run's progress (unless --quiet, or stderr is not a terminal) and
// its notices (a separator that --sep auto picked, a first line of text
// without --header, a very large walk), which come before any error line.
// Sets the progress and notice callbacks of arguments.options.control, which
// refer to this object.
class RunConsole {
 public:
  explicit RunConsole(RunArguments& arguments);
  RunConsole(const RunConsole&) = delete;
  RunConsole& operator=(const RunConsole&) = delete;

  void erase_progress();

 private:
  std::unique_ptr<ProgressLine> progress_;
};

// "infodiv: interrupted" or "infodiv: error: ..." on stderr, as `outcome` says.
void print_outcome(const RunOutcome& outcome);

}  // namespace infodiv
