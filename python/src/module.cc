// infodiv._infodiv: the engine behind the Python package. The package's
// Python layer (infodiv/__init__.py) checks the arguments, turns the input
// into a Fortran-ordered float64 array and builds the DataFrames; this module
// runs the engine on that array in place, with the GIL released, and fills
// numpy arrays that it allocates before the run.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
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

#include "core/finite.h"
#include "core/run_control.h"
#include "core/run_error.h"
#include "engine/analysis.h"
#include "engine/bootstrap.h"
#include "engine/bootstrap_files.h"
#include "engine/output_fields.h"
#include "engine/run.h"
#include "engine/run_input.h"
#include "engine/similarity_file.h"
#include "engine/test_hold.h"
#include "engine/top_triples.h"
#include "diversity/row_similarity.h"
#include "input/decode.h"
#include "input/similarity_reader.h"
#include "input/table_reader.h"
#include "triples/triple_values.h"

namespace py = pybind11;

namespace infodiv::python {
namespace {

// The fields of a record kind, split by the type of their numpy array:
// float64 for the Double and Decimal kinds, int64 for the Integer kind, each
// array's rows in the table's order.
template <typename Values, std::size_t N>
std::vector<std::string> field_names(const std::array<OutputField<Values>, N>& fields, bool integers) {
  std::vector<std::string> names;
  for (const OutputField<Values>& field : fields) {
    if ((field.kind == FieldKind::Integer) == integers) names.emplace_back(field.name);
  }
  return names;
}

// A frame's columns: the key fields, then every field of the table.
template <typename Values, std::size_t N>
std::vector<std::string> frame_fields(std::span<const std::string_view> keys,
                                      const std::array<OutputField<Values>, N>& fields) {
  std::vector<std::string> names(keys.begin(), keys.end());
  for (const OutputField<Values>& field : fields) names.emplace_back(field.name);
  return names;
}

// rows x columns, column after column: the layout of DataMatrix, which views it.
using MatrixArray = py::array_t<double, py::array::f_style>;

std::vector<py::ssize_t> shape(std::size_t rows, std::size_t columns) {
  return {static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(columns)};
}

DataMatrix view_of(const MatrixArray& data) {
  if (data.ndim() != 2) throw std::invalid_argument("the matrix must have two dimensions");
  return DataMatrix::viewing(static_cast<std::size_t>(data.shape(1)), static_cast<std::size_t>(data.shape(0)),
                             data.data());
}

// Runs `work` on a thread of its own while the calling thread, which holds
// the GIL, waits with the GIL released and wakes every 50 ms to run Python's
// signal handlers (PyErr_CheckSignals; no C signal handler is installed).
// When a handler raises (KeyboardInterrupt on Ctrl-C), the flag handed to
// `work` stops the engine at its next poll, and that exception is raised
// once the work has ended, whatever the work did. In a thread other than the
// main one the handlers do not run here, as everywhere in Python.
void run_interruptibly(const std::function<void(const RunControl&)>& work) {
  std::atomic<bool> interrupted{false};
  std::mutex mutex;
  std::condition_variable finished_changed;
  bool finished = false;
  std::exception_ptr failure;
  std::optional<py::error_already_set> raised;
  {
    py::gil_scoped_release released;
    std::thread worker([&] {
      try {
        RunControl control;
        control.interrupted = &interrupted;
        install_test_hold(control);
        work(control);
      } catch (...) {
        failure = std::current_exception();
      }
      const std::lock_guard lock(mutex);
      finished = true;
      finished_changed.notify_one();
    });
    std::unique_lock lock(mutex);
    while (!finished_changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return finished; })) {
      if (raised) continue;
      lock.unlock();
      {
        py::gil_scoped_acquire held;
        if (PyErr_CheckSignals() != 0) raised.emplace();  // takes the handler's exception
      }
      if (raised) interrupted.store(true, std::memory_order_relaxed);
      lock.lock();
    }
    lock.unlock();
    worker.join();
  }
  if (raised) throw std::move(*raised);
  if (failure) std::rethrow_exception(failure);
}

