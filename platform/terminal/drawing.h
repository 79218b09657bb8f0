// Drawing on the curses screen: dialog windows with their controls, message
// boxes, the status bar and the notice for a terminal that is too small.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dialog.h"
#include "platform/terminal/dialog_input.h"
#include "platform/terminal/layout.h"

namespace terminal {

// A dialog in the screen cells of its window (caption bar included), as far
// as it lies inside clip (the view).
void DrawWindow(const ui::CDialog& dialog, const DialogView& view, const CellRect& window,
                const CellRect& clip);
// A message box, its text shown from line scroll on.
void DrawMessageBox(std::string_view caption, ui::Icon icon, const BoxLayout& box, int scroll);
// The host's bar, one row for each of its lines.
void DrawStatusBar(const CellRect& bar, const std::vector<std::string>& lines);
// What a screen too small for the view shows instead.
void DrawTooSmall(int columns, int lines, int barRows);

}  // namespace terminal
