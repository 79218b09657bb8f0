// The operator's keys and clicks on a dialog: focus, pressing, ticking,
// the open list of a combo box and scrolling texts. Everything reaches the
// dialog through CDialog::Operator*(); no curses here.
#pragma once

#include <vector>

#include "platform/dialog.h"
#include "platform/terminal/layout.h"

namespace terminal {

enum class Key { Tab, BackTab, Enter, Space, Escape, Up, Down, Left, Right, PageUp, PageDown, Home, End };

// What the front end keeps for a dialog window beside the library's
// control state. Controls are named by their index in CDialog::Controls().
struct DialogView {
  int focus = -1;           // the control with the focus, -1 for none
  int openList = -1;        // the combo box whose list is open, -1 for none
  int highlight = 0;        // the row highlighted in the open list
  int listTop = 0;          // the first row the open list shows
  std::vector<int> scroll;  // per control: first line of a text, first column of an edit box

  int ScrollOf(int control) const;
  void SetScroll(int control, int value);
};

// How far a text or an edit box can scroll.
int MaxScroll(const ui::ControlState& control);

// Gives the focus to the first control of the tab order, as a dialog does
// when it first shows.
void FocusFirst(const ui::CDialog& dialog, DialogView& view);

// One key on the dialog that runs modally. Tab and Shift-Tab move the focus;
// Space and Enter press a button, tick a check box or open a combo box's
// list; Enter with no control to take it ends the dialog as Enter does; the
// arrows, Page Up/Down, Home and End move in an open list or scroll the
// focused text, and elsewhere move the focus; Escape closes an open list,
// or else ends the dialog as Escape does. Choosing another row of the list
// with Enter or Space selects it; Tab leaves the list without a change.
// True when the dialog heard of the key (a command ran, or it ended).
bool HandleKey(ui::CDialog& dialog, DialogView& view, Key key);

// A click at a cell relative to the client origin: presses a button, ticks
// a check box, opens (or chooses in) a combo box's list, focuses an edit box
// or an overflowing text. While a list is open any click outside it only
// closes it. True when the dialog heard of the click.
bool HandleClick(ui::CDialog& dialog, DialogView& view, Cell at);

// The mouse wheel at a cell: moves in an open list or scrolls the text under
// the pointer by lines (negative: up). False when neither is there, so the
// wheel may scroll the view instead.
bool HandleWheel(ui::CDialog& dialog, DialogView& view, Cell at, int lines);

}  // namespace terminal