AnalysisOptions options_for(Phases only, bool fast, unsigned threads) {
  AnalysisOptions options;
  options.threads = threads;
  options.fast = fast;
  options.only = only;
  return options;
}

// Records of a kind written field after field into (fields, count) arrays,
// float64 and int64 (field_names), both row-major, from the first row on.
template <typename Values, std::size_t N>
class FieldArrays {
 public:
  FieldArrays(const std::array<OutputField<Values>, N>& fields, std::size_t count)
      : fields_(fields),
        count_(count),
        numbers_(shape(field_names(fields, false).size(), count)),
        integers_(shape(field_names(fields, true).size(), count)),
        number_cells_(numbers_.mutable_data()),
        integer_cells_(integers_.mutable_data()) {}

  // Called without the GIL: touches the arrays' buffers only.
  void set(std::size_t record, const Values& v) {
    std::size_t number = 0, integer = 0;
    for (const OutputField<Values>& field : fields_) {
      if (field.kind == FieldKind::Integer) {
        integer_cells_[count_ * integer++ + record] = field.integer(v);
      } else {
        number_cells_[count_ * number++ + record] = field.number(v);
      }
    }
  }

  const py::array_t<double>& numbers() const noexcept { return numbers_; }
  const py::array_t<std::int64_t>& integers() const noexcept { return integers_; }

 private:
  const std::array<OutputField<Values>, N>& fields_;
  std::size_t count_;
  py::array_t<double> numbers_;
  py::array_t<std::int64_t> integers_;
  double* number_cells_;
  std::int64_t* integer_cells_;
};

// Triple records appended in walk order into (3, count) keys and the arrays
// of kTripleFields.
class TripleArrays {
 public:
  explicit TripleArrays(std::size_t count)
      : count_(count), keys_(shape(kTripleKeyFields.size(), count)), key_cells_(keys_.mutable_data()),
        fields_(kTripleFields, count) {}

  // Called without the GIL: touches the arrays' buffers only.
  void append(std::span<const TripleValues> records) {
    if (records.size() > count_ - size_) throw std::logic_error("more triple records than the walk writes");
    for (const TripleValues& v : records) {
      std::int64_t* key = key_cells_ + size_;
      key[0] = static_cast<std::int64_t>(v.i);
      key[count_] = static_cast<std::int64_t>(v.j);
      key[2 * count_] = static_cast<std::int64_t>(v.k);
      fields_.set(size_++, v);
    }
  }

  py::tuple finish() const {
    if (size_ != count_) throw std::logic_error("fewer triple records than the walk writes");
    return py::make_tuple(keys_, fields_.numbers(), fields_.integers());
  }

 private:
  std::size_t count_;
  std::size_t size_ = 0;
  py::array_t<std::int64_t> keys_;
  std::int64_t* key_cells_;
  FieldArrays<TripleValues, kTripleFields.size()> fields_;
};

// The records that a walk over `columns` columns writes. Beyond 2^20
// columns there are over 10^17 of them, more than any memory holds.
std::size_t walk_records(std::size_t columns) {
  if (columns > (std::size_t{1} << 20)) throw std::bad_alloc();
  return static_cast<std::size_t>(triple_count(columns));
}

