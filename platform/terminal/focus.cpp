/*
 * Works out which controls the focus can reach and steps between them. TabOrder collects the
 * indexes that TakesFocus accepts, in rising order, and NextFocus walks that list. Nothing is
 * stored: the order depends on visibility, style and text length, so it must be built again after
 * any of these change.
 */
#include "platform/terminal/focus.h"

#include "platform/terminal/layout.h"
#include "platform/terminal/text.h"

namespace terminal {

bool Overflows(const ui::ControlState& control) {
  CellRect cells = TextCells(control.tmpl);
  switch (control.tmpl.kind) {
    case ui::ControlKind::StaticText:
      return static_cast<int>(WrapText(control.text, cells.width).size()) > cells.height;
    case ui::ControlKind::EditBox:
      return static_cast<int>(control.text.size()) > cells.width;
    default:
      return false;
  }
}

bool TakesFocus(const ui::ControlState& control) {
  if (!control.visible) return false;
  switch (control.tmpl.kind) {
    case ui::ControlKind::PushButton:
    case ui::ControlKind::CheckBox:
    case ui::ControlKind::ComboBox:
      return (control.tmpl.style & ui::kTabStop) != 0;
    case ui::ControlKind::EditBox:
      return (control.tmpl.style & ui::kTabStop) != 0 || Overflows(control);
    case ui::ControlKind::StaticText:
      return Overflows(control);
    case ui::ControlKind::GroupBox:
    case ui::ControlKind::ProgressBar:
      break;
  }
  return false;
}

std::vector<int> TabOrder(const std::vector<ui::ControlState>& controls) {
  std::vector<int> order;
  for (std::size_t i = 0; i < controls.size(); ++i)
    if (TakesFocus(controls[i])) order.push_back(static_cast<int>(i));
  return order;
}

int NextFocus(const std::vector<int>& order, int current, int direction) {
  if (order.empty()) return -1;
  // Relies on the rising order, not on finding current in it: with 1, 4, 6 and current 5, forward
  // gives 6 and backward 4.
  if (direction >= 0) {
    for (int index : order)
      if (index > current) return index;
    return order.front();
  }
  // Without a current control, going backward starts at the last one.
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if (*it < current || current < 0) return *it;
  return order.back();
}

}  // namespace terminal
