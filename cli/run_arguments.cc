#include "cli/run_arguments.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <stdexcept>
#include <system_error>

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
  app.add_option("--similarity", arguments.similarity,
                 "The rows' similarity S to use instead of their cosine: a square CSV or TSV table (gzip\n"
                 "or zstd too) of names and values in [-1, 1], symmetric, 1 on the diagonal, or a long\n"
                 "table with the columns row_a, row_b and similarity, matched to\n"
                 "the input's rows by name (--row-names; unnamed rows are \"0\", \"1\", ...). Every\n"
                 "disparity is 1 - S; the column phase is exact even with --fast")
      ->type_name("FILE");
  app.add_option("--write-similarity", arguments.write_similarity,
                 "Also write the rows' similarity that the run uses as a named square matrix: CSV for\n"
                 "a name ending in .csv, else TSV; .gz or .zst compresses it. --similarity reads it back\n"
                 "and gives the same result files")
      ->type_name("FILE");
  app.add_option("--undefined", arguments.undefined,
                 "A column measure without a value (a total of 0, no qualifying pair of rows): 'stop'\n"
                 "(default) stops the run at that column; 'nan' writes it as NaN and goes on (only with\n"
                 "--format tsv or csv; docs/conventions.md says which measures)")
      ->check(CLI::IsMember({"stop", "nan"}));
  add_bootstrap_arguments(app, arguments.bootstrap);
  app.add_option_function<std::string>(
         "--profile",
         [&arguments](const std::string& text) { arguments.options.profile_orders = profile_orders(text); },
         "Also write profiles.tsv (profiles.csv with --format csv): for every column and each order q\n"
         "of the comma-separated list (numbers >= 0, or inf; e.g. 0,0.5,1,2,inf) its Hill number and\n"
         "its similarity-sensitive Hill number with the rows' cosine or --similarity\n"
         "(docs/conventions.md, \"Diversity profiles\"); the table must have no negative cell")
      ->type_name("ORDERS");
}

std::vector<double> profile_orders(std::string_view text) {
  std::vector<double> orders;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string_view item = text.substr(start, comma - start);
    double q = 0;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), q);
    if (item == "inf") {
      q = std::numeric_limits<double>::infinity();
    } else if (item.empty() || error != std::errc() || end != item.data() + item.size() || !(q >= 0) ||
               q == std::numeric_limits<double>::infinity()) {
      throw CLI::ValidationError("--profile", "'" + std::string(item) + "' in '" + std::string(text) +
                                                  "' is not an order: a number >= 0, or inf");
    }
    orders.push_back(q);
    if (comma == text.size()) break;
    start = comma + 1;
  }
  try {
    check_profile_orders(orders);
  } catch (const std::invalid_argument& e) {
    throw CLI::ValidationError("--profile", "'" + std::string(text) + "': " + e.what());
  }
  return orders;
}

void finish_run_arguments(RunArguments& arguments) {
  arguments.options.input = input_options(arguments.input);
  arguments.options.bootstrap = bootstrap_options(arguments.bootstrap);
  if (arguments.only == "triples") arguments.options.only = Phases::TriplesOnly;
  if (arguments.only == "columns") arguments.options.only = Phases::ColumnsOnly;
  if (arguments.undefined == "nan") {
    // The record files have no text for a value that is not a number.
    if (arguments.options.output.format == OutputFormat::Records) {
      throw CLI::ValidationError("--undefined",
                                 "'nan' needs --format tsv or csv: the record files stop at such a column");
    }
    arguments.options.undefined = UndefinedMeasures::Nan;
  }
}

RunPaths run_paths(const RunArguments& arguments) {
  RunPaths paths =
      output_paths_in(input_path(arguments.input), path_from_utf8(arguments.out_dir), arguments.options.output);
  if (!arguments.similarity.empty()) paths.similarity = path_from_utf8(arguments.similarity);
  if (!arguments.write_similarity.empty()) paths.write_similarity = path_from_utf8(arguments.write_similarity);
  paths.bootstrap =
      bootstrap_paths(arguments.bootstrap, path_from_utf8(arguments.out_dir), arguments.options.output);
  return paths;
}

}  // namespace infodiv