// infodiv.triples: every triple's record, or the selected ones, as
// (keys, values, counts) arrays.
py::tuple triples(const MatrixArray& data, bool fast, unsigned threads, std::optional<std::size_t> top,
                  std::optional<double> min_abs_interaction) {
  const DataMatrix matrix = view_of(data);
  const AnalysisOptions options = options_for(Phases::TriplesOnly, fast, threads);
  if (!top && !min_abs_interaction) {
    TripleArrays arrays(walk_records(matrix.columns()));
    const TripleSink sink{nullptr, [&arrays](std::span<const TripleValues> records, std::string_view) {
                            arrays.append(records);
                          }};
    run_interruptibly([&](const RunControl& control) { analyze_triple_phase(matrix, options, sink, control); });
    return arrays.finish();
  }
  // The selected records, of a number unknown before the walk, wait for its end.
  std::vector<TripleValues> kept;
  TripleSelection selection(top.value_or(0), min_abs_interaction,
                            {nullptr, [&kept](std::span<const TripleValues> records, std::string_view) {
                               kept.insert(kept.end(), records.begin(), records.end());
                             }});
  run_interruptibly([&](const RunControl& control) {
    analyze_triple_phase(matrix, options, selection.sink(), control);
    selection.finish();
  });
  TripleArrays arrays(kept.size());
  arrays.append(kept);
  std::vector<TripleValues>().swap(kept);
  return arrays.finish();
}

// A similarity that the caller gives infodiv.columns: a file, or a
// DataFrame's names and values (values.at(r, s) of row r and column s).
struct GivenSimilarity {
  std::filesystem::path path;
  std::vector<std::string> header, row_names;
  std::optional<MatrixArray> values;
};

// The given similarity matched to the data's rows (`row_names`, or "0", "1",
// ... when empty), checked as the command line checks a file.
std::shared_ptr<const SimilarityMatrix> similarity_for(const GivenSimilarity& given,
                                                       const std::vector<std::string>& row_names, std::size_t rows) {
  if (given.values) {
    return std::make_shared<const SimilarityMatrix>(similarity_of_rows(
        checked_similarity(given.header, given.row_names, view_of(*given.values), "similarity"), row_names, rows,
        "similarity"));
  }
  return std::make_shared<const SimilarityMatrix>(
      read_similarity_file(given.path, row_names, rows, kDefaultMaxInputBytes));
}

// infodiv.columns: the arrays of kColumnFields, one record per column.
py::tuple columns(const MatrixArray& data, bool fast, unsigned threads, bool undefined_nan,
                  const std::vector<std::string>& row_names, const std::optional<GivenSimilarity>& similarity) {
  const DataMatrix matrix = view_of(data);
  const std::size_t n = matrix.columns();
  FieldArrays<ColumnValues, kColumnFields.size()> arrays(kColumnFields, n);
  const ColumnSink sink = [&arrays](const ColumnValues& v, std::size_t column) { arrays.set(column, v); };
  AnalysisOptions options = options_for(Phases::ColumnsOnly, fast, threads);
  if (undefined_nan) options.undefined = UndefinedMeasures::Nan;
  if (similarity) options.similarity = similarity_for(*similarity, row_names, matrix.rows());
  run_interruptibly([&](const RunControl& control) { analyze_column_phase(matrix, n, options, sink, control); });
  return py::make_tuple(arrays.numbers(), arrays.integers());
}

// infodiv.similarity: the rows' cosine similarity that the column phase
// uses, rows x rows.
py::array_t<double> cosine_similarity(const MatrixArray& data) {
  const DataMatrix matrix = view_of(data);
  SimilarityMatrix cosine;
  run_interruptibly(
      [&](const RunControl& control) { cosine = cosine_similarities(matrix, matrix.columns(), control); });
  py::array_t<double> out(shape(cosine.rows, cosine.rows));
  std::copy(cosine.values.begin(), cosine.values.end(), out.mutable_data());
  return out;
}

