/*
 * Paints dialogs, message boxes, the status bar and the too-small notice onto the curses standard
 * screen. Each entry function builds a Painter with a clip rectangle, and each cell goes through
 * its Char or Glyph, which drop what falls outside the clip or the screen. Control positions come
 * from the layout functions relative to a window's client origin, and Offset moves them to screen
 * cells. Later drawing covers earlier drawing, so the order of calls sets what lies on top.
 * Nothing here keeps state or refreshes the terminal: curses must be running, and the caller
 * erases before and refreshes after.
 */
#include "platform/terminal/drawing.h"

#include <algorithm>
#include <string>

#include "platform/terminal/focus.h"
#include "platform/terminal/text.h"
#include "platform/terminal/wide_curses.h"

namespace terminal {
namespace {

using ui::ControlKind;

// An int, because it is compared with and subtracted from cell counts whose difference may be
// negative.
int Length(std::string_view s) {
  return static_cast<int>(s.size());
}

// Draws cells inside a clipping rectangle (and the screen).
class Painter {
 public:
  explicit Painter(const CellRect& clip) : clip_(clip) {}

  void Char(int y, int x, wchar_t c, attr_t attr = A_NORMAL) const {
    if (!Visible(y, x)) return;
    wchar_t text[2] = {c, L'\0'};
    cchar_t cell;
    // The cell itself carries no attribute: curses merges in the one attrset made current. It is
    // set back to normal afterwards so that it does not leak into the next cell drawn.
    setcchar(&cell, text, A_NORMAL, 0, nullptr);
    attrset(attr);
    mvadd_wch(y, x, &cell);
    attrset(A_NORMAL);
  }

  void Glyph(int y, int x, const cchar_t* glyph, attr_t attr = A_NORMAL) const {
    if (!Visible(y, x)) return;
    // The WACS glyphs are shared constants, so the attribute can only come from the screen's
    // current one.
    attrset(attr);
    mvadd_wch(y, x, glyph);
    attrset(A_NORMAL);
  }

  // 8-bit text, one cell a byte, at most width cells.
  void Text(int y, int x, std::string_view text, int width, attr_t attr = A_NORMAL) const {
    // A longer text is cut at the right. A width of zero or less draws nothing, so callers can
    // pass a remainder such as bar.width - 2 unchecked.
    int n = std::min(Length(text), width);
    for (int i = 0; i < n; ++i)
      Char(y, x + i, DisplayChar(static_cast<unsigned char>(text[static_cast<std::size_t>(i)])), attr);
  }

  void Text(int y, int x, std::string_view text, attr_t attr = A_NORMAL) const {
    Text(y, x, text, Length(text), attr);
  }

  // Writes blanks rather than skipping cells, so it also wipes whatever was drawn there before.
  void Fill(const CellRect& r, attr_t attr = A_NORMAL) const {
    for (int y = r.y; y < r.Bottom(); ++y)
      for (int x = r.x; x < r.Right(); ++x) Char(y, x, L' ', attr);
  }

  void Frame(const CellRect& r, bool doubleLine, attr_t attr = A_NORMAL) const {
    // Below two cells a side the opposite edges would fall on the same cells, so nothing is drawn.
    if (r.width < 2 || r.height < 2) return;
    const cchar_t* h = doubleLine ? WACS_D_HLINE : WACS_HLINE;
    const cchar_t* v = doubleLine ? WACS_D_VLINE : WACS_VLINE;
    // The edges leave out the corners, which come last: a frame 5 wide at x 0 has lines in columns
    // 1 to 3 and corners in 0 and 4.
    for (int x = r.x + 1; x < r.Right() - 1; ++x) {
      Glyph(r.y, x, h, attr);
      Glyph(r.Bottom() - 1, x, h, attr);
    }
    for (int y = r.y + 1; y < r.Bottom() - 1; ++y) {
      Glyph(y, r.x, v, attr);
      Glyph(y, r.Right() - 1, v, attr);
    }
    Glyph(r.y, r.x, doubleLine ? WACS_D_ULCORNER : WACS_ULCORNER, attr);
    Glyph(r.y, r.Right() - 1, doubleLine ? WACS_D_URCORNER : WACS_URCORNER, attr);
    Glyph(r.Bottom() - 1, r.x, doubleLine ? WACS_D_LLCORNER : WACS_LLCORNER, attr);
    Glyph(r.Bottom() - 1, r.Right() - 1, doubleLine ? WACS_D_LRCORNER : WACS_LRCORNER, attr);
  }

