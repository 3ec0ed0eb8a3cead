// The engine behind the R package. The R layer (R/infodiv.R) checks the
// arguments and the names and builds the data.frames; this file turns the
// input into the engine's matrix (an R double matrix is read in place), runs
// the engine on a thread of its own while R's thread polls for an interrupt,
// and fills R vectors allocated before the run. Nothing here lets a C++
// exception or an R error cross the other's frames: every engine call runs
// inside `guarded`, and a stop comes back to R as data (kind, where), which
// the R layer signals as a condition.
#include <Rcpp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/data_matrix.h"
#include "core/run_control.h"
#include "core/run_error.h"
#include "engine/analysis.h"
#include "engine/bootstrap.h"
#include "engine/bootstrap_files.h"
#include "engine/output.h"
#include "engine/output_fields.h"
#include "engine/run.h"
#include "engine/run_input.h"
#include "engine/similarity_file.h"
#include "engine/test_hold.h"
#include "engine/top_triples.h"
#include "input/decode.h"
#include "input/field_reader.h"
#include "input/similarity_reader.h"
#include "input/table_reader.h"
#include "triples/triple_values.h"

namespace infodiv::r {
namespace {

// A stop of the engine or of the input's checks, for the R layer to signal.
struct Stop {
  std::string kind;
  std::string where;
};

// Thrown by the run's thread when the user interrupted: R's own interrupt
// is raised on R's thread once the engine's threads have ended.
struct UserInterrupt {};

// What a call gives back to R: its value, the engine's notices, and the
// stop that ended it, if any (then the value is NULL).
Rcpp::List outcome(SEXP value, const std::vector<std::string>& notices, const std::optional<Stop>& stop) {
  Rcpp::CharacterVector notice_texts(notices.size());
  for (std::size_t n = 0; n < notices.size(); ++n) notice_texts[static_cast<R_xlen_t>(n)] = Rcpp::String(notices[n], CE_UTF8);
  if (stop) {
    return Rcpp::List::create(Rcpp::Named("value") = R_NilValue, Rcpp::Named("notices") = notice_texts,
                              Rcpp::Named("kind") = Rcpp::String(stop->kind, CE_UTF8),
                              Rcpp::Named("where") = Rcpp::String(stop->where, CE_UTF8));
  }
  return Rcpp::List::create(Rcpp::Named("value") = value, Rcpp::Named("notices") = notice_texts,
                            Rcpp::Named("kind") = R_NilValue, Rcpp::Named("where") = R_NilValue);
}

// Runs `work` on a thread of its own while R's thread waits, waking every
// 50 ms to ask R whether the user pressed Ctrl-C (Rcpp::checkUserInterrupt,
// which runs R's check in a top-level context, so that no R jump passes
// these frames). An interrupt sets the flag that the engine polls between
// units of work; once the work has ended, R's interrupt is raised. The
// work's notices are collected on its thread and handed to R afterwards:
// no R function is called from any thread but R's. RunError and running
// out of memory come back as a Stop; any other exception is rethrown on R's
// thread, where Rcpp turns it into an R error.
std::optional<Stop> run_interruptibly(const std::function<void(const RunControl&)>& work,
                                      std::vector<std::string>& notices) {
  std::atomic<bool> interrupted{false};
  std::mutex mutex;
  std::condition_variable finished_changed;
  bool finished = false;
  std::exception_ptr failure;
  std::optional<Stop> stop;
  std::thread worker([&] {
    try {
      RunControl control;
      control.interrupted = &interrupted;
      control.notice = [&notices](std::string_view notice) { notices.emplace_back(notice); };
      install_test_hold(control);
      work(control);
    } catch (const RunError& e) {
      stop = Stop{std::string(error_name(e.kind())), e.where()};
    } catch (const std::bad_alloc&) {
      stop = Stop{std::string(error_name(ErrorKind::OutOfMemory)), "the R session"};
    } catch (...) {
      failure = std::current_exception();
    }
    const std::lock_guard lock(mutex);
    finished = true;
    finished_changed.notify_one();
  });
  bool user_interrupt = false;
  {
    std::unique_lock lock(mutex);
    while (!finished_changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return finished; })) {
      if (user_interrupt) continue;
      lock.unlock();
      try {
        Rcpp::checkUserInterrupt();
      } catch (const Rcpp::internal::InterruptedException&) {
        user_interrupt = true;
        interrupted.store(true, std::memory_order_relaxed);
      }
      lock.lock();
    }
  }
  worker.join();
  if (user_interrupt) throw Rcpp::internal::InterruptedException();
  if (failure) std::rethrow_exception(failure);
  return stop;
}

