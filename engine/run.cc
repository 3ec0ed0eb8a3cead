#include "engine/run.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <string>
#include <utility>

#include "core/run_error.h"
#include "diversity/row_similarity.h"
#include "engine/bootstrap_files.h"
#include "engine/output.h"
#include "engine/report_assets.h"
#include "engine/report_data.h"
#include "engine/report_page.h"
#include "engine/run_input.h"
#include "engine/similarity_file.h"
#include "platform/platform.h"

namespace infodiv {
namespace {

// The report file of a run: created at the start, so that a path that cannot
// be written stops the run before its work, and deleted again unless the run
// ends normally, so that a stopped run leaves no report (nor an old one).
class PendingReport {
 public:
  explicit PendingReport(const std::filesystem::path& path) : path_(path) {
    if (file_exists(path)) delete_file(path);
    file_ = ResultFile(path);
  }
  PendingReport(const PendingReport&) = delete;
  PendingReport& operator=(const PendingReport&) = delete;
  ~PendingReport() {
    if (written_) return;
    try {
      file_ = ResultFile();
      delete_file(path_);
    } catch (...) {
      // The run is already reporting the error that stopped it.
    }
  }

  void write(std::string_view page) {
    file_.append(page);
    file_.close();
    written_ = true;
  }

 private:
  std::filesystem::path path_;
  ResultFile file_;
  bool written_ = false;
};

// The same file, by its absolute form with every link resolved that exists.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error_a, error_b;
  const auto canonical_a = std::filesystem::weakly_canonical(a, error_a);
  const auto canonical_b = std::filesystem::weakly_canonical(b, error_b);
  return !error_a && !error_b && canonical_a == canonical_b;
}

// A report that would replace the input or a result file would lose it.
void check_report_path(const RunPaths& paths) {
  for (const auto* other : {&paths.input, &paths.results, &paths.results2}) {
    if (!other->empty() && same_file(paths.report, *other)) {
      throw std::invalid_argument("The report would replace " + display_name(*other) + "; name another file");
    }
  }
}

}  // namespace

