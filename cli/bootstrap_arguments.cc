#include "cli/bootstrap_arguments.h"

#include <cstdlib>

#include "engine/bootstrap_files.h"
#include "platform/platform.h"

namespace infodiv {

void add_bootstrap_arguments(CLI::App& app, BootstrapArguments& arguments) {
  app.add_option("--bootstrap", arguments.options.replicates,
                 "Also write percentile intervals of every column measure (columns_ci.tsv) and of the\n"
                 "interaction information of every triple written (triples_ci.tsv) from B bootstrap\n"
                 "replicates, the same bits for any -j (docs/bootstrap.md)")
      ->type_name("B")
      ->check(CLI::Range(1u, 4294967295u));
  auto& needing = arguments.needing_bootstrap;
  needing.push_back(app.add_option("--seed", arguments.options.seed,
                 "The bootstrap's seed (default " + std::to_string(kDefaultBootstrapSeed) +
                     "): the same seed gives the same replicates")
      ->type_name("S"));
  needing.push_back(app.add_option("--level", arguments.options.level, "The intervals' nominal coverage (default 0.95)")
      ->type_name("L")
      ->check([](const std::string& text) -> std::string {
        char* end = nullptr;
        const double level = std::strtod(text.c_str(), &end);
        const bool whole = !text.empty() && end == text.c_str() + text.size();
        return whole && level > 0 && level < 1 ? std::string() : "'" + text + "' is not a number between 0 and 1";
      }));
  needing.push_back(app.add_option("--resample", arguments.resample,
                 "counts (default): redraw each column's cells as a multinomial of its total over its\n"
                 "proportions (cells must be non-negative integers; the similarity stays the\n"
                 "observed one); rows: draw the rows with replacement (any numbers; the similarity\n"
                 "is that of the drawn rows)")
      ->check(CLI::IsMember({"counts", "rows"})));
  needing.push_back(app.add_option("--bootstrap-replicates", arguments.replicates_file,
                 "Also write every replicate's column measures (replicate, column, measure, value): CSV\n"
                 "for a name ending in .csv, else TSV; .gz or .zst compresses it")
      ->type_name("FILE"));
}

BootstrapOptions bootstrap_options(const BootstrapArguments& arguments) {
  BootstrapOptions options = arguments.options;
  if (options.replicates == 0) {
    for (const CLI::Option* option : arguments.needing_bootstrap) {
      if (option->count() > 0) throw CLI::ValidationError(option->get_name(), "needs --bootstrap B");
    }
  }
  options.resample = arguments.resample == "rows" ? Resample::Rows : Resample::Counts;
  return options;
}

BootstrapPaths bootstrap_paths(const BootstrapArguments& arguments, const std::filesystem::path& out_dir,
                               const OutputOptions& output) {
  if (arguments.options.replicates == 0) return {};
  BootstrapPaths paths{out_dir / columns_ci_file_name(output), out_dir / triples_ci_file_name(output), {}};
  if (!arguments.replicates_file.empty()) paths.replicates = path_from_utf8(arguments.replicates_file);
  return paths;
}

}  // namespace infodiv