// The input as the engine reads it, columns of cells: a view of an R double
// matrix, or cells of its own.
struct Input {
  std::vector<double> cells;
  DataMatrix matrix;
};

// `x`'s cells, x_rows x x_columns, as the engine's matrix: x's columns are
// the engine's columns when `by_column` (margin = 2), else x's rows are.
// `cell(r, c)` gives x's cell.
template <typename Cell>
Input filled(std::size_t x_rows, std::size_t x_columns, bool by_column, Cell cell) {
  Input input;
  input.cells.resize(x_rows * x_columns);
  for (std::size_t c = 0; c < x_columns; ++c) {
    for (std::size_t r = 0; r < x_rows; ++r) {
      input.cells[by_column ? c * x_rows + r : r * x_columns + c] = cell(r, c);
    }
  }
  const std::size_t columns = by_column ? x_columns : x_rows;
  input.matrix = DataMatrix::viewing(columns, input.cells.size() / std::max<std::size_t>(columns, 1),
                                     input.cells.data());
  return input;
}

double from_integer(int value) { return value == NA_INTEGER ? NA_REAL : static_cast<double>(value); }

// The engine's matrix of `x`: a numeric, integer or logical matrix, a list of
// such columns (a data.frame, checked by the R layer), or a dgCMatrix's slots
// (list(i, p, x, Dim)), as `kind` ("matrix", "columns", "sparse") says.
Input input_of(SEXP x, const std::string& kind, bool by_column) {
  if (kind == "matrix") {
    const Rcpp::IntegerVector dim = Rf_getAttrib(x, R_DimSymbol);
    const auto rows = static_cast<std::size_t>(dim[0]), columns = static_cast<std::size_t>(dim[1]);
    if (TYPEOF(x) == REALSXP) {
      const double* cells = REAL(x);
      if (by_column) return Input{{}, DataMatrix::viewing(columns, rows, cells)};
      return filled(rows, columns, false, [&](std::size_t r, std::size_t c) { return cells[c * rows + r]; });
    }
    const int* cells = TYPEOF(x) == LGLSXP ? LOGICAL(x) : INTEGER(x);
    return filled(rows, columns, by_column,
                  [&](std::size_t r, std::size_t c) { return from_integer(cells[c * rows + r]); });
  }
  if (kind == "columns") {
    const Rcpp::List list(x);
    const auto columns = static_cast<std::size_t>(list.size());
    const std::size_t rows = columns == 0 ? 0 : static_cast<std::size_t>(Rf_xlength(list[0]));
    std::vector<std::pair<const double*, const int*>> cells;
    for (R_xlen_t c = 0; c < list.size(); ++c) {
      const SEXP column = list[c];
      if (TYPEOF(column) == REALSXP) {
        cells.emplace_back(REAL(column), nullptr);
      } else {
        cells.emplace_back(nullptr, TYPEOF(column) == LGLSXP ? LOGICAL(column) : INTEGER(column));
      }
    }
    return filled(rows, columns, by_column, [&](std::size_t r, std::size_t c) {
      return cells[c].first != nullptr ? cells[c].first[r] : from_integer(cells[c].second[r]);
    });
  }
  // A dgCMatrix: zeros, then each column's stored cells in place; the dense
  // cells are the one copy.
  const Rcpp::List slots(x);
  const Rcpp::IntegerVector i = slots["i"], p = slots["p"], dim = slots["Dim"];
  const Rcpp::NumericVector values = slots["x"];
  const auto rows = static_cast<std::size_t>(dim[0]), columns = static_cast<std::size_t>(dim[1]);
  Input input;
  input.cells.assign(rows * columns, 0.0);
  for (std::size_t c = 0; c < columns; ++c) {
    for (int at = p[static_cast<R_xlen_t>(c)]; at < p[static_cast<R_xlen_t>(c) + 1]; ++at) {
      const auto r = static_cast<std::size_t>(i[at]);
      input.cells[by_column ? c * rows + r : r * columns + c] = values[at];
    }
  }
  const std::size_t engine_columns = by_column ? columns : rows;
  input.matrix = DataMatrix::viewing(engine_columns, by_column ? rows : columns, input.cells.data());
  return input;
}

