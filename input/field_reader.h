// Splitting text into records of fields: the one splitter of both readers.
// The plain matrix reader splits at every ',' and nothing else; the table
// reader adds quotes, other separators and skipped blank lines.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace infodiv {

enum class SeparatorKind {
  Character,  // one given character: ',', ';', a tab, ...
  Blanks,     // a run of spaces and tabs, as in R's read.table; blanks at the
              // start or end of a line separate nothing
  Automatic,  // picked from the first lines (separator_choice.h)
};

struct Separator {
  SeparatorKind kind = SeparatorKind::Character;
  char character = ',';  // the separator of SeparatorKind::Character

  bool operator==(const Separator&) const = default;
};

// The separator that an option value names: "tab", "space" (runs of blanks),
// "auto", or one character that is neither a letter, a digit, a blank, a
// line end, a quote nor part of a number ("," ";" "|" ":" a tab ...); nothing
// for anything else.
std::optional<Separator> separator_from_name(std::string_view name);
// The usage message for an option value that names no separator.
std::string no_separator_message(std::string_view name);

// How messages name a separator: "','", "tab", "space", "auto".
std::string separator_name(Separator separator);

struct FieldRules {
  Separator separator;  // Character or Blanks
  // Fields may be quoted as in RFC 4180: after any blanks, "..." holds any
  // text, separators and line ends included, with "" standing for one quote.
  bool quotes = true;
  // A line that is empty or holds only blanks is no record; without this an
  // empty line is a record without fields.
  bool skip_blank_lines = true;
};

struct Field {
  std::string_view text;  // without its quotes, "" unescaped
  std::size_t line = 0;   // where it starts, from 1
};

// Splits text into records, one per line (a quoted field may span lines).
// A line ends at LF, CR LF or a lone CR; a UTF-8 byte-order mark at the start
// is skipped (text_rules.h). Lines are counted as the file counts them, also
// inside quotes and in skipped lines.
//
// With quotes: blanks after the closing quote are dropped, other text there
// stops the run ("Text after closing quote"), and a quote that never closes
// stops it at the line and field where it opens ("Unterminated quote"); both
// name `source`. A quote inside an unquoted field is text.
class FieldReader {
 public:
  FieldReader(std::string_view text, FieldRules rules, std::string_view source);

  // The next record into `fields`, which stay valid until the next call;
  // false at the end of the text.
  bool next(std::vector<Field>& fields);

  // The line on which the last record ended.
  std::size_t end_line() const noexcept { return end_line_; }
  // The number of a line after the text's last; call at the end of the text.
  std::size_t line_after_last() const noexcept;

 private:
  bool is_blank(char c) const noexcept;
  bool at_line_end() const noexcept;
  void skip_blanks() noexcept;
  void take_line_end() noexcept;
  bool skip_blank_lines() noexcept;
  Field read_field(std::size_t number);
  Field read_quoted_field(std::size_t quote, std::size_t number);
  std::size_t unquoted_end(std::size_t from) const noexcept;

  std::string_view text_;
  FieldRules rules_;
  std::string_view source_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;      // the line that pos_ is on
  std::size_t end_line_ = 0;  // the line on which the last record ended
  std::deque<std::string> unescaped_;  // quoted fields that held "", for this record
};

}  // namespace infodiv
