// What the triple tests share: matrices from lists of columns, a walk run
// through the sink as a result file would use it, the entropies as a list.
#pragma once

#include <array>
#include <charconv>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_error.h"
#include "core/data_matrix.h"
#include "triples/triple_walk.h"

namespace infodiv {

enum class WalkMode { Exact, Fast };

inline const char* mode_name(WalkMode mode) { return mode == WalkMode::Exact ? "exact" : "fast"; }

struct WalkOutcome {
  std::vector<TripleValues> records;  // as accepted, in order
  std::string text;                   // what `prepare` made of them, as accepted
  std::string error;                  // empty after a normal end
};

// "i,j,k,interaction\n", the interaction in shortest round-trip digits.
inline void append_test_line(std::string& out, const TripleValues& v) {
  char buffer[64];
  for (double field : {static_cast<double>(v.i), static_cast<double>(v.j), static_cast<double>(v.k), v.interaction}) {
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, field).ptr);
    out.push_back(',');
  }
  out.back() = '\n';
}

inline WalkOutcome run_walk(const DataMatrix& m, WalkMode mode, unsigned threads = 1) {
  WalkOutcome o;
  TripleSink sink;
  sink.prepare = [](std::span<const TripleValues> records, std::string& prepared) {
    for (const TripleValues& v : records) append_test_line(prepared, v);
  };
  sink.accept = [&](std::span<const TripleValues> records, std::string_view prepared) {
    o.records.insert(o.records.end(), records.begin(), records.end());
    o.text += prepared;
  };
  try {
    if (mode == WalkMode::Fast) {
      analyze_triples_fast(m, sink, RunControl{}, threads);
    } else {
      analyze_triples(m, sink, RunControl{}, threads);
    }
  } catch (const RunError& e) {
    o.error = e.what();
  }
  return o;
}

inline DataMatrix from_columns(const std::vector<std::vector<double>>& columns) {
  std::vector<double> cells;
  for (const auto& c : columns) cells.insert(cells.end(), c.begin(), c.end());
  return DataMatrix(columns.size(), columns.empty() ? 0 : columns[0].size(), std::move(cells));
}

// H_i, H_j, H_k, H_ij, H_ik, H_jk, H_ijk: record order.
inline std::array<double, 7> entropy_list(const TripleEntropies& e) {
  return {e.i, e.j, e.k, e.ij, e.ik, e.jk, e.ijk};
}

}  // namespace infodiv
