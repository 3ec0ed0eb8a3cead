#include "engine/run.h"

#include <string>
#include <utility>

#include "core/run_error.h"
#include "engine/output.h"
#include "engine/run_input.h"
#include "platform/platform.h"

namespace infodiv {

void run_analysis(const RunPaths& paths, const RunOptions& options, const RunPhases& phases) {
  const bool triple_phase = options.only != Phases::ColumnsOnly;
  const bool column_phase = options.only != Phases::TriplesOnly;
  if (triple_phase && file_exists(paths.results)) delete_file(paths.results);
  if (column_phase && file_exists(paths.results2)) delete_file(paths.results2);
  ResultFile results2;
  if (column_phase) results2 = open_column_file(paths.results2, options.output);

  PendingInput input = read_input(paths.input, options.input, options.control);
  const std::size_t columns = input.columns;
  // With fewer than three columns there is no triple and no results.txt.
  // Otherwise results.txt exists from before the matrix is loaded, so a
  // failing load leaves it empty.
  ResultFile results;
  if (columns >= 3 && triple_phase) results = open_triple_file(paths.results, options.output);
  const Table table = load_input(std::move(input));
  options.control.poll();
  if (results.is_open()) {
    TripleOutput triples(results, options.output, table.column_names, columns);
    const std::string file = display_name(paths.results.filename());
    if (auto notice = large_output_notice(columns, table.column_names, options.output, file)) {
      options.control.tell(*notice);
    }
    try {
      if (phases.triples) {
        phases.triples(table, triples.sink(), results, options);
      } else {
        analyze_triple_phase(table.matrix, options, triples.sink(), options.control);
      }
    } catch (const RunError&) {
      triples.finish();  // the strongest triples before the stop
      throw;
    }
    triples.finish();
    results.close();
  }
  if (!column_phase) return;
  const ColumnSink sink = column_output(results2, options.output, table.column_names, columns);
  if (phases.columns) {
    phases.columns(table, columns, sink, options);
  } else {
    analyze_column_phase(table.matrix, columns, options, sink, options.control);
  }
  results2.close();
}

}  // namespace infodiv
