/*
 * Converts between UTF-8 and code points, and edits the text of a fake window by moving the caret
 * and the anchor and recording undo snapshots. Every edit goes through begin_edit, which pushes a
 * full copy of text, caret and anchor unless the edit continues the current run of the same kind.
 * set_text, select, select_to_line_start and undo all end the run, so the next edit after any of
 * them starts a new undo step.
 */
#include "fake/text_buffer.h"

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"

namespace qado::fake {

// Decodes one sequence at a time and moves on by the length that decode reports, so the loop ends
// exactly at the end of the bytes.
std::u32string utf8_to_u32(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, len] = base::utf8::decode(text, i);
    out.push_back(cp == base::utf8::kInvalid ? U'\uFFFD' : cp);
    i += len;
  }
  return out;
}

std::string u32_to_utf8(std::u32string_view text) {
  std::string out;
  for (char32_t cp : text) {
    // Values above the Unicode range and surrogate halves cannot be encoded in UTF-8, so each of
    // them is written as U+FFFD.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    base::utf8::append(out, cp);
  }
  return out;
}

std::u32string TextBuffer::selection() const {
  const auto [lo, hi] = std::minmax(caret_, anchor_);
  return text_.substr(lo, hi - lo);
}

void TextBuffer::set_text(std::u32string text) {
  text_ = std::move(text);
  caret_ = anchor_ = text_.size();
  history_.clear();
  in_run_ = false;
}

void TextBuffer::select(std::size_t start, std::size_t end) {
  anchor_ = std::min(start, text_.size());
  caret_ = std::min(end, text_.size());
  in_run_ = false;
}

void TextBuffer::begin_edit(Edit kind) {
  // A later Typing or Erasing edit in the same run adds no snapshot, so one undo reverts the whole
  // run. Every Paste pushes its own snapshot.
  if (in_run_ && kind == run_kind_ && kind != Edit::Paste) return;
  history_.push_back(State{text_, caret_, anchor_});
  in_run_ = true;
  run_kind_ = kind;
}

void TextBuffer::insert(std::u32string_view text, Edit kind) {
  begin_edit(kind);
  const auto [lo, hi] = std::minmax(caret_, anchor_);
  text_.replace(lo, hi - lo, text);
  caret_ = anchor_ = lo + text.size();
}

void TextBuffer::backspace(bool with_marks) {
  const auto [lo, hi] = std::minmax(caret_, anchor_);
  if (lo == hi && lo == 0) return;
  begin_edit(Edit::Erasing);
  // With a selection, only the selection goes. Otherwise the code point before the caret goes, and
  // with_marks also walks back over combining marks: text "e" plus two marks with the caret at 3
  // erases [0, 3).
  std::size_t from = lo == hi ? lo - 1 : lo;
  if (lo == hi && with_marks)
    while (from > 0 && base::is_combining_mark(text_[from])) --from;
  text_.erase(from, hi - from);
  caret_ = anchor_ = from;
}

void TextBuffer::select_to_line_start() {
  // The search starts at the code point before the caret, so a caret just after a newline stays
  // where it is. Caret 0 has nothing before it and goes to 0.
  const std::size_t newline = caret_ == 0 ? std::u32string::npos : text_.rfind(U'\n', caret_ - 1);
  caret_ = newline == std::u32string::npos ? 0 : newline + 1;
  in_run_ = false;
}

bool TextBuffer::undo() {
  in_run_ = false;
  if (history_.empty()) return false;
  State& last = history_.back();
  text_ = std::move(last.text);
  caret_ = last.caret;
  anchor_ = last.anchor;
  history_.pop_back();
  return true;
}

}  // namespace qado::fake
