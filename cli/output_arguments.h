// The command line's output options: --format, --compress, --top and
// --min-abs-interaction, parsed into the run's OutputOptions, and --report.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "engine/output.h"

namespace infodiv {

// Adds the options to `app`; each fills its part of `output` when parsed.
void add_output_arguments(CLI::App& app, OutputOptions& output);

// Adds --report FILE.html, which sets `report` to the page's path (UTF-8).
void add_report_argument(CLI::App& app, std::string& report);

}  // namespace infodiv
