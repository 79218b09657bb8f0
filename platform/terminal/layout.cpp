/*
 * Computes cell rectangles for the drawing code and the mouse from dialog units and the screen
 * size. StageFor places the dialog area, the view and the bar; WindowCells centres a window in
 * that area; ClientOrigin then links screen cells with ControlCells and its relatives, which count
 * from the client origin. Labels and lists are measured by the same functions that drawing uses,
 * so a click lands on what is shown. No state is kept: the scroll is passed in, and a new one is
 * returned.
 */
#include "platform/terminal/layout.h"

#include <algorithm>

#include "platform/terminal/text.h"

namespace terminal {
namespace {

// Dialog units are never negative in a template.
int FloorDiv(int v, int d) {
  return v / d;
}
// Any remainder takes one more cell: 9 units at 4 a column give 12 / 4 = 3.
int CeilDiv(int v, int d) {
  return (v + d - 1) / d;
}
// Halves round up: 12 units at 8 a row give 32 / 16 = 2, while 11 give 30 / 16 = 1.
int RoundDiv(int v, int d) {
  return (2 * v + d) / (2 * d);
}

int Length(std::string_view s) {
  return static_cast<int>(s.size());
}

}  // namespace

CellRect ClientCells(const ui::DialogTemplate& dialog) {
  return {0, 0, RoundDiv(dialog.width, kUnitsPerColumn), RoundDiv(dialog.height, kUnitsPerRow)};
}

bool IsFramedText(const ui::ControlTemplate& control) {
  return control.kind == ui::ControlKind::StaticText && (control.style & (ui::kSunken | ui::kBorder)) != 0;
}

CellRect ControlCells(const ui::ControlTemplate& control) {
  const ui::Rect& r = control.rect;
  int left = FloorDiv(r.x, kUnitsPerColumn);
  // The edges are converted, not the width: x 7 and width 50 run from column 1 to (57 + 3) / 4 =
  // 15, which makes 14 columns.
  int right = CeilDiv(r.x + r.width, kUnitsPerColumn);
  int top = 0;
  int bottom = 0;
  if (IsFramedText(control)) {
    top = FloorDiv(r.y, kUnitsPerRow);
    bottom = CeilDiv(r.y + r.height, kUnitsPerRow);
  } else {
    top = RoundDiv(r.y, kUnitsPerRow);
    bottom = RoundDiv(r.y + r.height, kUnitsPerRow);
  }
  // A control thinner than a cell still gets one, so later code can count on a width and height of
  // at least 1.
  return {left, top, std::max(1, right - left), std::max(1, bottom - top)};
}

CellRect TextCells(const ui::ControlTemplate& control) {
  CellRect cells = ControlCells(control);
  switch (control.kind) {
    case ui::ControlKind::StaticText:
      // Three cells each way are the least that leave a text cell inside the frame. DrawStatic
      // compares the widths to learn which case was taken.
      if (IsFramedText(control) && cells.width >= 3 && cells.height >= 3)
        return {cells.x + 1, cells.y + 1, cells.width - 2, cells.height - 2};
      return cells;
    case ui::ControlKind::EditBox:
      if (cells.width >= 3) return {cells.x + 1, cells.y, cells.width - 2, 1};
      return {cells.x, cells.y, cells.width, 1};
    case ui::ControlKind::ComboBox:
      // "[" text, the arrow and "]".
      if (cells.width >= 4) return {cells.x + 1, cells.y, cells.width - 3, 1};
      return {cells.x, cells.y, cells.width, 1};
    default:
      return cells;
  }
}

bool TooSmall(int columns, int lines, int barRows) {
  return columns < kMinViewColumns || lines - barRows < kMinViewRows;
}

namespace {

// One side of the picture: where the dialog area starts on the screen, and
// the first cell and length of the view.
struct Side {
  int dialogs = 0;
  int view = 0;
  int length = 0;
};

// room: the screen's cells on this side; extra: what the bar adds to the
// dialogs on it.
Side PlaceSide(int room, int needed, int extra, int scroll) {
  // Everything fits, so the scroll is ignored and the group is centred: 50 lines with a bar of 2
  // start at (50 - 33 - 2) / 2 = 7.
  if (room >= needed + extra) {
    int start = (room - needed - extra) / 2;
    return {start, start, needed};
  }
  // On 24 lines with a bar of 2, 22 rows show and the scroll runs from 0 to 11; a scroll of 5 puts
  // the dialog area's top at -5.
  int shown = room - extra;
  return {-std::clamp(scroll, 0, std::max(0, needed - shown)), 0, shown};
}

}  // namespace

Stage StageFor(int columns, int lines, int barRows, Cell scroll) {
  // The bar lies below the dialogs, so it takes room only from the height.
  Side across = PlaceSide(columns, kDialogColumns, 0, scroll.x);
  Side down = PlaceSide(lines, kDialogRows, barRows, scroll.y);
  Stage stage;
  stage.dialogs = {across.dialogs, down.dialogs, kDialogColumns, kDialogRows};
  stage.view = {across.view, down.view, across.length, down.length};
  stage.bar = {across.view, down.view + down.length, across.length, barRows};
  return stage;
}

// Must agree with the limit in PlaceSide, or the stored scroll and the picture would drift apart.
Cell MaxViewScroll(int columns, int lines, int barRows) {
  return {std::max(0, kDialogColumns - columns), std::max(0, kDialogRows - (lines - barRows))};
}

Cell ClampViewScroll(Cell scroll, int columns, int lines, int barRows) {
  Cell most = MaxViewScroll(columns, lines, barRows);
  return {std::clamp(scroll.x, 0, most.x), std::clamp(scroll.y, 0, most.y)};
}

namespace {

// The shift along one side that brings [start, end) into [first, last).
int Reveal(int start, int end, int first, int last) {
  // Tested first, so a target longer than the view is lined up at its start rather than its end.
  if (start < first || end - start > last - first) return start - first;
  if (end > last) return end - last;
  return 0;
}

}  // namespace

Cell RevealInView(Cell scroll, const CellRect& target, int columns, int lines, int barRows) {
  CellRect view = StageFor(columns, lines, barRows, scroll).view;
  // Scrolling further moves the picture up and left, so a target past the far edge adds to the
  // scroll: rows 30 to 34 in a view of 0 to 21 add 35 - 22 = 13. The scroll passed in must be
  // within its limits already, as StageFor limits only its own copy.
  Cell moved{scroll.x + Reveal(target.x, target.Right(), view.x, view.Right()),
             scroll.y + Reveal(target.y, target.Bottom(), view.y, view.Bottom())};
  return ClampViewScroll(moved, columns, lines, barRows);
}

CellRect WindowCells(const ui::DialogTemplate& dialog, const CellRect& area) {
  CellRect client = ClientCells(dialog);
  int width = client.width;
  // The extra row is the caption bar: a client of 77 by 32 makes a window of 77 by 33, one column
  // in from the left of the area.
  int height = client.height + 1;
  // Centred, though the area lie partly off the screen (a scrolled view).
  return {area.x + (area.width - width) / 2, area.y + (area.height - height) / 2, width, height};
}

Cell ClientOrigin(const CellRect& window) {
  return {window.x, window.y + 1};
}

Label ButtonLabel(std::string_view text, int width) {
  std::string label = "[ " + std::string(text) + " ]";
  if (Length(label) > width) label = "[" + std::string(text) + "]";
  int spare = width - Length(label);
  // An odd overhang puts the extra cell on the left: "[Cancel]" on 5 cells has spare -3 and starts
  // at -2, so it spills two cells left and one right.
  return {label, spare >= 0 ? spare / 2 : -((1 - spare) / 2)};
}

Label CheckLabel(std::string_view text, bool checked) {
  return {std::string(checked ? "[x] " : "[ ] ") + std::string(text), 0};
}

CellRect HitCells(const ui::ControlState& control) {
  if (!control.visible) return {};
  CellRect cells = ControlCells(control.tmpl);
  switch (control.tmpl.kind) {
    case ui::ControlKind::PushButton: {
      Label label = ButtonLabel(control.text, cells.width);
      // Joins the button's cells with its label, whichever reaches further on each side.
      int left = std::min(cells.x, cells.x + label.x);
      int right = std::max(cells.Right(), cells.x + label.x + Length(label.text));
      return {left, cells.y, right - left, 1};
    }
    case ui::ControlKind::CheckBox: {
      // Passing false is enough, since both marks are equally long.
      int right = std::max(cells.Right(), cells.x + Length(CheckLabel(control.text, false).text));
      return {cells.x, cells.y, right - cells.x, 1};
    }
    case ui::ControlKind::ComboBox:
    case ui::ControlKind::EditBox:
      return {cells.x, cells.y, cells.width, 1};
    case ui::ControlKind::StaticText:
      return cells;
    case ui::ControlKind::GroupBox:
    case ui::ControlKind::ProgressBar:
      break;
  }
  // An empty rectangle contains no cell, so no click can hit it.
  return {};
}

CellRect ListCells(const ui::ControlState& combo, const CellRect& client) {
  CellRect field = ControlCells(combo.tmpl);
  int wanted = std::max(1, static_cast<int>(combo.rows.size()));
  // The list and its frame stay above the window's bottom line.
  int room = (client.Bottom() - 1) - (field.y + 1) - 2;
  // With a client 32 high and a field in row 25, room is 31 - 26 - 2 = 3 rows. A combo box without
  // entries, or without room below it, still gets one row.
  int shown = std::clamp(wanted, 1, std::max(1, room));
  return {field.x, field.y + 1, field.width, shown + 2};
}

int FilledCells(int low, int high, int position, int width) {
  if (high <= low || width <= 0) return 0;
  int p = std::clamp(position, low, high);
  // Rounds down, so the bar is full only at high: 99 of 0 to 100 on 20 cells fills 19. The product
  // is formed in long long because it may not fit an int.
  return static_cast<int>(static_cast<long long>(p - low) * width / (high - low));
}

int BoxLayout::MaxScroll() const {
  return std::max(0, static_cast<int>(lines.size()) - text.height);
}

std::string_view IconMark(ui::Icon icon) {
  switch (icon) {
    case ui::Icon::Exclamation:
      return "[!]";
    case ui::Icon::Stop:
      return "[X]";
    case ui::Icon::Information:
      return "[i]";
    case ui::Icon::None:
      break;
  }
  return "";
}

BoxLayout LayoutMessageBox(std::string_view caption, std::string_view text, ui::Icon icon,
                           const CellRect& area) {
  // Frame, two blanks of margin, the mark and a blank, the text, two blanks, frame.
  constexpr int kSides = 6;
  // Caption line, blank above the button, button, frame; and a blank above
  // the text when there is room for it.
  constexpr int kFixedRows = 4;
  BoxLayout box;
  int markWidth = IconMark(icon).empty() ? 0 : Length(IconMark(icon)) + 1;
  // The lines are measured at width 0 first, and wrapped to the room left only if the resulting
  // box is wider than the area.
  box.lines = WrapText(text, 0);
  int textWidth = 0;
  for (const std::string& line : box.lines) textWidth = std::max(textWidth, Length(line));
  int width = std::max({textWidth + markWidth + kSides, Length(caption) + 8, Length(kOkLabel) + 8});
  if (width > area.width) {
    width = area.width;
    box.lines = WrapText(text, std::max(1, width - kSides - markWidth));
  }
  int lineCount = static_cast<int>(box.lines.size());
  // One line needs 6 rows with the margin. In an area of 5 the margin goes, and the box still fits
  // exactly.
  int topMargin = lineCount + kFixedRows + 1 <= area.height ? 1 : 0;
  // Lines beyond these rows are reached by scrolling: 30 lines in an area 22 high show 18 at a
  // time.
  int rows = std::clamp(lineCount, 1, std::max(1, area.height - kFixedRows - topMargin));
  int height = rows + kFixedRows + topMargin;
  // A box larger than the area starts at the area's top left corner instead of before it.
  box.frame = {area.x + std::max(0, (area.width - width) / 2),
               area.y + std::max(0, (area.height - height) / 2), width, height};
  int top = box.frame.y + 1 + topMargin;
  box.icon = {box.frame.x + 3, top};
  box.text = {box.frame.x + 3 + markWidth, top, width - kSides - markWidth, rows};
  box.button = {box.frame.x + (width - Length(kOkLabel)) / 2, box.frame.Bottom() - 2, Length(kOkLabel), 1};
  return box;
}

}  // namespace terminal
