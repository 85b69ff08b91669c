#pragma once
// Fix requests: what a shortcut, the tray, a double Shift or the hint asks of the fix worker.
#include <cstdint>

#include "shell/app.h"

namespace qado::fixer {

enum class FixMode : std::uint8_t { Auto = 0, ToArabic = 1, ToEnglish = 2, Undo = 3, Digits = 4 };

// Starts a fix of this mode on a thread of its own and returns at once. Any thread.
void start_fix(shell::App& app, FixMode mode);

}  // namespace qado::fixer