// infodiv.profiles: the orders' profile of every column as (keys (columns x
// orders, int64), values (3, columns x orders) of kProfileFields), rows
// column by column; with a similarity as columns() takes it.
py::tuple profiles(const MatrixArray& data, const std::vector<double>& orders, unsigned threads, bool undefined_nan,
                   const std::vector<std::string>& row_names, const std::optional<GivenSimilarity>& similarity) {
  const DataMatrix matrix = view_of(data);
  const std::size_t n = matrix.columns(), count = n * orders.size();
  AnalysisOptions options = options_for(Phases::ColumnsOnly, false, threads);
  if (undefined_nan) options.undefined = UndefinedMeasures::Nan;
  options.profile_orders = orders;
  check_profile_orders(orders);  // std::invalid_argument: ValueError
  py::array_t<std::int64_t> keys(static_cast<py::ssize_t>(count));
  FieldArrays<ProfilePoint, kProfileFields.size()> arrays(kProfileFields, count);
  std::int64_t* key_cells = keys.mutable_data();
  const ProfileSink sink = [&](std::span<const ProfilePoint> points, std::size_t column) {
    for (std::size_t i = 0; i < points.size(); ++i) {
      key_cells[column * points.size() + i] = static_cast<std::int64_t>(column);
      arrays.set(column * points.size() + i, points[i]);
    }
  };
  run_interruptibly([&](const RunControl& control) {
    if (similarity) options.similarity = similarity_for(*similarity, row_names, matrix.rows());
    analyze_profiles(matrix, n, options, sink, control);
  });
  return py::make_tuple(keys, arrays.numbers());
}

// infodiv.bootstrap: the command line's --bootstrap on a matrix in memory,
// as the TSV texts of its three tables (bootstrap_in_memory), from which
// Python reads the files' values bit for bit.
py::tuple bootstrap(const MatrixArray& data, std::uint32_t replicates, std::uint64_t seed, double level,
                    const std::string& resample, bool fast, unsigned threads, bool undefined_nan,
                    const std::vector<std::string>& row_names, const std::vector<std::string>& column_names,
                    const std::optional<GivenSimilarity>& similarity, std::optional<std::size_t> top,
                    std::optional<double> min_abs_interaction) {
  const DataMatrix matrix = view_of(data);
  BootstrapOptions bootstrap;
  bootstrap.replicates = replicates;
  bootstrap.seed = seed;
  bootstrap.level = level;
  bootstrap.resample = resample == "rows" ? Resample::Rows : Resample::Counts;
  AnalysisOptions options = options_for(Phases::Both, fast, threads);
  if (undefined_nan) options.undefined = UndefinedMeasures::Nan;
  BootstrapTexts texts;
  run_interruptibly([&](const RunControl& control) {
    if (bootstrap.resample == Resample::Counts) check_counts(matrix, matrix.columns(), row_names, column_names);
    if (similarity) options.similarity = similarity_for(*similarity, row_names, matrix.rows());
    // Keyed by position, as the other frames' keys; Python names them.
    texts = bootstrap_in_memory(matrix, options, bootstrap, top.value_or(0), min_abs_interaction, column_names,
                                control);
  });
  return py::make_tuple(py::bytes(texts.columns_ci), py::bytes(texts.triples_ci), py::bytes(texts.replicates));
}

// The first cell that is NaN or infinite, first by row and then by column,
// as (row, column); None when every cell is finite.
std::optional<std::pair<std::size_t, std::size_t>> first_non_finite(const MatrixArray& data) {
  const DataMatrix matrix = view_of(data);
  std::optional<std::pair<std::size_t, std::size_t>> first;
  py::gil_scoped_release released;
  std::size_t rows = matrix.rows();  // rows still to search in the next columns
  for (std::size_t c = 0; c < matrix.columns(); ++c) {
    const double* x = matrix.column(c);
    for (std::size_t r = 0; r < rows; ++r) {
      if (!finite(x[r])) {
        first.emplace(r, c);
        rows = r;  // a later column counts only above this row
        break;
      }
    }
  }
  return first;
}

// How infodiv.run reads its input: the command line's input options.
struct InputArguments {
  bool header = false, row_names = false, decimal_comma = false, transpose = false, strict = false;
  std::string separator = ",";
  std::uint64_t max_input_bytes = kDefaultMaxInputBytes;
};

