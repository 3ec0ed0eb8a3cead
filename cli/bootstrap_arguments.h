// The command line's bootstrap options: --bootstrap B, --seed, --level,
// --resample and --bootstrap-replicates (engine/bootstrap.h).
#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/bootstrap.h"
#include "engine/output.h"
#include "engine/run_paths.h"

namespace infodiv {

struct BootstrapArguments {
  BootstrapOptions options;
  std::string resample = "counts";
  std::string replicates_file;  // UTF-8, or ""
  std::vector<const CLI::Option*> needing_bootstrap;  // the options that only --bootstrap B takes
};

// Adds the options to `app`; each fills its part of `arguments` when parsed.
void add_bootstrap_arguments(CLI::App& app, BootstrapArguments& arguments);

// The parsed options; throws CLI::ValidationError for --seed, --level,
// --resample or --bootstrap-replicates without --bootstrap.
BootstrapOptions bootstrap_options(const BootstrapArguments& arguments);

// The bootstrap's files: the interval tables in `out_dir`, the replicates
// where --bootstrap-replicates names them; none without --bootstrap.
BootstrapPaths bootstrap_paths(const BootstrapArguments& arguments, const std::filesystem::path& out_dir,
                               const OutputOptions& output);

}  // namespace infodiv
