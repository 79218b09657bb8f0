// Drawing on the curses screen: dialog windows with their controls, message
// boxes, the status bar and the notice for a terminal that is too small.
#pragma once

#include <string_view>

#include "platform/dialog.h"
#include "platform/terminal/dialog_input.h"
#include "platform/terminal/layout.h"

namespace terminal {

// A dialog in the screen cells of its window (caption bar included).
void DrawWindow(const ui::CDialog& dialog, const DialogView& view, const CellRect& window);
// A message box, its text shown from line scroll on.
void DrawMessageBox(std::string_view caption, ui::Icon icon, const BoxLayout& box, int scroll);
// The host's one-line bar; nothing for an empty text.
void DrawStatusBar(const CellRect& bar, std::string_view text);
// What a screen too small for the picture shows instead.
void DrawTooSmall(int columns, int lines);

}  // namespace terminal
