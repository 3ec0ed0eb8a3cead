#include "input/separator_choice.h"

#include <cstddef>
#include <string>
#include <vector>

#include "core/run_error.h"

namespace infodiv {
namespace {

// Lines that the choice looks at.
constexpr std::size_t kSeparatorProbeLines = 20;

// How many fields separator `separator` gives each of the first lines; empty
// when it cannot split them (a quote that never closes, text after one).
std::vector<std::size_t> probe_field_counts(std::string_view text, Separator separator, std::string_view source,
                                            std::size_t& last_line) {
  FieldReader reader(text, FieldRules{separator}, source);
  std::vector<Field> fields;
  std::vector<std::size_t> counts;
  try {
    while (counts.size() < kSeparatorProbeLines && reader.next(fields)) {
      counts.push_back(fields.size());
      last_line = reader.end_line();
    }
  } catch (const RunError&) {
    return {};
  }
  return counts;
}

// Every line splits into the same number (at least 2) of fields; a header
// with row names may hold one field fewer.
bool fits(const std::vector<std::size_t>& counts, SeparatorHints hints) {
  if (counts.empty()) return false;
  const bool skip_header = hints.header && counts.size() > 1;
  const std::size_t fields = counts[skip_header ? 1 : 0];
  if (fields < 2) return false;
  for (std::size_t l = skip_header ? 1 : 0; l < counts.size(); ++l) {
    if (counts[l] != fields) return false;
  }
  return !skip_header || counts[0] == fields || (hints.row_names && counts[0] + 1 == fields);
}

bool splits_any_line(const std::vector<std::size_t>& counts) {
  for (std::size_t c : counts) {
    if (c > 1) return true;
  }
  return false;
}

}  // namespace

Separator choose_separator(std::string_view text, SeparatorHints hints, std::string_view source) {
  std::vector<Separator> fitting;
  bool any_splits = false;
  std::size_t last_line = 1;
  for (char c : {',', ';', '\t'}) {
    if (c == ',' && hints.decimal_comma) continue;
    const Separator candidate{SeparatorKind::Character, c};
    const std::vector<std::size_t> counts = probe_field_counts(text, candidate, source, last_line);
    if (fits(counts, hints)) fitting.push_back(candidate);
    any_splits = any_splits || splits_any_line(counts);
  }
  if (fitting.empty()) {
    const Separator blanks{SeparatorKind::Blanks, ' '};
    const std::vector<std::size_t> counts = probe_field_counts(text, blanks, source, last_line);
    if (fits(counts, hints)) return blanks;
    any_splits = any_splits || splits_any_line(counts);
  }
  const std::string lines = std::string(source) + " lines 1 to " + std::to_string(last_line);
  if (fitting.size() > 1) {
    throw RunError(ErrorKind::UnclearSeparator, lines + " (" + separator_name(fitting[0]) + " and " +
                                                    separator_name(fitting[1]) +
                                                    " both split every line alike; choose one with --sep)");
  }
  if (fitting.size() == 1) return fitting[0];
  if (any_splits) {
    throw RunError(ErrorKind::UnclearSeparator,
                   lines + " (no separator splits every line into the same number of fields; choose one with --sep)");
  }
  return Separator{};  // one column
}

}  // namespace infodiv
