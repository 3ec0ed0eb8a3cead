#include "engine/analysis.h"

#include <charconv>
#include <stdexcept>
#include <string>

#include "diversity/closed_form.h"
#include "triples/closed_form.h"

namespace infodiv {

void analyze_triple_phase(const DataMatrix& matrix, const AnalysisOptions& options, const TripleSink& sink,
                          const RunControl& control) {
  if (options.fast) {
    analyze_triples_fast(matrix, sink, control, options.threads);
  } else {
    analyze_triples(matrix, sink, control, options.threads);
  }
}

void analyze_column_phase(const DataMatrix& matrix, std::size_t columns, const AnalysisOptions& options,
                          const ColumnSink& sink, const RunControl& control) {
  // A given similarity is no Gram product, so the closed forms cannot take it.
  if (options.fast && !options.similarity) {
    analyze_columns_fast(matrix, columns, sink, control, options.threads, options.undefined);
  } else {
    analyze_columns(matrix, columns, sink, control, options.threads, options.undefined, options.similarity.get());
  }
}

void analyze_triple_phase_part(const DataMatrix& matrix, const AnalysisOptions& options, const WalkPart& part,
                               const TripleSink& sink, const RunControl& control) {
  if (options.fast) {
    analyze_triples_fast_part(matrix, part, sink, control, options.threads);
  } else {
    analyze_triples_part(matrix, part, sink, control, options.threads);
  }
}

void analyze_column_phase_range(const DataMatrix& matrix, std::size_t columns, std::size_t first, std::size_t end,
                                const AnalysisOptions& options, const ColumnSink& sink, const RunControl& control) {
  if (options.fast && !options.similarity) {
    analyze_column_range_fast(matrix, first, end, sink, control, options.threads, options.undefined);
  } else {
    analyze_column_range(matrix, columns, first, end, sink, control, options.threads, options.undefined,
                         options.similarity.get());
  }
}

void check_profile_orders(std::span<const double> orders) {
  for (std::size_t i = 0; i < orders.size(); ++i) {
    const double q = orders[i];
    if (!(q >= 0)) {
      char text[32];
      const auto shown = std::to_chars(text, text + sizeof text, q);
      throw std::invalid_argument("order " + std::to_string(i + 1) + " of the profile (" +
                                  std::string(text, shown.ptr) + ") is not a number >= 0 or inf");
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (orders[j] == q) {
        throw std::invalid_argument("order " + std::to_string(i + 1) + " of the profile is order " +
                                    std::to_string(j + 1) + " again");
      }
    }
  }
}

void analyze_profiles(const DataMatrix& matrix, std::size_t columns, const AnalysisOptions& options,
                      const ProfileSink& sink, const RunControl& control) {
  check_profile_orders(options.profile_orders);
  column_profiles(matrix, columns, options.profile_orders, sink, control, options.threads, options.undefined,
                  options.similarity.get());
}

void analyze(const Table& table, const AnalysisOptions& options, const AnalysisSinks& sinks,
             const RunControl& control) {
  const DataMatrix& matrix = table.matrix;
  if (!matrix.loaded()) throw std::invalid_argument("the table's matrix is not loaded");
  if (!table.column_names.empty() && table.column_names.size() != matrix.columns()) {
    throw std::invalid_argument("the table has " + std::to_string(table.column_names.size()) + " names for " +
                                std::to_string(matrix.columns()) + " columns");
  }
  if (options.only != Phases::ColumnsOnly) analyze_triple_phase(matrix, options, sinks.triples, control);
  if (options.only != Phases::TriplesOnly) {
    analyze_column_phase(matrix, matrix.columns(), options, sinks.columns, control);
  }
}

}  // namespace infodiv