// The first cell of `x`, in x's row order (x's row, then x's column; both
// from 1), for which `bad` holds, with its value; nothing when there is none.
template <typename Bad>
std::optional<std::tuple<std::size_t, std::size_t, double>> first_cell(const DataMatrix& m, bool by_column, Bad bad) {
  std::optional<std::pair<std::size_t, std::size_t>> first;
  double value = 0;
  for (std::size_t c = 0; c < m.columns(); ++c) {
    const double* cells = m.column(c);
    for (std::size_t r = 0; r < m.rows(); ++r) {
      if (!bad(cells[r])) continue;
      const std::pair<std::size_t, std::size_t> at = by_column ? std::pair{r, c} : std::pair{c, r};
      if (!first || at < *first) {
        first = at;
        value = cells[r];
      }
      break;  // a later cell of this engine column comes later in its own order
    }
  }
  if (!first) return std::nullopt;
  return std::tuple{first->first + 1, first->second + 1, value};
}

std::vector<std::string> utf8_strings(SEXP names) {
  std::vector<std::string> out;
  if (Rf_isNull(names)) return out;
  const Rcpp::CharacterVector texts(names);
  for (R_xlen_t n = 0; n < texts.size(); ++n) out.emplace_back(Rf_translateCharUTF8(texts[n]));
  return out;
}

// The rows' similarity from `similarity`: NULL (the cosine), a path (read as
// --similarity reads it), or the transpose of a square double matrix S, so
// that each row of S is one column of cells, with S's row and column names in
// `similarity_names` (checked as a file is, matched to `row_names` by name).
std::shared_ptr<const SimilarityMatrix> similarity_of(SEXP similarity, SEXP similarity_names,
                                                      const std::vector<std::string>& row_names,
                                                      std::size_t rows) {
  if (Rf_isNull(similarity)) return nullptr;
  if (TYPEOF(similarity) == STRSXP) {
    const std::filesystem::path path(std::u8string_view(
        reinterpret_cast<const char8_t*>(Rf_translateCharUTF8(STRING_ELT(similarity, 0)))));
    return std::make_shared<const SimilarityMatrix>(
        read_similarity_file(path, row_names, rows, kDefaultMaxInputBytes));
  }
  const Rcpp::IntegerVector dim = Rf_getAttrib(similarity, R_DimSymbol);  // of S's transpose
  const Rcpp::List names(similarity_names);
  const NamedSimilarity given = checked_similarity(
      utf8_strings(names[1]), utf8_strings(names[0]),
      DataMatrix::viewing(static_cast<std::size_t>(dim[1]), static_cast<std::size_t>(dim[0]), REAL(similarity)),
      "similarity");
  return std::make_shared<const SimilarityMatrix>(similarity_of_rows(given, row_names, rows, "similarity"));
}

AnalysisOptions options_for(Phases only, bool fast, unsigned threads) {
  AnalysisOptions options;
  options.threads = threads;
  options.fast = fast;
  options.only = only;
  return options;
}

// The value fields of a record kind as R vectors, one per field in the
// table's order: doubles (Integer fields too, as R's integers end at 2^31),
// allocated on R's thread and not zeroed (the run sets every record's cells,
// and a run that stops returns no vector); `set` writes a record's cells
// through raw pointers, from any thread.
template <typename Values, std::size_t N>
class FieldVectors {
 public:
  FieldVectors(const std::array<OutputField<Values>, N>& fields, std::size_t count) : fields_(fields) {
    for (std::size_t f = 0; f < N; ++f) {
      vectors_[f] = Rcpp::NumericVector(Rcpp::no_init(static_cast<R_xlen_t>(count)));
      cells_[f] = REAL(vectors_[f]);
    }
  }

  void set(std::size_t record, const Values& v) noexcept {
    for (std::size_t f = 0; f < N; ++f) {
      const OutputField<Values>& field = fields_[f];
      cells_[f][record] =
          field.kind == FieldKind::Integer ? static_cast<double>(field.integer(v)) : field.number(v);
    }
  }

  void add_to(Rcpp::List& list) const {
    for (std::size_t f = 0; f < N; ++f) list.push_back(vectors_[f], std::string(fields_[f].name));
  }

 private:
  const std::array<OutputField<Values>, N>& fields_;
  std::array<Rcpp::NumericVector, N> vectors_;
  std::array<double*, N> cells_{};
};