// The run's input options, or std::invalid_argument (ValueError) naming the
// option that is wrong, before any work.
InputOptions input_options(const InputArguments& arguments) {
  InputOptions options;
  options.table.header = arguments.header;
  options.table.row_names = arguments.row_names;
  options.table.decimal_comma = arguments.decimal_comma;
  options.table.transpose = arguments.transpose;
  options.table.strict = arguments.strict;
  const std::optional<Separator> separator = separator_from_name(arguments.separator);
  if (!separator) {
    throw std::invalid_argument("sep " + no_separator_message(arguments.separator));
  }
  options.table.separator = *separator;
  if (const std::string_view conflict = table_options_conflict(options.table); !conflict.empty()) {
    throw std::invalid_argument(std::string(conflict));
  }
  if (arguments.max_input_bytes == 0) throw std::invalid_argument("max_input_bytes must be 1 or more");
  options.max_bytes = arguments.max_input_bytes;
  return options;
}

// infodiv.run: the command line's run on files. The notices that the command
// line writes on stderr (the separator that sep='auto' picked, ...) become
// UserWarnings, issued after the run, also when it stopped.
void run(const std::filesystem::path& input, const std::filesystem::path& out_dir, bool fast, unsigned threads,
         const std::string& only, const InputArguments& arguments, const std::filesystem::path& similarity,
         const std::filesystem::path& write_similarity) {
  RunOptions options;
  static_cast<AnalysisOptions&>(options) =
      options_for(only == "triples" ? Phases::TriplesOnly : only == "columns" ? Phases::ColumnsOnly : Phases::Both,
                  fast, threads);
  options.input = input_options(arguments);
  RunPaths paths = paths_in(input, out_dir);
  paths.similarity = similarity;
  paths.write_similarity = write_similarity;
  std::vector<std::string> notices;
  auto warn_notices = [&notices] {
    for (const std::string& notice : notices) {
      // Level 2: the caller of infodiv.run.
      if (PyErr_WarnEx(PyExc_UserWarning, notice.c_str(), 2) != 0) throw py::error_already_set();
    }
  };
  try {
    run_interruptibly([&](const RunControl& control) {
      RunOptions with_control = options;
      with_control.control = control;
      with_control.control.notice = [&notices](std::string_view notice) { notices.emplace_back(notice); };
      run_analysis(paths, with_control);
    });
  } catch (...) {
    warn_notices();
    throw;
  }
  warn_notices();
}

// The engine's own time for the benchmark: both phases into sinks that only
// look at each value, on the calling thread with the GIL released.
std::size_t analyze_discarding(const MatrixArray& data, bool fast, unsigned threads) {
  Table table{view_of(data), {}, {}};
  std::size_t seen = 0;
  AnalysisSinks sinks;
  sinks.triples.accept = [&seen](std::span<const TripleValues> records, std::string_view) {
    for (const TripleValues& v : records) seen += v.entropy.ijk > 0;
  };
  sinks.columns = [&seen](const ColumnValues& v, std::size_t) { seen += v.pair_count > 0; };
  py::gil_scoped_release released;
  analyze(table, options_for(Phases::Both, fast, threads), sinks);
  return seen;
}

// A RunError becomes infodiv.RunError(kind, where), a ValueError.
void raise_run_error(const RunError& e) {
  const py::object type = py::module_::import("infodiv._errors").attr("RunError");
  const py::object error = type(std::string(error_name(e.kind())), e.where());
  PyErr_SetObject(type.ptr(), error.ptr());
}

}  // namespace
}  // namespace infodiv::python

