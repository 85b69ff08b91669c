#pragma once
// The text of one fake window: code points with a caret, a selection anchor and an undo history.
// Undo steps: each paste is one step; a run of typed characters is one step, and so is a run of
// Backspaces; a run ends at an edit of another kind, an undo, or when the test sets the text or the
// selection.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qado::fake {

std::u32string utf8_to_u32(std::string_view text);  // invalid bytes become U+FFFD
std::string u32_to_utf8(std::u32string_view text);

class TextBuffer {
 public:
  enum class Edit { Typing, Erasing, Paste };

  const std::u32string& text() const { return text_; }
  std::size_t caret() const { return caret_; }
  std::u32string selection() const;
  bool has_selection() const { return caret_ != anchor_; }
  std::size_t undo_steps() const { return history_.size(); }

  // Replaces the whole text, caret at its end, no selection; the undo history is emptied.
  void set_text(std::u32string text);
  // Selects [start, end) clamped to the text, caret at end.
  void select(std::size_t start, std::size_t end);
  // Replaces the selection, or inserts at the caret.
  void insert(std::u32string_view text, Edit kind);
  // Deletes the selection, or the code point before the caret.
  // A terminal's line editor takes a letter with the marks on it at one Backspace.
  void backspace(bool with_marks = false);
  // Extends the selection from its anchor to the start of the caret's line.
  void select_to_line_start();
  bool undo();

 private:
  struct State {
    std::u32string text;
    std::size_t caret = 0;
    std::size_t anchor = 0;
  };
  void begin_edit(Edit kind);

  std::u32string text_;
  std::size_t caret_ = 0;
  std::size_t anchor_ = 0;
  std::vector<State> history_;
  bool in_run_ = false;
  Edit run_kind_ = Edit::Paste;
};

}  // namespace qado::fake