 private:
  // The screen bounds are tested besides the clip, because a clip may reach past the screen. LINES
  // and COLS are read for each cell, so a new screen size counts at once.
  bool Visible(int y, int x) const {
    return clip_.Contains({x, y}) && y >= 0 && x >= 0 && y < LINES && x < COLS;
  }
  CellRect clip_;
};

CellRect Offset(const CellRect& r, Cell origin) {
  return {r.x + origin.x, r.y + origin.y, r.width, r.height};
}

// Rectangles that do not meet give a width or height of 0, which contains no cell: columns 0 to 9
// and 12 to 16 give x 12 and max(0, 10 - 12) = 0.
CellRect Intersect(const CellRect& a, const CellRect& b) {
  int x = std::max(a.x, b.x);
  int y = std::max(a.y, b.y);
  return {x, y, std::max(0, std::min(a.Right(), b.Right()) - x),
          std::max(0, std::min(a.Bottom(), b.Bottom()) - y)};
}

Align AlignOf(const ui::ControlTemplate& t) {
  // Centring wins when both style bits are set.
  if ((t.style & ui::kCentre) != 0) return Align::Centre;
  if ((t.style & ui::kRight) != 0) return Align::Right;
  return Align::Left;
}

// " caption " on a frame's top line.
void Caption(const Painter& p, const CellRect& frame, std::string_view caption) {
  // The text starts two cells in and gets width - 4 cells, so a corner and a piece of line stay on
  // each side. A frame 20 wide shows 16 cells, which is 14 characters of caption and its two
  // blanks.
  if (caption.empty() || frame.width < 6) return;
  std::string text = " " + std::string(caption) + " ";
  p.Text(frame.y, frame.x + 2, text, frame.width - 4, A_BOLD);
}

void DrawStatic(const Painter& p, const ui::ControlState& c, int scroll, bool focused, Cell origin) {
  CellRect cells = Offset(ControlCells(c.tmpl), origin);
  CellRect text = Offset(TextCells(c.tmpl), origin);
  // TextCells gives back the whole rectangle when a framed text is too small to lose a border.
  // Drawing the frame then would put it under the text, so it is left out.
  bool framed = IsFramedText(c.tmpl) && text.width != cells.width;
  if (framed) p.Frame(cells, false, focused ? A_BOLD : A_NORMAL);
  std::vector<std::string> lines = WrapText(c.text, text.width);
  int first = std::clamp(scroll, 0, std::max(0, static_cast<int>(lines.size()) - text.height));
  Align align = AlignOf(c.tmpl);
  for (int row = 0; row < text.height && first + row < static_cast<int>(lines.size()); ++row) {
    const std::string& line = lines[static_cast<std::size_t>(first + row)];
    p.Text(text.y + row, text.x + AlignedColumn(Length(line), text.width, align), line, text.width);
  }
  // Marks on the frame for the lines above and below what is shown.
  if (framed && first > 0) p.Glyph(cells.y, cells.Right() - 2, WACS_UARROW, A_BOLD);
  if (framed && first + text.height < static_cast<int>(lines.size()))
    p.Glyph(cells.Bottom() - 1, cells.Right() - 2, WACS_DARROW, A_BOLD);
}

void DrawEdit(const Painter& p, const ui::ControlState& c, int scroll, bool focused, Cell origin) {
  CellRect cells = Offset(ControlCells(c.tmpl), origin);
  CellRect text = Offset(TextCells(c.tmpl), origin);
  int length = Length(c.text);
  // The scroll counts characters here, not lines: 30 characters in a field of 10 start at 20 at
  // most.
  int first = std::clamp(scroll, 0, std::max(0, length - text.width));
  // The brackets have cells of their own only if TextCells left them out of the text. Each turns
  // into an arrow head when text is hidden on its side.
  if (text.width != cells.width) {
    p.Char(cells.y, cells.x, first > 0 ? L'<' : L'[');
    p.Char(cells.y, cells.Right() - 1, first + text.width < length ? L'>' : L']');
  }
  attr_t attr = focused ? A_REVERSE : A_NORMAL;
  // The whole field is filled first, so the reverse bar of a focused edit box spans its width even
  // when the text is short.
  p.Fill({text.x, text.y, text.width, 1}, attr);
  // The clamp above keeps first within the text, so substr cannot throw, even for an empty one.
  std::string_view shown = std::string_view(c.text).substr(static_cast<std::size_t>(first));
  // Alignment applies only to a text that fits. A longer one starts at the field's first column,
  // and the scroll alone chooses the part shown.
  int column = length <= text.width ? AlignedColumn(length, text.width, AlignOf(c.tmpl)) : 0;
  p.Text(text.y, text.x + column, shown, text.width - column, attr);
}

// From 4 cells on, the field is divided as TextCells does it: at a width of 10 the bracket takes
// column 0, the text 1 to 7, the arrow 8 and the closing bracket 9.
void DrawCombo(const Painter& p, const ui::ControlState& c, bool focused, Cell origin) {
  CellRect cells = Offset(ControlCells(c.tmpl), origin);
  CellRect text = Offset(TextCells(c.tmpl), origin);
  attr_t attr = focused ? A_REVERSE : A_NORMAL;
  p.Char(cells.y, cells.x, L'[');
  p.Fill({text.x, text.y, text.width, 1}, attr);
  // A selection outside the rows, such as -1, leaves the field blank.
  if (c.selected >= 0 && c.selected < static_cast<int>(c.rows.size()))
    p.Text(text.y, text.x, c.rows[static_cast<std::size_t>(c.selected)], text.width, attr);
  p.Glyph(cells.y, text.Right(), WACS_DARROW, attr);
  p.Char(cells.y, cells.Right() - 1, L']');
}

void DrawList(const Painter& p, const ui::ControlState& c, const DialogView& view, const CellRect& client,
              Cell origin) {
  CellRect list = Offset(ListCells(c, client), origin);
  // Blanks the area first, because the list lies over controls that are already drawn.
  p.Fill(list);
  p.Frame(list, false);
  int shown = list.height - 2;
  int count = static_cast<int>(c.rows.size());
  // Unlike the scrolls of static texts and edit boxes, listTop is taken as it stands and must not
  // be negative. Rows past the last entry stay blank.
  for (int row = 0; row < shown && view.listTop + row < count; ++row) {
    int index = view.listTop + row;
    attr_t attr = index == view.highlight ? A_REVERSE : A_NORMAL;
    // Filling the row before its text makes the highlight reach across the list, not just under
    // the characters.
    p.Fill({list.x + 1, list.y + 1 + row, list.width - 2, 1}, attr);
    p.Text(list.y + 1 + row, list.x + 1, c.rows[static_cast<std::size_t>(index)], list.width - 2, attr);
  }
  if (view.listTop > 0) p.Glyph(list.y, list.Right() - 2, WACS_UARROW, A_BOLD);
  if (view.listTop + shown < count) p.Glyph(list.Bottom() - 1, list.Right() - 2, WACS_DARROW, A_BOLD);
}

// Only the lines and the title are drawn, without a fill, so what lies inside the group stays. The
// title overwrites the top line from the third cell on.
void DrawGroup(const Painter& p, const ui::ControlState& c, Cell origin) {
  CellRect cells = Offset(ControlCells(c.tmpl), origin);
  p.Frame(cells, false);
  if (cells.width >= 5) p.Text(cells.y, cells.x + 2, c.text, cells.width - 4);
}

void DrawProgress(const Painter& p, const ui::ControlState& c, Cell origin) {
  CellRect cells = Offset(ControlCells(c.tmpl), origin);
  // Only the first row of the control is used. FilledCells returns 0 to the width, so the two
  // glyphs together cover the bar exactly.
  int filled = FilledCells(c.low, c.high, c.position, cells.width);
  for (int i = 0; i < cells.width; ++i) p.Glyph(cells.y, cells.x + i, i < filled ? WACS_BLOCK : WACS_BOARD);
}

// index is the control's place in the dialog's list. Focus and scroll in the view are looked up by
// it, not by the control's id.
void DrawControl(const Painter& p, const ui::ControlState& c, const DialogView& view, int index,
                 Cell origin) {
  bool focused = view.focus == index;
  CellRect cells = Offset(ControlCells(c.tmpl), origin);
  switch (c.tmpl.kind) {
    case ControlKind::PushButton: {
      Label label = ButtonLabel(c.text, cells.width);
      // No width is passed, so a label wider than the button is drawn whole; label.x is then
      // negative and the label starts left of the button. HitCells counts the same cells as
      // clickable.
      p.Text(cells.y, cells.x + label.x, label.text, focused ? A_REVERSE : A_NORMAL);
      break;
    }
    case ControlKind::CheckBox:
      p.Text(cells.y, cells.x, CheckLabel(c.text, c.checked).text, focused ? A_REVERSE : A_NORMAL);
      break;
    case ControlKind::StaticText:
      DrawStatic(p, c, view.ScrollOf(index), focused, origin);
      break;
    case ControlKind::EditBox:
      DrawEdit(p, c, view.ScrollOf(index), focused, origin);
      break;
    case ControlKind::ComboBox:
      DrawCombo(p, c, focused, origin);
      break;
    case ControlKind::GroupBox:
      DrawGroup(p, c, origin);
      break;
    case ControlKind::ProgressBar:
      DrawProgress(p, c, origin);
      break;
  }
}

}  // namespace

void DrawWindow(const ui::CDialog& dialog, const DialogView& view, const CellRect& window,
                const CellRect& clip) {
  // Filling the window hides the windows drawn before it, so callers draw from the bottom of the
  // stack to the top.
  Painter outer(Intersect(window, clip));
  outer.Fill(window);
  outer.Frame(window, false);
  Caption(outer, window, dialog.Template().caption);
  // Taken from the unclipped window, so controls keep their places when part of the window is
  // scrolled out of the view.
  Cell origin = ClientOrigin(window);
  // Controls stay inside the frame.
  Painter inner(Intersect({window.x + 1, window.y + 1, window.width - 2, window.height - 2}, clip));
  const std::vector<ui::ControlState>& controls = dialog.Controls();
  // Group boxes first: a control inside one is drawn over its lines.
  for (std::size_t i = 0; i < controls.size(); ++i)
    if (controls[i].visible && controls[i].tmpl.kind == ControlKind::GroupBox)
      DrawControl(inner, controls[i], view, static_cast<int>(i), origin);
  for (std::size_t i = 0; i < controls.size(); ++i)
    if (controls[i].visible && controls[i].tmpl.kind != ControlKind::GroupBox)
      DrawControl(inner, controls[i], view, static_cast<int>(i), origin);
  // The open list comes last so that it covers the controls below its field. An index of -1 means
  // no list is open.
  if (view.openList >= 0 && view.openList < static_cast<int>(controls.size()))
    DrawList(inner, controls[static_cast<std::size_t>(view.openList)], view, ClientCells(dialog.Template()),
             origin);
}

void DrawMessageBox(std::string_view caption, ui::Icon icon, const BoxLayout& box, int scroll) {
  // The clip is the box's own frame, not the view: the layout has already placed the box on the
  // view.
  Painter p(box.frame);
  p.Fill(box.frame);
  p.Frame(box.frame, true);
  Caption(p, box.frame, caption);
  p.Text(box.icon.y, box.icon.x, IconMark(icon), A_BOLD);
  // Limited again here, since a box laid out for a larger screen may show more rows and so allow
  // less scrolling.
  int first = std::clamp(scroll, 0, box.MaxScroll());
  for (int row = 0; row < box.text.height && first + row < static_cast<int>(box.lines.size()); ++row)
    p.Text(box.text.y + row, box.text.x, box.lines[static_cast<std::size_t>(first + row)], box.text.width);
  // The marks sit on the right frame line beside the first and last rows of text, where they cover
  // no character.
  if (first > 0) p.Glyph(box.text.y, box.frame.Right() - 1, WACS_UARROW, A_BOLD);
  if (first < box.MaxScroll()) p.Glyph(box.text.Bottom() - 1, box.frame.Right() - 1, WACS_DARROW, A_BOLD);
  p.Text(box.button.y, box.button.x, kOkLabel, A_REVERSE);
}

void DrawStatusBar(const CellRect& bar, const std::vector<std::string>& lines) {
  Painter p(bar);
  p.Fill(bar, A_REVERSE);
  // Stops at whichever runs out first; rows of the bar without a line keep the reverse blanks.
  for (int row = 0; row < bar.height && row < static_cast<int>(lines.size()); ++row)
    p.Text(bar.y + row, bar.x + 1, lines[static_cast<std::size_t>(row)], bar.width - 2, A_REVERSE);
}

void DrawTooSmall(int columns, int lines, int barRows) {
  std::string text =
      "The terminal is too small: the dialogs need at least " + std::to_string(kMinViewColumns) +
      " columns and " + std::to_string(kMinViewRows + barRows) + " lines, this one has " +
      std::to_string(columns) + " by " + std::to_string(lines) + ".\nEnlarge it and the dialogs come back.";
  // Leaves a blank column on each side, but never asks for a width below 1, as a screen of one or
  // two columns would.
  std::vector<std::string> rows = WrapText(text, std::max(1, columns - 2));
  Painter p({0, 0, columns, lines});
  int top = std::max(0, (lines - static_cast<int>(rows.size())) / 2);
  for (std::size_t i = 0; i < rows.size(); ++i)
    p.Text(top + static_cast<int>(i), AlignedColumn(Length(rows[i]), columns, Align::Centre), rows[i],
           A_BOLD);
}

}  // namespace terminal