// Triple records in walk order: the three keys as column numbers from 1,
// then every field of kTripleFields.
class TripleVectors {
 public:
  explicit TripleVectors(std::size_t count) : count_(count), fields_(kTripleFields, count) {
    for (std::size_t k = 0; k < 3; ++k) {
      keys_[k] = Rcpp::IntegerVector(Rcpp::no_init(static_cast<R_xlen_t>(count)));
      key_cells_[k] = INTEGER(keys_[k]);
    }
  }

  void append(std::span<const TripleValues> records) {
    if (records.size() > count_ - size_) throw std::logic_error("more triple records than the walk writes");
    for (const TripleValues& v : records) {
      key_cells_[0][size_] = static_cast<int>(v.i + 1);
      key_cells_[1][size_] = static_cast<int>(v.j + 1);
      key_cells_[2][size_] = static_cast<int>(v.k + 1);
      fields_.set(size_++, v);
    }
  }

  Rcpp::List finish() const {
    if (size_ != count_) throw std::logic_error("fewer triple records than the walk writes");
    Rcpp::List list;
    for (std::size_t k = 0; k < 3; ++k) list.push_back(keys_[k], std::string(kTripleKeyFields[k]));
    fields_.add_to(list);
    return list;
  }

 private:
  std::size_t count_;
  std::size_t size_ = 0;
  std::array<Rcpp::IntegerVector, 3> keys_;
  std::array<int*, 3> key_cells_{};
  FieldVectors<TripleValues, kTripleFields.size()> fields_;
};

// The records that a walk over `columns` columns writes: an R vector ends
// at 2^31 - 1 elements here (R_xlen_t allows more, the keys' type does not
// matter), and more triples than memory holds stop as "Out of memory".
std::size_t walk_records(std::size_t columns) {
  if (columns > (std::size_t{1} << 20)) throw std::bad_alloc();
  return static_cast<std::size_t>(triple_count(columns));
}

// x's row and column (from 1) and their names in `dimnames`, as the stops
// that come before any work name a cell.
std::string cell_place(std::size_t row, std::size_t column, SEXP dimnames) {
  const Rcpp::List names(dimnames);
  const auto place = [&names](const char* axis, std::size_t at, R_xlen_t which) {
    std::string text = std::string(axis) + " " + std::to_string(at);
    const std::vector<std::string> given = utf8_strings(names[which]);
    if (!given.empty()) text += " \"" + given[at - 1] + "\"";
    return text;
  };
  return place("row", row, 0) + ", " + place("column", column, 1);
}

// A cell that is not a finite number.
std::optional<Stop> cell_stop(const DataMatrix& matrix, bool by_column, SEXP dimnames) {
  const auto bad = first_cell(matrix, by_column, [](double cell) { return !std::isfinite(cell); });
  if (!bad) return std::nullopt;
  const auto& [row, column, value] = *bad;
  const bool not_a_number = std::isnan(value);
  const char* what = R_IsNA(value) ? "NA" : not_a_number ? "NaN" : value > 0 ? "Inf" : "-Inf";
  return Stop{std::string(error_name(not_a_number ? ErrorKind::NotANumber : ErrorKind::Overflow)),
              cell_place(row, column, dimnames) + ": " + what};
}

// Under resample = "counts", the first cell that is not a count.
std::optional<Stop> count_stop(const DataMatrix& matrix, bool by_column, SEXP dimnames) {
  const auto bad = first_cell(matrix, by_column, [](double cell) { return !is_count(cell); });
  if (!bad) return std::nullopt;
  const auto& [row, column, value] = *bad;
  return Stop{std::string(error_name(ErrorKind::NotACount)),
              cell_place(row, column, dimnames) + ": " +
                  not_a_count_message(value, "resample = \"counts\"", "resample = \"rows\"")};
}

// Any exception of the setup (out of memory while copying the input, a bad
// similarity) as a Stop, or rethrown for Rcpp.
template <typename Work>
std::optional<Stop> guarded(Work work) {
  try {
    work();
  } catch (const RunError& e) {
    return Stop{std::string(error_name(e.kind())), e.where()};
  } catch (const std::bad_alloc&) {
    return Stop{std::string(error_name(ErrorKind::OutOfMemory)), "the R session"};
  }
  return std::nullopt;
}

// The bootstrap's seed from its decimal text ("" for the default seed).
std::uint64_t seed_of(const std::string& text) {
  std::uint64_t seed = kDefaultBootstrapSeed;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
  if (!text.empty() && (error != std::errc() || end != text.data() + text.size())) {
    throw std::invalid_argument("seed '" + text + "' is not a whole number from 0 to 2^64 - 1");
  }
  return seed;
}

