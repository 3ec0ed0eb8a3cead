#include "cli/run_arguments.h"

#include "cli/output_arguments.h"
#include "platform/platform.h"

namespace infodiv {

void add_run_arguments(CLI::App& app, RunArguments& arguments) {
  add_input_arguments(app, arguments.input);
  app.add_option("--out-dir", arguments.out_dir, "Folder for the result files (default: current folder)");
  app.add_option("-j,--jobs", arguments.options.threads, "Worker threads (default: every core)");
  app.add_flag("-q,--quiet", arguments.quiet, "No progress display on stderr");
  add_output_arguments(app, arguments.options.output);
  app.add_flag("--fast", arguments.options.fast,
               "Closed forms instead of the exact order of operations: far faster on wide or long\n"
               "matrices. The same files, records and stops (save a value within rounding of a\n"
               "limit); values equal to the exact ones within 1e-12 of the size of their terms\n"
               "(docs/fast-mode.md)");
  app.add_option("--only", arguments.only,
                 "Run one phase only: 'triples' writes results.txt alone, 'columns' results2.txt alone;\n"
                 "the other file is neither deleted nor created")
      ->check(CLI::IsMember({"triples", "columns"}));
}

void finish_run_arguments(RunArguments& arguments) {
  arguments.options.input = input_options(arguments.input);
  if (arguments.only == "triples") arguments.options.only = Phases::TriplesOnly;
  if (arguments.only == "columns") arguments.options.only = Phases::ColumnsOnly;
}

RunPaths run_paths(const RunArguments& arguments) {
  return output_paths_in(input_path(arguments.input), path_from_utf8(arguments.out_dir), arguments.options.output);
}

}  // namespace infodiv
