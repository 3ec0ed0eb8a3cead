#include "cli/console.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace infodiv {

void parse_arguments(CLI::App& app, int argc, char** argv, const char* program) {
  const std::vector<std::string> utf8 = program_arguments(argc, argv);
  std::vector<const char*> pointers{argc > 0 ? argv[0] : program};
  for (const std::string& argument : utf8) pointers.push_back(argument.c_str());
  // Under _WIN32 the parser would take "/name" for an option: a path rooted
  // at "/" ("/data/f3.txt") is a path.
  app.allow_windows_style_options(false);
  app.parse(static_cast<int>(pointers.size()), pointers.data());
}

RunConsole::RunConsole(RunArguments& arguments) {
  RunControl& control = arguments.options.control;
  if (!arguments.quiet && stderr_takes_progress_line()) {
    progress_ = std::make_unique<ProgressLine>(stderr);
    control.progress = [this](std::string_view phase, std::uint64_t done, std::uint64_t total) {
      progress_->update(phase, done, total);
    };
  }
  control.notice = [this](std::string_view notice) {
    erase_progress();
    std::fprintf(stderr, "infodiv: %.*s\n", static_cast<int>(notice.size()), notice.data());
  };
}

void RunConsole::erase_progress() {
  if (progress_) progress_->erase();
}

void print_outcome(const RunOutcome& outcome) {
  if (outcome.interrupted) std::fprintf(stderr, "infodiv: interrupted\n");
  if (!outcome.error.empty()) std::fprintf(stderr, "infodiv: error: %s\n", outcome.error.c_str());
}

}  // namespace infodiv
