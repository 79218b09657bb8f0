// Which controls the operator can reach: the tab order of a dialog.
#pragma once

#include <vector>

#include "platform/dialog.h"

namespace terminal {

// A text that does not fit its cells: a static text with more lines than
// rows, an edit box with more characters than its field.
bool Overflows(const ui::ControlState& control);

// Whether Tab can reach the control: shown, and a push button, check box,
// combo box or edit box with a tab stop, or a text that overflows, so that
// the operator can scroll it.
bool TakesFocus(const ui::ControlState& control);

// The indexes of the controls that take the focus, in tab order.
std::vector<int> TabOrder(const std::vector<ui::ControlState>& controls);

// The control after current in the order (before it for direction < 0),
// wrapping at the ends. current is a control index that need not be in the
// order itself (-1 for none); -1 when the order is empty.
int NextFocus(const std::vector<int>& order, int current, int direction);

}  // namespace terminal