// One of the engine's tidy TSV tables (its header, then lines of fields) as
// R vectors named by the header: `types` gives each field's type, 'k' a key
// counted from 0 (given back from 1, as R counts), 't' text, 'n' a number
// (the engine's shortest round-trip decimals, or NaN, read back to their
// doubles by std::from_chars, which rounds correctly) and 'c' a count.
Rcpp::List tidy_vectors(std::string_view table, std::string_view types) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < table.size();) {
    const std::size_t end = table.find('\n', at);
    lines.push_back(table.substr(at, end - at));
    at = end + 1;
  }
  const auto rows = static_cast<R_xlen_t>(lines.size() - 1);
  std::vector<SEXP> vectors;
  Rcpp::List list;
  std::vector<std::string_view> header;
  for (std::size_t f = 0, at = 0; f < types.size(); ++f) {
    const std::size_t end = std::min(lines[0].find('\t', at), lines[0].size());
    header.push_back(lines[0].substr(at, end - at));
    at = end + 1;
    Rcpp::RObject vector;
    if (types[f] == 't') {
      vector = Rcpp::CharacterVector(rows);
    } else if (types[f] == 'n') {
      vector = Rcpp::NumericVector(rows);
    } else {
      vector = Rcpp::IntegerVector(rows);
    }
    list.push_back(vector, std::string(header[f]));
    vectors.push_back(vector);
  }
  for (R_xlen_t row = 0; row < rows; ++row) {
    const std::string_view line = lines[static_cast<std::size_t>(row) + 1];
    for (std::size_t f = 0, at = 0; f < types.size(); ++f) {
      const std::size_t end = std::min(line.find('\t', at), line.size());
      const std::string_view field = line.substr(at, end - at);
      at = end + 1;
      if (types[f] == 't') {
        SET_STRING_ELT(vectors[f], row, Rf_mkCharLenCE(field.data(), static_cast<int>(field.size()), CE_UTF8));
        continue;
      }
      double value = 0;
      if (field == "NaN") {
        value = R_NaN;
      } else {
        const auto [end_of_number, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        if (error != std::errc() || end_of_number != field.data() + field.size()) {
          throw std::logic_error("the engine's table has a field that is no number: " + std::string(field));
        }
      }
      if (types[f] == 'n') {
        REAL(vectors[f])[row] = value;
      } else {
        INTEGER(vectors[f])[row] = static_cast<int>(value) + (types[f] == 'k' ? 1 : 0);
      }
    }
  }
  return list;
}

// `x` read into the engine's matrix and its cells checked (cell_stop): the
// stop of either, or nothing.
std::optional<Stop> checked_input(SEXP x, const std::string& kind, bool by_column, SEXP dimnames, Input& input) {
  std::optional<Stop> stop = guarded([&] { input = input_of(x, kind, by_column); });
  if (!stop) stop = cell_stop(input.matrix, by_column, dimnames);
  return stop;
}

// The given similarity into `options` (similarity_of), or its stop.
std::optional<Stop> give_similarity(AnalysisOptions& options, SEXP similarity, SEXP similarity_names,
                                    SEXP row_names, std::size_t rows) {
  return guarded([&] {
    options.similarity = similarity_of(similarity, similarity_names, utf8_strings(row_names), rows);
  });
}

// The R layer's NaN for no min_abs_interaction.
std::optional<double> threshold_of(double min_abs_interaction) {
  return std::isnan(min_abs_interaction) ? std::nullopt : std::optional<double>(min_abs_interaction);
}

}  // namespace
}  // namespace infodiv::r

using namespace infodiv;
using namespace infodiv::r;

// [[Rcpp::export(.engine_fields)]]
Rcpp::List engine_fields() {
  Rcpp::CharacterVector triple, column, integer;
  for (const std::string_view key : kTripleKeyFields) triple.push_back(std::string(key));
  for (const auto& field : kTripleFields) triple.push_back(std::string(field.name));
  column.push_back(std::string(kColumnKeyField));
  for (const auto& field : kColumnFields) {
    column.push_back(std::string(field.name));
    if (field.kind == FieldKind::Integer) integer.push_back(std::string(field.name));
  }
  Rcpp::CharacterVector profile;
  profile.push_back(std::string(kColumnKeyField));
  for (const auto& field : kProfileFields) profile.push_back(std::string(field.name));
  return Rcpp::List::create(Rcpp::Named("triples") = triple, Rcpp::Named("columns") = column,
                            Rcpp::Named("counts") = integer, Rcpp::Named("profiles") = profile);
}

