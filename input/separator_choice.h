// --sep auto: the separator that the first lines of a table agree on.
#pragma once

#include <string_view>

#include "input/field_reader.h"

namespace infodiv {

// What the choice needs to know of the table's options.
struct SeparatorHints {
  bool header = false;         // the first line names the columns
  bool row_names = false;      // a header may then hold one field fewer
  bool decimal_comma = false;  // ',' is no candidate
};

// The candidates ',' (unless the decimal mark is ','), ';' and tab are tried
// on the first 20 lines, quotes respected: one that splits every line into
// the same number (at least 2) of fields is taken (the header may hold one
// field fewer with row names); when none does, runs of blanks are tried the
// same way. Two characters that both fit, or no candidate that fits while
// some occurs, stop the run ("Unclear separator" naming `source` and the
// lines looked at); text without any candidate is one column (',').
Separator choose_separator(std::string_view text, SeparatorHints hints, std::string_view source);

}  // namespace infodiv