PYBIND11_MODULE(_infodiv, m) {
  using namespace infodiv::python;
  m.doc() = "The infodiv engine; use the functions of the infodiv package.";
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const infodiv::RunError& e) {
      raise_run_error(e);
    }
  });
  m.attr("DEFAULT_MAX_INPUT_BYTES") = infodiv::kDefaultMaxInputBytes;
  m.attr("DEFAULT_BOOTSTRAP_SEED") = infodiv::kDefaultBootstrapSeed;
  m.attr("TRIPLE_FIELDS") = py::cast(frame_fields(infodiv::kTripleKeyFields, infodiv::kTripleFields));
  m.attr("COLUMN_FIELDS") = py::cast(frame_fields(std::span(&infodiv::kColumnKeyField, 1), infodiv::kColumnFields));
  // The rows of the int64 arrays that triples() and columns() return; the
  // other value fields are the rows of the float64 arrays, in order.
  m.attr("TRIPLE_INTEGER_FIELDS") = py::cast(field_names(infodiv::kTripleFields, true));
  m.attr("COLUMN_INTEGER_FIELDS") = py::cast(field_names(infodiv::kColumnFields, true));
  m.def("triples", &triples, py::arg("data").noconvert(), py::arg("fast"), py::arg("threads"), py::arg("top"),
        py::arg("min_abs_interaction"),
        "(keys (3, n) int64, values float64, counts int64) of the triple records, in walk order.");
  py::class_<GivenSimilarity>(m, "GivenSimilarity", "A similarity for columns(): a file, or names and values.")
      .def(py::init<>())
      .def_readwrite("path", &GivenSimilarity::path)
      .def_readwrite("header", &GivenSimilarity::header)
      .def_readwrite("row_names", &GivenSimilarity::row_names)
      .def_readwrite("values", &GivenSimilarity::values);
  m.def("columns", &columns, py::arg("data").noconvert(), py::arg("fast"), py::arg("threads"),
        py::arg("undefined_nan"), py::arg("row_names"), py::arg("similarity"),
        "(values float64, counts int64) of the column records, one per column; NaN for a measure without a\n"
        "value when undefined_nan, else such a measure stops the analysis. With a similarity, matched to\n"
        "row_names (or 0, 1, ... when empty), instead of the rows' cosine.");
  m.def("similarity", &cosine_similarity, py::arg("data").noconvert(),
        "The rows' cosine similarity (rows x rows float64) that columns() uses.");
  m.attr("PROFILE_FIELDS") =
      py::cast(frame_fields(std::span(&infodiv::kColumnKeyField, 1), infodiv::kProfileFields));
  m.def("profiles", &profiles, py::arg("data").noconvert(), py::arg("orders"), py::arg("threads"),
        py::arg("undefined_nan"), py::arg("row_names"), py::arg("similarity"),
        "(keys int64, values (3, n) float64) of every column's profile, one row per column and order.");
  m.def("bootstrap", &bootstrap, py::arg("data").noconvert(), py::arg("replicates"), py::arg("seed"),
        py::arg("level"), py::arg("resample"), py::arg("fast"), py::arg("threads"), py::arg("undefined_nan"),
        py::arg("row_names"), py::arg("column_names"), py::arg("similarity"), py::arg("top"),
        py::arg("min_abs_interaction"),
        "(columns_ci, triples_ci, replicates) as the bytes of tidy TSV tables with their headers.");
  m.def("first_non_finite", &first_non_finite, py::arg("data").noconvert(),
        "(row, column) of the first NaN or infinite cell in row order, or None.");
  py::class_<InputArguments>(m, "InputArguments", "The command line's input options, for run().")
      .def(py::init<>())
      .def_readwrite("header", &InputArguments::header)
      .def_readwrite("row_names", &InputArguments::row_names)
      .def_readwrite("sep", &InputArguments::separator)
      .def_readwrite("decimal_comma", &InputArguments::decimal_comma)
      .def_readwrite("transpose", &InputArguments::transpose)
      .def_readwrite("strict", &InputArguments::strict)
      .def_readwrite("max_input_bytes", &InputArguments::max_input_bytes);
  m.def("run", &run, py::arg("input"), py::arg("out_dir"), py::arg("fast"), py::arg("threads"), py::arg("only"),
        py::arg("input_options"), py::arg("similarity"), py::arg("write_similarity"),
        "The command line's run: writes results.txt and results2.txt in out_dir.");
  m.def("analyze_discarding", &analyze_discarding, py::arg("data").noconvert(), py::arg("fast"), py::arg("threads"),
        "Both phases into sinks that keep nothing: the engine's own time, for the benchmark.");
}