// [[Rcpp::export(.engine_triples)]]
Rcpp::List engine_triples(SEXP x, std::string kind, bool by_column, SEXP dimnames, bool fast, int threads,
                          int top, double min_abs_interaction) {
  std::vector<std::string> notices;
  Input input;
  std::optional<Stop> stop = checked_input(x, kind, by_column, dimnames, input);
  if (stop) return outcome(R_NilValue, notices, stop);
  const DataMatrix& matrix = input.matrix;
  const AnalysisOptions options = options_for(Phases::TriplesOnly, fast, static_cast<unsigned>(threads));
  const std::optional<double> threshold = threshold_of(min_abs_interaction);
  if (top == 0 && !threshold) {
    std::optional<TripleVectors> vectors;
    stop = guarded([&] { vectors.emplace(walk_records(matrix.columns())); });
    if (stop) return outcome(R_NilValue, notices, stop);
    const TripleSink sink{nullptr, [&vectors](std::span<const TripleValues> records, std::string_view) {
                            vectors->append(records);
                          }};
    stop = run_interruptibly([&](const RunControl& control) { analyze_triple_phase(matrix, options, sink, control); },
                             notices);
    return outcome(stop ? R_NilValue : SEXP(vectors->finish()), notices, stop);
  }
  // The selected records, of a number unknown before the walk, wait for its end.
  std::vector<TripleValues> kept;
  stop = run_interruptibly(
      [&](const RunControl& control) {
        TripleSelection selection(static_cast<std::size_t>(top), threshold,
                                  {nullptr, [&kept](std::span<const TripleValues> records, std::string_view) {
                                     kept.insert(kept.end(), records.begin(), records.end());
                                   }});
        analyze_triple_phase(matrix, options, selection.sink(), control);
        selection.finish();
      },
      notices);
  if (stop) return outcome(R_NilValue, notices, stop);
  TripleVectors vectors(kept.size());
  vectors.append(kept);
  return outcome(vectors.finish(), notices, stop);
}

// [[Rcpp::export(.engine_columns)]]
Rcpp::List engine_columns(SEXP x, std::string kind, bool by_column, SEXP dimnames, SEXP keys, SEXP row_names, bool fast,
                          int threads, bool undefined_nan, SEXP similarity, SEXP similarity_names) {
  std::vector<std::string> notices;
  Input input;
  std::optional<Stop> stop = checked_input(x, kind, by_column, dimnames, input);
  const std::vector<std::string> names = utf8_strings(keys);
  if (stop) return outcome(R_NilValue, notices, stop);
  const DataMatrix& matrix = input.matrix;
  AnalysisOptions options = options_for(Phases::ColumnsOnly, fast, static_cast<unsigned>(threads));
  if (undefined_nan) options.undefined = UndefinedMeasures::Nan;
  stop = give_similarity(options, similarity, similarity_names, row_names, matrix.rows());
  if (stop) return outcome(R_NilValue, notices, stop);
  const std::size_t n = matrix.columns();
  FieldVectors<ColumnValues, kColumnFields.size()> vectors(kColumnFields, n);
  const ColumnSink sink = [&vectors](const ColumnValues& v, std::size_t column) { vectors.set(column, v); };
  stop = run_interruptibly(
      [&](const RunControl& control) {
        telling_undefined_stop(matrix, n, names, control,
                               [&] { analyze_column_phase(matrix, n, options, sink, control); });
      },
      notices);
  if (stop) return outcome(R_NilValue, notices, stop);
  Rcpp::List list;
  vectors.add_to(list);
  return outcome(list, notices, stop);
}

