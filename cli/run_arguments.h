// Every option of a run on the command line, shared by infodiv and
// infodiv-mpi: the input and output options, the output folder, the threads,
// the mode and the phases.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "cli/bootstrap_arguments.h"
#include "cli/input_arguments.h"
#include "engine/run.h"

namespace infodiv {

struct RunArguments {
  InputArguments input;
  std::string out_dir = ".";
  bool quiet = false;
  std::string only;     // "", "triples" or "columns"
  std::string similarity, write_similarity;  // the rows' similarity files (UTF-8), or ""
  std::string undefined = "stop";  // "stop" or "nan"
  BootstrapArguments bootstrap;
  RunOptions options;   // threads, --fast and the output options; input and phases after finish_run_arguments
};

// Adds the options to `app`; each fills its part of `arguments` when parsed.
void add_run_arguments(CLI::App& app, RunArguments& arguments);

// The orders of --profile ORDERS: numbers >= 0 or "inf", separated by
// commas. Throws CLI::ValidationError naming the item that is no order, or
// the order listed twice (check_profile_orders).
std::vector<double> profile_orders(std::string_view text);

// Completes arguments.options from the parsed arguments. Throws
// CLI::ValidationError as input_options does, and for --undefined nan with
// the record files, whose stop stays.
void finish_run_arguments(RunArguments& arguments);

// The input path and the result files in --out-dir.
RunPaths run_paths(const RunArguments& arguments);

}  // namespace infodiv
