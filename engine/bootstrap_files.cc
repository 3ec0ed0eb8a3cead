/*
 * Computes a bootstrap's interval and replicate tables and writes them to files or text. The
 * phases' sinks, wrapped by noting_columns and noting_triples, record the estimates first. Then
 * bootstrap_tables gets a replicate store, streams each replicate's measures as it finishes, and
 * computes one percentile interval per column and measure. After that it computes one per noted
 * triple, in parallel units emitted in order. write_bootstrap points those sinks at the files that
 * open_bootstrap_files created, while bootstrap_in_memory runs the phases itself and collects TSV
 * texts.
 */
#include "engine/bootstrap_files.h"

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/ordered_work.h"
#include "core/run_error.h"
#include "engine/output_fields.h"
#include "engine/record_writer.h"
#include "engine/tidy_sink.h"
#include "engine/top_triples.h"

namespace infodiv {
namespace {

// Measures per column; column * kMeasures + f indexes both estimates.columns and the store's
// measure fields.
constexpr std::size_t kMeasures = kColumnFields.size();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// Triples whose intervals one unit of the ordered work computes.
constexpr std::size_t kTriplesPerUnit = 64;

// Only CSV output gives CSV interval tables; every other format gives TSV.
TidyFormat interval_format(const OutputOptions& output) {
  return output.format == OutputFormat::Csv ? TidyFormat::Csv : TidyFormat::Tsv;
}

// For example, the stem columns_ci under Csv gives columns_ci.csv followed by the compression's
// suffix.
std::string interval_file_name(const OutputOptions& output, std::string_view stem) {
  return std::string(stem) + (interval_format(output) == TidyFormat::Csv ? ".csv" : ".tsv") +
         std::string(compression_suffix(output.compression));
}

// Joins the fields with the format's separator, unquoted, and ends with LF; for example, Tsv with
// {a, b} gives "a\tb\n".
std::string header(TidyFormat format, std::initializer_list<std::string_view> fields) {
  std::string line;
  for (std::string_view field : fields) {
    if (!line.empty()) line.push_back(format == TidyFormat::Csv ? ',' : '\t');
    line.append(field);
  }
  return line + "\n";
}

// Puts the separator before the value, so a line begun with its key needs no leading separator; a
// NaN is written as kUndefinedValue.
void append_value(std::string& line, char separator, double value) {
  line.push_back(separator);
  if (std::isnan(value)) {
    line.append(kUndefinedValue);
  } else {
    append_double(line, value);
  }
}

void append_interval(std::string& line, char separator, const Interval& interval) {
  append_value(line, separator, interval.lower);
  append_value(line, separator, interval.upper);
}

// Removes any file already at the path, then writes the header, so the header comes before any
// line.
ResultFile fresh_file(const std::filesystem::path& path, Compression compression, const std::string& header_line) {
  if (file_exists(path)) delete_file(path);
  ResultFile file(path, compression);
  file.append(header_line);
  return file;
}

}  // namespace

// The vector grows to cover each column as it first arrives, so columns may come in any order.
// Columns not yet seen read 0 from the resize, not NaN. Integer fields are stored as doubles.
ColumnSink noting_columns(BootstrapEstimates& estimates, ColumnSink next) {
  return [&estimates, next = std::move(next)](const ColumnValues& values, std::size_t column) {
    if (estimates.columns.size() < (column + 1) * kMeasures) estimates.columns.resize((column + 1) * kMeasures);
    for (std::size_t f = 0; f < kMeasures; ++f) {
      const OutputField<ColumnValues>& field = kColumnFields[f];
      estimates.columns[column * kMeasures + f] =
          field.kind == FieldKind::Integer ? static_cast<double>(field.integer(values)) : field.number(values);
    }
    next(values, column);
  };
}

// Keeps next.prepare and appends each record in the order accept receives it, which is the triple
// file's order; `estimates` is captured by reference.
TripleSink noting_triples(BootstrapEstimates& estimates, TripleSink next) {
  TripleSink sink;
  sink.prepare = next.prepare;
  sink.accept = [&estimates, accept = std::move(next.accept)](std::span<const TripleValues> records,
                                                             std::string_view prepared) {
    for (const TripleValues& v : records) estimates.triples.push_back({v.i, v.j, v.k, v.interaction});
    accept(records, prepared);
  };
  return sink;
}

std::string columns_ci_file_name(const OutputOptions& options) { return interval_file_name(options, "columns_ci"); }
std::string triples_ci_file_name(const OutputOptions& options) { return interval_file_name(options, "triples_ci"); }

std::string columns_ci_header(TidyFormat format) {
  return header(format, {kColumnKeyField, "measure", "estimate", "lower", "upper", "defined"});
}

std::string triples_ci_header(TidyFormat format) {
  return header(format, {kTripleKeyFields[0], kTripleKeyFields[1], kTripleKeyFields[2], "interaction_information",
                         "lower", "upper", "negative_share"});
}

std::string replicates_header(TidyFormat format) {
  return header(format, {"replicate", kColumnKeyField, "measure", "value"});
}

// The interval files take their format and compression from the output options, while the
// replicates file takes both from its own name.
OpenBootstrapFiles open_bootstrap_files(const BootstrapPaths& paths, bool column_phase, bool triple_phase,
                                        const OutputOptions& output) {
  const TidyFormat format = interval_format(output);
  OpenBootstrapFiles files;
  if (column_phase) files.columns_ci = fresh_file(paths.columns_ci, output.compression, columns_ci_header(format));
  if (triple_phase) files.triples_ci = fresh_file(paths.triples_ci, output.compression, triples_ci_header(format));
  if (!paths.replicates.empty()) {
    const TableFileKind kind = table_file_kind(paths.replicates);
    files.replicates = fresh_file(paths.replicates, kind.compression, replicates_header(kind.format));
  }
  return files;
}

void bootstrap_tables(const BootstrapRun& run, const BootstrapEstimates& estimates, const BootstrapTableSinks& sinks,
                      const RunControl& control, std::size_t& done_replicates) {
  const Table& table = run.table;
  const std::size_t columns = run.columns;
  const std::size_t replicates = run.options.replicates;
  const TidyKeys interval_keys(sinks.intervals, table.column_names, columns);
  std::optional<TidyKeys> replicate_keys;
  if (sinks.replicate_lines) replicate_keys.emplace(sinks.replicates, table.column_names, columns);
  // Replicate lines print column measures, so they need the columns even when no column interval
  // is asked for.
  const bool columns_wanted = sinks.columns_ci || sinks.values.column || sinks.replicate_lines;
  // Without noted triples there is nothing to take the triples' moments for, so the store holds
  // none.
  const bool triples_wanted = (sinks.triples_ci || sinks.values.triple) && !estimates.triples.empty();
  // Reset first, so a failure before any replicate leaves 0.
  done_replicates = 0;
  const BootstrapNeeds needs{columns_wanted, triples_wanted};
  // Per replicate, one line per column and measure (column order, then measure order), passed to
  // the sink in a single call.
  const ReplicateDone done = [&](std::size_t b, const ReplicateStore& values) {
    if (replicate_keys) {
      const char separator = replicate_keys->separator();
      std::string lines;
      for (std::size_t c = 0; c < columns; ++c) {
        for (std::size_t f = 0; f < kMeasures; ++f) {
          lines.append(std::to_string(b));
          lines.push_back(separator);
          lines.append(replicate_keys->key(c));
          lines.push_back(separator);
          lines.append(kColumnFields[f].name);
          append_value(lines, separator, values.measure(c, f, b));
          lines.push_back('\n');
        }
      }
      sinks.replicate_lines(lines);
    }
    // Set after the sink returns, so a throwing sink leaves the count at the replicates that were
    // fully written.
    done_replicates = b + 1;
  };
  // A set run.replicates computes the store elsewhere with the same bits; an empty one computes it
  // on this process.
  const ReplicateStore store =
      run.replicates ? run.replicates(needs, done)
                     : bootstrap_replicates(table.matrix, columns, run.given, run.options, needs, run.threads, control,
                                            done);
  // A store of another shape would make every index below wrong.
  if (store.replicates != replicates || store.columns != columns) {
    throw std::logic_error("a replicate store of another bootstrap");
  }

  const char separator = interval_keys.separator();
  if (sinks.columns_ci || sinks.values.column) {
    // Reused for each column and measure; percentile_interval sorts it and moves the NaNs to its
    // end, so it is refilled each time.
    std::vector<double> values(replicates);
    std::vector<ColumnInterval> noted(kMeasures);
    for (std::size_t c = 0; c < columns; ++c) {
      control.poll();
      std::string lines;
      for (std::size_t f = 0; f < kMeasures; ++f) {
        for (std::size_t b = 0; b < replicates; ++b) values[b] = store.measure(c, f, b);
        const std::size_t at = c * kMeasures + f;
        // The estimate is NaN where the noted columns do not reach this index.
        const ColumnInterval& line = noted[f] = {c, f, at < estimates.columns.size() ? estimates.columns[at] : kNan,
                                                 percentile_interval(values, run.options.level)};
        // Value sinks still get the interval when no line sink is set.
        if (!sinks.columns_ci) continue;
        lines.append(interval_keys.key(c));
        lines.push_back(separator);
        lines.append(kColumnFields[f].name);
        append_value(lines, separator, line.estimate);
        append_interval(lines, separator, line.interval);
        lines.push_back(separator);
        lines.append(std::to_string(line.interval.defined));
        lines.push_back('\n');
      }
      // Each column's lines go out in one call, after all its measures.
      if (sinks.columns_ci) sinks.columns_ci(lines);
      if (sinks.values.column) {
        for (const ColumnInterval& line : noted) sinks.values.column(line);
      }
    }
  }

  if (sinks.triples_ci || sinks.values.triple) {
    const std::vector<TripleEstimate>& triples = estimates.triples;
    // Rounded up; for example, 130 triples give 3 units of 64, 64 and 2.
    const std::size_t units = (triples.size() + kTriplesPerUnit - 1) / kTriplesPerUnit;
    const unsigned workers = worker_count(run.threads);
    // Each slot owns a set of line, interval and value buffers. A unit writes only into its own
    // slot, and the second callback passes that slot on.
    const std::size_t window = 2 * static_cast<std::size_t>(workers) + 2;
    std::vector<std::string> slots(window);
    std::vector<std::vector<TripleInterval>> noted(window);
    std::vector<std::vector<double>> values(window);
    run_in_order(
        units, workers, window,
        [&](std::size_t u, std::size_t slot) {
          std::string& lines = slots[slot];
          std::vector<double>& v = values[slot];
          lines.clear();
          noted[slot].clear();
          v.resize(replicates);
          // The last unit may be shorter than kTriplesPerUnit.
          const std::size_t end = std::min(triples.size(), (u + 1) * kTriplesPerUnit);
          for (std::size_t t = u * kTriplesPerUnit; t < end; ++t) {
            const TripleEstimate& triple = triples[t];
            for (std::size_t b = 0; b < replicates; ++b) {
              v[b] = replicate_interaction(store, triple.i, triple.j, triple.k, b);
            }
            // NaN replicates compare false with 0, so only defined negative ones count; for
            // example, 30 negatives among 200 defined give 0.15.
            std::size_t negative = 0;
            for (double x : v) negative += x < 0 ? 1 : 0;
            const Interval interval = percentile_interval(v, run.options.level);
            const TripleInterval& line = noted[slot].emplace_back(TripleInterval{
                triple, interval,
                interval.defined == 0 ? kNan
                                      : static_cast<double>(negative) / static_cast<double>(interval.defined)});
            // The interval is noted for the value sink even when no triples_ci line is wanted.
            if (!sinks.triples_ci) continue;
            lines.append(interval_keys.key(triple.i));
            for (std::size_t key : {triple.j, triple.k}) {
              lines.push_back(separator);
              lines.append(interval_keys.key(key));
            }
            append_value(lines, separator, triple.interaction);
            append_interval(lines, separator, line.interval);
            append_value(lines, separator, line.negative_share);
            lines.push_back('\n');
          }
        },
        [&](std::size_t, std::size_t slot) {
          if (sinks.triples_ci) sinks.triples_ci(slots[slot]);
          if (sinks.values.triple) {
            for (const TripleInterval& line : noted[slot]) sinks.values.triple(line);
          }
        },
        control);
  }
}

// Runs the phases for the estimates, then bootstrap_tables into in-memory TSV texts.
BootstrapTexts bootstrap_in_memory(const DataMatrix& matrix, const AnalysisOptions& options,
                                   const BootstrapOptions& bootstrap, std::size_t top,
                                   std::optional<double> min_abs_interaction,
                                   const std::vector<std::string>& column_names, const RunControl& control) {
  const std::size_t n = matrix.columns();
  BootstrapEstimates estimates;
  // With fewer than three columns no triple is noted, so triples_ci keeps only its header.
  if (n >= 3) {
    const TripleSink discard{nullptr, [](std::span<const TripleValues>, std::string_view) {}};
    // The selection passes its kept triples on to the noting sink, so finish() must run before the
    // estimates are complete.
    TripleSelection selection(top, min_abs_interaction, noting_triples(estimates, discard));
    analyze_triple_phase(matrix, options, selection.sink(), control);
    selection.finish();
  }
  telling_undefined_stop(matrix, n, column_names, control, [&] {
    analyze_column_phase(matrix, n, options, noting_columns(estimates, [](const ColumnValues&, std::size_t) {}),
                         control);
  });
  // Each text starts with its TSV header; the sinks below append lines after it.
  BootstrapTexts texts{columns_ci_header(TidyFormat::Tsv), triples_ci_header(TidyFormat::Tsv),
                       replicates_header(TidyFormat::Tsv)};
  BootstrapTableSinks sinks;
  sinks.columns_ci = [&texts](std::string_view lines) { texts.columns_ci.append(lines); };
  sinks.triples_ci = [&texts](std::string_view lines) { texts.triples_ci.append(lines); };
  sinks.replicate_lines = [&texts](std::string_view lines) { texts.replicates.append(lines); };
  // A table without names, so the columns are keyed by position.
  const Table table{matrix, {}, {}};
  std::size_t done = 0;
  // The empty last member computes the replicates on this process.
  bootstrap_tables({table, n, options.similarity.get(), bootstrap, options.threads, {}}, estimates, sinks, control,
                   done);
  return texts;
}

void write_bootstrap(OpenBootstrapFiles& files, const BootstrapPaths& paths, const BootstrapRun& run,
                     const OutputOptions& output, const BootstrapEstimates& estimates, const RunControl& control,
                     const IntervalValueSinks& values) {
  const std::size_t replicates = run.options.replicates;
  BootstrapTableSinks sinks;
  sinks.intervals = interval_format(output);
  // A file that is not open gets no sink, so bootstrap_tables neither computes nor writes its
  // table.
  if (files.replicates.is_open()) {
    sinks.replicates = table_file_kind(paths.replicates).format;
    sinks.replicate_lines = [&files](std::string_view lines) { files.replicates.append(lines); };
  }
  if (files.columns_ci.is_open()) {
    sinks.columns_ci = [&files](std::string_view lines) { files.columns_ci.append(lines); };
    sinks.values.column = values.column;
  }
  if (files.triples_ci.is_open()) {
    sinks.triples_ci = [&files](std::string_view lines) { files.triples_ci.append(lines); };
    sinks.values.triple = values.triple;
  }
  std::size_t done_replicates = 0;
  // Only RunError gets the notice; any other exception passes through without one.
  try {
    bootstrap_tables(run, estimates, sinks, control, done_replicates);
    // Closed in the order in which their lines end.
    if (files.replicates.is_open()) files.replicates.close();
    if (files.columns_ci.is_open()) files.columns_ci.close();
    if (files.triples_ci.is_open()) files.triples_ci.close();
  } catch (const RunError&) {
    // For example, a stop after 37 of 200 replicates reports that the replicates file holds
    // replicates 0 to 36.
    std::string notice = "The bootstrap stopped after " + std::to_string(done_replicates) + " of " +
                         std::to_string(replicates) + " replicates: ";
    std::vector<std::string> kept;
    for (const auto* path : {&paths.columns_ci, &paths.triples_ci}) {
      // Names only the interval files that exist on disk at the stop.
      if (!path->empty() && file_exists(*path)) kept.push_back(display_name(path->filename()));
    }
    std::string files_text;
    for (std::size_t f = 0; f < kept.size(); ++f) files_text += (f > 0 ? ", " : "") + kept[f];
    if (!files_text.empty()) notice += files_text + " hold the intervals written before the stop";
    if (!paths.replicates.empty()) {
      notice += std::string(files_text.empty() ? "" : "; ") + display_name(paths.replicates) +
                (done_replicates == 0 ? std::string(" holds no replicate")
                                      : " holds replicates 0 to " + std::to_string(done_replicates - 1));
    }
    control.tell(notice);
    // Rethrown after the notice, so the caller still sees the stop.
    throw;
  }
}

}  // namespace infodiv