// [[Rcpp::export(.engine_profiles)]]
Rcpp::List engine_profiles(SEXP x, std::string kind, bool by_column, SEXP dimnames, SEXP keys, SEXP row_names,
                           int threads, bool undefined_nan, SEXP similarity, SEXP similarity_names,
                           std::vector<double> orders) {
  check_profile_orders(orders);  // std::invalid_argument: an R error before any work
  std::vector<std::string> notices;
  Input input;
  std::optional<Stop> stop = checked_input(x, kind, by_column, dimnames, input);
  const std::vector<std::string> names = utf8_strings(keys);
  if (stop) return outcome(R_NilValue, notices, stop);
  const DataMatrix& matrix = input.matrix;
  AnalysisOptions options = options_for(Phases::ColumnsOnly, false, static_cast<unsigned>(threads));
  if (undefined_nan) options.undefined = UndefinedMeasures::Nan;
  options.profile_orders = orders;
  stop = give_similarity(options, similarity, similarity_names, row_names, matrix.rows());
  if (stop) return outcome(R_NilValue, notices, stop);
  const std::size_t n = matrix.columns(), per_column = orders.size();
  std::optional<FieldVectors<ProfilePoint, kProfileFields.size()>> vectors;
  stop = guarded([&] {
    if (per_column != 0 && n > static_cast<std::size_t>(R_XLEN_T_MAX) / per_column) throw std::bad_alloc();
    vectors.emplace(kProfileFields, n * per_column);
  });
  if (stop) return outcome(R_NilValue, notices, stop);
  // Rows column by column, each column's orders as given.
  const ProfileSink sink = [&vectors, per_column](std::span<const ProfilePoint> points, std::size_t column) {
    for (std::size_t i = 0; i < points.size(); ++i) vectors->set(column * per_column + i, points[i]);
  };
  stop = run_interruptibly(
      [&](const RunControl& control) {
        telling_undefined_stop(matrix, n, names, control, [&] { analyze_profiles(matrix, n, options, sink, control); });
      },
      notices);
  if (stop) return outcome(R_NilValue, notices, stop);
  Rcpp::List list;
  vectors->add_to(list);
  return outcome(list, notices, stop);
}

// [[Rcpp::export(.engine_bootstrap)]]
Rcpp::List engine_bootstrap(SEXP x, std::string kind, bool by_column, SEXP dimnames, SEXP keys, SEXP row_names,
                            bool fast, int threads, bool undefined_nan, SEXP similarity, SEXP similarity_names,
                            int replicates, std::string seed, double level, std::string resample, int top,
                            double min_abs_interaction) {
  // The bootstrap's three tables as the engine writes their files
  // (bootstrap_in_memory), read back into R vectors: keys as positions,
  // which the R layer names.
  BootstrapOptions bootstrap;
  bootstrap.replicates = static_cast<std::uint32_t>(replicates);
  bootstrap.seed = seed_of(seed);
  bootstrap.level = level;
  bootstrap.resample = resample == "rows" ? Resample::Rows : Resample::Counts;
  std::vector<std::string> notices;
  Input input;
  std::optional<Stop> stop = checked_input(x, kind, by_column, dimnames, input);
  const std::vector<std::string> names = utf8_strings(keys);
  if (!stop && bootstrap.resample == Resample::Counts) stop = count_stop(input.matrix, by_column, dimnames);
  if (stop) return outcome(R_NilValue, notices, stop);
  const DataMatrix& matrix = input.matrix;
  AnalysisOptions options = options_for(Phases::Both, fast, static_cast<unsigned>(threads));
  if (undefined_nan) options.undefined = UndefinedMeasures::Nan;
  stop = give_similarity(options, similarity, similarity_names, row_names, matrix.rows());
  if (stop) return outcome(R_NilValue, notices, stop);
  const std::optional<double> threshold = threshold_of(min_abs_interaction);
  BootstrapTexts texts;
  stop = run_interruptibly(
      [&](const RunControl& control) {
        texts = bootstrap_in_memory(matrix, options, bootstrap, static_cast<std::size_t>(top), threshold, names,
                                    control);
      },
      notices);
  if (stop) return outcome(R_NilValue, notices, stop);
  return outcome(Rcpp::List::create(Rcpp::Named("columns") = tidy_vectors(texts.columns_ci, "ktnnnc"),
                                    Rcpp::Named("triples") = tidy_vectors(texts.triples_ci, "kkknnnn"),
                                    Rcpp::Named("replicates") = tidy_vectors(texts.replicates, "kktn")),
                 notices, stop);
}

