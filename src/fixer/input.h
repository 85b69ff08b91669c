#pragma once
// Synthetic keyboard input: batches, the Ctrl chords, the wait for the user's keys to come up, and
// the replacement of text just before the caret.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "platform/input.h"
#include "platform/types.h"

namespace qado::fixer {

// After this long the modifiers are forced up rather than waited for.
inline constexpr std::chrono::milliseconds MODIFIER_WAIT_MAX{1200};

// Injects the batch; when fewer events go in than given, logs "SendInput sent {n}/{count}: ...".
void send_inputs(app::App& app, std::span<const platform::KeyInput> batch);
// Ctrl down, key down, key up, Ctrl up, as one batch.
void send_ctrl_chord(app::App& app, std::uint16_t vk);
// Returns 30 ms after Ctrl, Shift, Alt, both Windows keys and the given keys (those of the
// shortcut that asked for the fix) are all up; after 1.2 s taps an unassigned key (so that a lone
// Alt or Windows release opens no menu) and injects the release of every key still down.
void wait_modifiers_released(app::App& app, std::span<const std::uint16_t> also = {});

// Backspace down and up, `count` times.
std::vector<platform::KeyInput> backspace_batch(std::size_t count);
// The text as Unicode key events, down and up per UTF-16 code unit.
std::vector<platform::KeyInput> unicode_batch(std::string_view text);
// Types the text at the caret of the focused window.
void type_text(app::App& app, std::string_view text);

// The number of characters of a text as replace_selection counts them: code points.
std::size_t char_count(std::string_view text);

// How many Backspaces erase the text in the window: one per letter with its marks in a terminal,
// one per code point elsewhere.
std::size_t erase_count(app::App& app, platform::WindowId window, std::string_view erased);

// Erases `erased`, the text right before the caret of the window's focused control, and puts the
// text in its place: typed in a terminal, otherwise pasted through the clipboard (typed when the
// clipboard cannot be written), the user's clipboard put back afterwards. `still_wanted`, asked
// right before the erase, can call it off: then nothing is erased, the clipboard is left as it is
// and the result is false.
bool replace_selection(app::App& app, platform::WindowId window, std::string_view erased,
                       std::string_view text, const std::function<bool()>& still_wanted = {});

}  // namespace qado::fixer
