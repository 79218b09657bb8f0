// A message box's text with its long lines that hold a path in brackets
// ("[P:\LINE]") broken at blanks, before the box breaks them itself: Wine
// breaks such a line inside the path, at its backslash. A line is broken at
// its last blank within the width; a word longer than the width stands
// whole on a line of its own. Every other line is left to the box, as the
// texts have always been shown.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace win32 {

// The widest line, in characters, that every box holds unbroken on the
// screens the stations have (640 by 480 and up).
inline constexpr std::size_t kBoxLineWidth = 56;

std::string PathsKeptWhole(std::string_view text, std::size_t width = kBoxLineWidth);

}  // namespace win32