// [[Rcpp::export(.engine_run)]]
Rcpp::List engine_run(std::string input, std::string out_dir, bool fast, int threads, std::string only, bool header,
                      bool row_names, std::string sep, bool decimal_comma, bool transpose, bool strict,
                      double max_input_bytes, SEXP similarity, SEXP write_similarity, SEXP profile,
                      int bootstrap, std::string seed, double level, std::string resample,
                      SEXP bootstrap_replicates) {
  RunOptions options;
  static_cast<AnalysisOptions&>(options) =
      options_for(only == "triples" ? Phases::TriplesOnly : only == "columns" ? Phases::ColumnsOnly : Phases::Both,
                  fast, static_cast<unsigned>(threads));
  options.input.table.header = header;
  options.input.table.row_names = row_names;
  options.input.table.decimal_comma = decimal_comma;
  options.input.table.transpose = transpose;
  options.input.table.strict = strict;
  const std::optional<Separator> separator = separator_from_name(sep);
  if (!separator) throw std::invalid_argument("sep " + no_separator_message(sep));
  options.input.table.separator = *separator;
  if (const std::string_view conflict = table_options_conflict(options.input.table); !conflict.empty()) {
    throw std::invalid_argument(std::string(conflict));
  }
  options.input.max_bytes = static_cast<std::uint64_t>(max_input_bytes);
  if (!Rf_isNull(profile)) {
    options.profile_orders = Rcpp::as<std::vector<double>>(profile);
    check_profile_orders(options.profile_orders);
  }
  if (bootstrap > 0) {
    options.bootstrap.replicates = static_cast<std::uint32_t>(bootstrap);
    options.bootstrap.seed = seed_of(seed);
    options.bootstrap.level = level;
    options.bootstrap.resample = resample == "rows" ? Resample::Rows : Resample::Counts;
  }
  const auto path = [](const std::string& utf8) {
    return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
  };
  RunPaths paths = paths_in(path(input), path(out_dir));
  if (!Rf_isNull(similarity)) paths.similarity = path(Rcpp::as<std::string>(similarity));
  if (!Rf_isNull(write_similarity)) paths.write_similarity = path(Rcpp::as<std::string>(write_similarity));
  if (!options.profile_orders.empty()) paths.profiles = path(out_dir) / profile_file_name(options.output);
  if (bootstrap > 0) {
    paths.bootstrap.columns_ci = path(out_dir) / columns_ci_file_name(options.output);
    paths.bootstrap.triples_ci = path(out_dir) / triples_ci_file_name(options.output);
    if (!Rf_isNull(bootstrap_replicates)) paths.bootstrap.replicates = path(Rcpp::as<std::string>(bootstrap_replicates));
  }
  std::vector<std::string> notices;
  const std::optional<Stop> stop = run_interruptibly(
      [&](const RunControl& control) {
        RunOptions with_control = options;
        with_control.control.interrupted = control.interrupted;
        with_control.control.progress = control.progress;
        with_control.control.notice = control.notice;
        run_analysis(paths, with_control);
      },
      notices);
  return outcome(R_NilValue, notices, stop);
}

// [[Rcpp::export(.engine_discarding)]]
double engine_discarding(Rcpp::NumericMatrix x, bool fast, int threads) {
  // The engine's own time for the benchmark: both phases into sinks that
  // only look at each value.
  const Table table{DataMatrix::viewing(static_cast<std::size_t>(x.ncol()), static_cast<std::size_t>(x.nrow()),
                                        REAL(x)),
                    {},
                    {}};
  std::size_t seen = 0;
  AnalysisSinks sinks;
  sinks.triples.accept = [&seen](std::span<const TripleValues> records, std::string_view) {
    for (const TripleValues& v : records) seen += v.entropy.ijk > 0;
  };
  sinks.columns = [&seen](const ColumnValues& v, std::size_t) { seen += v.pair_count > 0; };
  std::vector<std::string> notices;
  run_interruptibly([&](const RunControl& control) { analyze(table, options_for(Phases::Both, fast, static_cast<unsigned>(threads)), sinks, control); },
                    notices);
  return static_cast<double>(seen);
}

// [[Rcpp::export(.hex_of_text)]]
Rcpp::CharacterVector hex_of_text(Rcpp::CharacterVector text) {
  // The doubles that decimal texts read back to, as C's "%a" writes them,
  // for the tests: std::from_chars rounds correctly, which R's own reader
  // does not promise. A text that is no complete number gives NA.
  Rcpp::CharacterVector out(text.size());
  for (R_xlen_t n = 0; n < text.size(); ++n) {
    const std::string s(text[n]);
    double value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size()) {
      out[n] = NA_STRING;
      continue;
    }
    char hex[64];
    std::snprintf(hex, sizeof hex, "%a", value);
    out[n] = hex;
  }
  return out;
}