void run_analysis(const RunPaths& paths, const RunOptions& options, const RunPhases& phases) {
  const auto started = std::chrono::steady_clock::now();
  if (!paths.report.empty()) {
    if (!report_assets::embedded()) throw std::invalid_argument("This build has no HTML report (no --report)");
    // Shared phases hand the sinks lines that other processes formatted, so
    // the report's aggregates would not see the values.
    if (phases.triples || phases.columns) throw std::invalid_argument("A run shared among processes writes no report");
    check_report_path(paths);
  }
  // Shared phases hand the intervals their estimates through the sinks; the
  // replicates are shared too, or not at all.
  if (options.bootstrap.replicates > 0 && (phases.triples || phases.columns) && !phases.bootstrap) {
    throw std::invalid_argument("A run shared among processes takes no --bootstrap");
  }
  const bool triple_phase = options.only != Phases::ColumnsOnly;
  const bool column_phase = options.only != Phases::TriplesOnly;
  if (triple_phase && file_exists(paths.results)) delete_file(paths.results);
  if (column_phase && file_exists(paths.results2)) delete_file(paths.results2);
  const bool profiles = !options.profile_orders.empty();
  if (profiles) {
    check_profile_orders(options.profile_orders);
    if (paths.profiles.empty()) throw std::invalid_argument("Profile orders without a profile file");
    if (file_exists(paths.profiles)) delete_file(paths.profiles);
  }
  ResultFile results2;
  if (column_phase) results2 = open_column_file(paths.results2, options.output);
  ResultFile profile_file;
  if (profiles) profile_file = open_profile_file(paths.profiles, options.output);
  std::optional<PendingReport> report_file;
  if (!paths.report.empty()) report_file.emplace(paths.report);
  const bool bootstrap = options.bootstrap.replicates > 0;
  OpenBootstrapFiles bootstrap_files;
  BootstrapEstimates estimates;
  if (bootstrap) bootstrap_files = open_bootstrap_files(paths.bootstrap, column_phase, triple_phase, options.output);

  PendingInput input = read_input(paths.input, options.input, options.control);
  const std::size_t columns = input.columns;
  const std::string source = input.source;
  // With fewer than three columns there is no triple and no results.txt.
  // Otherwise results.txt exists from before the matrix is loaded, so a
  // failing load leaves it empty.
  ResultFile results;
  if (columns >= 3 && triple_phase) results = open_triple_file(paths.results, options.output);
  const Table table = load_input(std::move(input));
  options.control.poll();
  // Before the phases, so that a cell that cannot be drawn stops the run
  // before its work.
  if (bootstrap && options.bootstrap.resample == Resample::Counts && table.matrix.loaded()) {
    check_counts(table.matrix, columns, table.row_names, table.column_names);
  }
  RunOptions analysis = options;
  if (!paths.similarity.empty() && table.matrix.loaded()) {
    analysis.similarity = std::make_shared<const SimilarityMatrix>(
        read_similarity_file(paths.similarity, table.row_names, table.matrix.rows(), options.input.max_bytes));
  }
  // Before the phases, so that a similarity too large for memory, or one
  // that cannot be computed, stops the run before its work.
  if (!paths.write_similarity.empty()) {
    write_similarity_file(paths.write_similarity,
                          analysis.similarity ? *analysis.similarity : cosine_similarities(table.matrix, columns,
                                                                                          options.control),
                          table.row_names, options.control);
  }
  std::optional<ReportAggregates> report;
  // The pair summaries only when there are triples to fill them.
  if (report_file) report.emplace(results.is_open() ? columns : 0);
  if (results.is_open()) {
    TripleOutput triples(results, options.output, table.column_names, columns,
                         bootstrap ? std::function([&estimates](TripleSink next) {
                           return noting_triples(estimates, std::move(next));
                         })
                                   : std::function<TripleSink(TripleSink)>());
    const std::string file = display_name(paths.results.filename());
    if (auto notice = large_output_notice(columns, table.column_names, options.output, file)) {
      options.control.tell(*notice);
    }
    const TripleSink sink = report ? reporting_triples(*report, triples.sink()) : triples.sink();
    try {
      if (phases.triples) {
        phases.triples(table, sink, results, options);
      } else {
        analyze_triple_phase(table.matrix, options, sink, options.control);
      }
    } catch (const RunError&) {
      triples.finish();  // the strongest triples before the stop
      throw;
    }
    triples.finish();
    results.close();
  }
  if (column_phase) {
    ColumnSink sink = column_output(results2, options.output, table.column_names, columns);
    if (report) sink = reporting_columns(*report, table.matrix, std::move(sink));
    if (bootstrap) sink = noting_columns(estimates, std::move(sink));
    telling_undefined_stop(table.matrix, columns, table.column_names, options.control, [&] {
      if (phases.columns) {
        phases.columns(table, columns, sink, analysis);
      } else {
        analyze_column_phase(table.matrix, columns, analysis, sink, options.control);
      }
    });
    results2.close();
  }
  if (profiles) {
    // On this process in every run: O(rows * columns) per column, far below
    // a column phase, and one order of rows for any number of processes.
    ProfileSink sink = profile_output(profile_file, options.output, table.column_names, columns);
    if (report) sink = reporting_profiles(*report, options.profile_orders, std::move(sink));
    analyze_profiles(table.matrix, columns, analysis, sink, options.control);
    profile_file.close();
  }
  if (bootstrap && table.matrix.loaded()) {
    BootstrapRun run{table, columns, analysis.similarity.get(), options.bootstrap, options.threads, {}};
    if (phases.bootstrap) {
      run.replicates = [&](BootstrapNeeds needs, const ReplicateDone& done) {
        return phases.bootstrap(table, columns, analysis, needs, done);
      };
    }
    write_bootstrap(bootstrap_files, paths.bootstrap, run, options.output, estimates, options.control,
                    report ? reporting_intervals(*report, options.bootstrap) : IntervalValueSinks());
  }
  if (!report) return;
  const ReportRun run{source,
                      table.matrix.rows(),
                      columns,
                      table.column_names,
                      static_cast<const AnalysisOptions&>(options),
                      options.output,
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                      paths.similarity.empty() ? std::string() : display_name(paths.similarity)};
  report_file->write(report_page(*report, run));
}

}  // namespace infodiv
