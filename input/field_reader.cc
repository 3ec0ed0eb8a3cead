#include "input/field_reader.h"

#include "core/run_error.h"
#include "input/text_rules.h"

namespace infodiv {
namespace {

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<Separator> separator_from_name(std::string_view name) {
  if (name == "tab") return Separator{SeparatorKind::Character, '\t'};
  if (name == "space") return Separator{SeparatorKind::Blanks, ' '};
  if (name == "auto") return Separator{SeparatorKind::Automatic, ','};
  if (name.size() != 1) return std::nullopt;
  const char c = name[0];
  const bool letter_or_digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  const bool punctuation = c > ' ' && c < 0x7F && !letter_or_digit && c != '"' && c != '.' && c != '+' && c != '-';
  if (c == '\t' || punctuation) return Separator{SeparatorKind::Character, c};
  return std::nullopt;
}

std::string separator_name(Separator separator) {
  switch (separator.kind) {
    case SeparatorKind::Blanks: return "space";
    case SeparatorKind::Automatic: return "auto";
    case SeparatorKind::Character: break;
  }
  if (separator.character == '\t') return "tab";
  return std::string("'") + separator.character + "'";
}

std::string no_separator_message(std::string_view name) {
  std::string message = "'";
  message.append(name);
  message.append("' names no separator: give one character such as ';' or '|', tab, space or auto");
  return message;
}

FieldReader::FieldReader(std::string_view text, FieldRules rules, std::string_view source)
    : text_(text), rules_(rules), source_(source), pos_(text_start(text)) {}

bool FieldReader::next(std::vector<Field>& fields) {
  fields.clear();
  unescaped_.clear();
  if (rules_.skip_blank_lines) {
    if (!skip_blank_lines()) return false;
  } else if (pos_ >= text_.size()) {
    return false;
  } else if (at_line_end()) {  // an empty line: a record without fields
    end_line_ = line_;
    take_line_end();
    return true;
  }
  const bool blanks = rules_.separator.kind == SeparatorKind::Blanks;
  for (;;) {
    if (blanks) skip_blanks();
    fields.push_back(read_field(fields.size() + 1));
    if (pos_ >= text_.size()) break;
    if (!blanks && text_[pos_] == rules_.separator.character) {
      ++pos_;
      continue;
    }
    if (blanks) {
      skip_blanks();
      if (!at_line_end()) continue;
    }
    break;
  }
  end_line_ = line_;
  take_line_end();
  return true;
}

std::size_t FieldReader::line_after_last() const noexcept {
  const bool last_line_open = pos_ > text_start(text_) && !text_.ends_with('\n') && !text_.ends_with('\r');
  return last_line_open ? line_ + 1 : line_;
}

// A blank within a line; a tab that separates fields is none.
bool FieldReader::is_blank(char c) const noexcept {
  return c == ' ' ||
         (c == '\t' && !(rules_.separator.kind == SeparatorKind::Character && rules_.separator.character == '\t'));
}

bool FieldReader::at_line_end() const noexcept {
  return pos_ >= text_.size() || text_[pos_] == '\n' || text_[pos_] == '\r';
}

void FieldReader::skip_blanks() noexcept {
  while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
}

// Steps over the line end at pos_, if any, and counts the line.
void FieldReader::take_line_end() noexcept {
  const std::size_t end = line_end_length(text_, pos_);
  if (end == 0) return;
  pos_ += end;
  ++line_;
}

// Moves to the start of the next line that holds more than blanks; false
// when there is none.
bool FieldReader::skip_blank_lines() noexcept {
  while (pos_ < text_.size()) {
    std::size_t p = pos_;
    while (p < text_.size() && is_space_or_tab(text_[p])) ++p;
    if (p < text_.size() && text_[p] != '\n' && text_[p] != '\r') return true;
    pos_ = p;
    take_line_end();
  }
  return false;
}

// Where an unquoted field that starts at `from` ends: at its separator, its
// line end or the end of the text.
std::size_t FieldReader::unquoted_end(std::size_t from) const noexcept {
  std::size_t end = from;
  // The plain reader's hot loop: one comparison per kind of stop.
  if (rules_.separator.kind == SeparatorKind::Character) {
    const char separator = rules_.separator.character;
    while (end < text_.size() && text_[end] != separator && text_[end] != '\n' && text_[end] != '\r') ++end;
  } else {
    while (end < text_.size() && !is_space_or_tab(text_[end]) && text_[end] != '\n' && text_[end] != '\r') ++end;
  }
  return end;
}

// The field at pos_ (field `number` of its record); leaves pos_ at the
// separator or line end after it.
Field FieldReader::read_field(std::size_t number) {
  if (rules_.quotes) {
    std::size_t p = pos_;
    while (p < text_.size() && is_blank(text_[p])) ++p;
    if (p < text_.size() && text_[p] == '"') return read_quoted_field(p, number);
  }
  const std::size_t end = unquoted_end(pos_);
  const Field field{text_.substr(pos_, end - pos_), line_};
  pos_ = end;
  return field;
}

// The quoted field whose opening quote is at `quote`: up to the quote that is
// not doubled, over line ends.
Field FieldReader::read_quoted_field(std::size_t quote, std::size_t number) {
  const std::size_t line = line_;
  std::size_t segment = quote + 1;  // start of the text not yet copied
  std::string* copy = nullptr;      // the unescaped text, once a "" needs it
  for (std::size_t scan = segment;;) {
    const std::size_t q = text_.find_first_of("\"\r\n", scan);
    if (q == std::string_view::npos) throw RunError(ErrorKind::UnterminatedQuote, field_place(source_, line, number));
    if (text_[q] != '"') {
      scan = q + line_end_length(text_, q);
      ++line_;
      continue;
    }
    if (q + 1 < text_.size() && text_[q + 1] == '"') {
      if (copy == nullptr) copy = &unescaped_.emplace_back();
      copy->append(text_.substr(segment, q + 1 - segment));
      segment = scan = q + 2;
      continue;
    }
    Field field{text_.substr(segment, q - segment), line};
    if (copy != nullptr) {
      copy->append(field.text);
      field.text = *copy;
    }
    pos_ = q + 1;
    // Blanks may follow the closing quote; anything else but a separator or
    // a line end is text that belongs nowhere.
    const std::size_t after = pos_;
    skip_blanks();
    const bool blank_separated = rules_.separator.kind == SeparatorKind::Blanks && pos_ > after;
    if (!at_line_end() && !blank_separated &&
        !(rules_.separator.kind == SeparatorKind::Character && text_[pos_] == rules_.separator.character)) {
      const std::size_t end = unquoted_end(pos_);
      throw RunError(ErrorKind::TextAfterClosingQuote,
                     field_place(source_, line, number) + ": " + quoted_excerpt(text_.substr(after, end - after)));
    }
    if (blank_separated) pos_ = after;  // the blanks separate this field from the next
    return field;
  }
}

}  // namespace infodiv
