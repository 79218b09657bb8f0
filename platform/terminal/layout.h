// Where things go on a terminal: dialog units to character cells, the
// picture's place on the screen, each control's cells and the message-box
// frame. Pure arithmetic, no curses, so it is tested on its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dialog.h"
#include "platform/dialog_template.h"

namespace terminal {

// One cell is 4 dialog units wide and 8 high, so a dialog keeps its shape
// and a 309 by 255 dialog becomes 77 by 32 cells.
inline constexpr int kUnitsPerColumn = 4;
inline constexpr int kUnitsPerRow = 8;

// The area the dialogs are centred in: the main dialog with its caption bar
// (77 by 33) and a column to spare on each side. The host's status bar
// lies below it.
inline constexpr int kDialogColumns = 80;
inline constexpr int kDialogRows = 33;
// The least a terminal must show of the dialogs: a push button's or check
// box's label whole, and a message box with a line of text. Below that the
// view gives way to a notice.
inline constexpr int kMinViewColumns = 20;
inline constexpr int kMinViewRows = 5;

struct Cell {
  int x = 0;
  int y = 0;
};

struct CellRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int Right() const { return x + width; }    // one past the last column
  int Bottom() const { return y + height; }  // one past the last row
  bool Contains(Cell c) const { return c.x >= x && c.x < Right() && c.y >= y && c.y < Bottom(); }
  bool operator==(const CellRect&) const = default;
};

// A dialog's client area in cells, each side rounded to the nearest cell.
CellRect ClientCells(const ui::DialogTemplate& dialog);

// Sunken or bordered static texts carry a frame.
bool IsFramedText(const ui::ControlTemplate& control);

// The cells of a control, relative to the client origin. Columns take every
// cell the rectangle touches, so a control that ends on a group box's edge
// stays inside the box's line; rows take the nearest cell boundaries, so
// controls one row apart in units do not collide. A framed text takes every
// row it touches: its frame costs a row above and below and the text keeps
// as many rows as the window shows.
CellRect ControlCells(const ui::ControlTemplate& control);

// Where the text of a control goes: inside the frame of a framed text,
// between the brackets of an edit box, the whole cells otherwise.
CellRect TextCells(const ui::ControlTemplate& control);

// The picture on a screen of the given size with a status bar of barRows
// lines. When the screen holds the dialog area and the bar, both stay
// together in its middle. Otherwise the dialogs are seen through a view:
// the screen above the bar, scrolled by `scroll` cells into the dialog area
// along each side that does not fit (the other side stays centred), and the
// bar takes the screen's last lines.
struct Stage {
  CellRect dialogs;  // the dialog area in screen cells; above or left of the screen when scrolled
  CellRect view;     // the screen cells that show dialogs
  CellRect bar;
};
bool TooSmall(int columns, int lines, int barRows);
Stage StageFor(int columns, int lines, int barRows, Cell scroll);
// How far the view scrolls at most on each side (0 where the dialogs fit).
Cell MaxViewScroll(int columns, int lines, int barRows);
// The scroll, kept within 0 and the most.
Cell ClampViewScroll(Cell scroll, int columns, int lines, int barRows);
// The least change of the scroll that brings target (screen cells at the
// present scroll) into the view; the top left of a target larger than the
// view. The result is clamped.
Cell RevealInView(Cell scroll, const CellRect& target, int columns, int lines, int barRows);

// A dialog's window on the screen: its caption bar above the client area.
// The frame's other three sides take the client's outermost cells, which
// the templates keep free as a margin.
CellRect WindowCells(const ui::DialogTemplate& dialog, const CellRect& area);
// The screen cell of the client origin of a window.
Cell ClientOrigin(const CellRect& window);

// A label and its first column relative to the control's left cell.
struct Label {
  std::string text;
  int x = 0;
};
// "[ text ]" when it fits the button, else "[text]", centred; a label wider
// than the button spills over its sides equally.
Label ButtonLabel(std::string_view text, int width);
// "[x] text" or "[ ] text" from the left cell.
Label CheckLabel(std::string_view text, bool checked);

// The cells a click hits for a control (its drawn label included), relative
// to the client origin. Empty for controls the operator cannot use.
CellRect HitCells(const ui::ControlState& control);

// The frame of a combo box's open list: below its field, as many rows as it
// has (at least one) up to the room left in the client area.
CellRect ListCells(const ui::ControlState& combo, const CellRect& client);

// Filled cells of a progress bar of the given width.
int FilledCells(int low, int high, int position, int width);

// A message box: frame, text lines and OK button in screen cells.
struct BoxLayout {
  CellRect frame;
  Cell icon;                       // where the icon mark goes
  CellRect text;                   // the rows of text shown
  std::vector<std::string> lines;  // every line of the text, wrapped
  CellRect button;                 // "[ OK ]"
  int MaxScroll() const;           // first line shown at most
};
inline constexpr std::string_view kOkLabel = "[ OK ]";
// The icon mark in front of the text ("" for none).
std::string_view IconMark(ui::Icon icon);
BoxLayout LayoutMessageBox(std::string_view caption, std::string_view text, ui::Icon icon,
                           const CellRect& area);

}  // namespace terminal
