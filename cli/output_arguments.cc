#include "cli/output_arguments.h"

#include <charconv>
#include <cmath>
#include <string>

namespace infodiv {

void add_output_arguments(CLI::App& app, OutputOptions& output) {
  app.add_option_function<std::string>(
         "--format",
         [&output](const std::string& name) {
           output.format = name == "tsv"   ? OutputFormat::Tsv
                           : name == "csv" ? OutputFormat::Csv
                                           : OutputFormat::Records;
         },
         "records (default): results.txt and results2.txt as always; tsv or csv: triples.tsv and\n"
         "columns.tsv (or .csv), tidy tables with a header line of field names and the column\n"
         "names in the key fields (README, \"Your own table\")")
      ->check(CLI::IsMember({"records", "tsv", "csv"}));
  // zstd is accepted everywhere: a build without it names it unsupported
  // when the run creates its first file, as it does for zstd input.
  app.add_option_function<std::string>(
         "--compress",
         [&output](const std::string& name) {
           output.compression = name == "zstd" ? Compression::Zstd : Compression::Gzip;
         },
         "Write the result files compressed, as FILE.gz (gzip) or FILE.zst (zstd; not in the\n"
         "Windows build)")
      ->check(CLI::IsMember({"gzip", "zstd"}));
  app.add_option_function<std::string>(
         "--top",
         [&output](const std::string& text) {
           std::size_t count = 0;
           const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
           if (error != std::errc() || end != text.data() + text.size() || count == 0) {
             throw CLI::ValidationError("--top", "'" + text + "' is not a whole number >= 1");
           }
           output.top = count;
         },
         "Write only the K triples of largest |interaction information| (ties: the first in\n"
         "the walk), in walk order once the walk ends; memory for K triples only")
      ->type_name("K");
  app.add_option_function<std::string>(
         "--min-abs-interaction",
         [&output](const std::string& text) {
           double threshold = 0;
           const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), threshold);
           if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(threshold) ||
               threshold < 0) {
             throw CLI::ValidationError("--min-abs-interaction", "'" + text + "' is not a number >= 0");
           }
           output.min_abs_interaction = threshold;
         },
         "Write only the triples whose |interaction information| is at least X, as they come")
      ->type_name("X");
}

void add_report_argument(CLI::App& app, std::string& report) {
  app.add_option("--report", report,
                 "After a normal end, also write FILE.html: one self-contained page (no network, no other\n"
                 "file) with charts of the columns' diversity, Lorenz curves, the interaction information\n"
                 "of all triples and the pairs of columns (README, \"The report\")")
      ->type_name("FILE.html");
}

}  // namespace infodiv
