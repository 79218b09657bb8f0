/*
 * Turns the operator's keys, clicks and wheel steps into changes of the DialogView or into
 * CDialog::Operator calls. HandleKey, HandleClick and HandleWheel first look at view.openList:
 * while it names an existing control, the list takes the input and the controls under it get none.
 * Otherwise keys go by view.focus, while clicks and the wheel search the controls under the
 * pointer. Code that moves the highlight may overshoot, because KeepHighlightShown brings
 * highlight and listTop back into range afterwards. The view holds indices rather than pointers,
 * so each entry point checks them against the current controls before use.
 */
#include "platform/terminal/dialog_input.h"

#include <algorithm>

#include "platform/terminal/focus.h"
#include "platform/terminal/text.h"

namespace terminal {
namespace {

using ui::ControlKind;

int RowCount(const ui::ControlState& combo) {
  return static_cast<int>(combo.rows.size());
}

// The 2 taken off are the list's top and bottom frame rows, so a list 8 cells high shows 6 rows.
int ListRows(const ui::CDialog& dialog, int combo) {
  return ListCells(dialog.Controls()[static_cast<std::size_t>(combo)], ClientCells(dialog.Template()))
             .height -
         2;
}

// Needs view.openList to be a valid index. The window moves only as far as it must: with 20 rows,
// 6 shown, listTop 0 and highlight 9, listTop becomes 9 - 6 + 1 = 4, showing rows 4 to 9.
void KeepHighlightShown(const ui::CDialog& dialog, DialogView& view) {
  int shown = ListRows(dialog, view.openList);
  int count = RowCount(dialog.Controls()[static_cast<std::size_t>(view.openList)]);
  // The inner max keeps the upper bound at 0 for an empty list; std::clamp is undefined when its
  // upper bound is below the lower.
  view.highlight = std::clamp(view.highlight, 0, std::max(0, count - 1));
  if (view.highlight < view.listTop) view.listTop = view.highlight;
  if (view.highlight >= view.listTop + shown) view.listTop = view.highlight - shown + 1;
  view.listTop = std::clamp(view.listTop, 0, std::max(0, count - shown));
}

void OpenList(const ui::CDialog& dialog, DialogView& view, int combo) {
  view.openList = combo;
  int selected = dialog.Controls()[static_cast<std::size_t>(combo)].selected;
  // A negative selection means no row is selected, so the highlight starts on the first.
  view.highlight = selected >= 0 ? selected : 0;
  view.listTop = 0;
  KeepHighlightShown(dialog, view);
}

// Closes the list; a row other than the selected one becomes the selection
// and the dialog hears of the change (true).
bool ChooseHighlighted(ui::CDialog& dialog, DialogView& view) {
  const ui::ControlState& combo = dialog.Controls()[static_cast<std::size_t>(view.openList)];
  int id = combo.tmpl.id;
  // The count check matters for an empty list, where the highlight rests at 0 although there is no
  // row 0.
  bool changed = view.highlight < RowCount(combo) && view.highlight != combo.selected;
  // Row, id and result are taken and the list is closed before the dialog is called, so nothing
  // here reads combo or the view after a call that may change the controls.
  int row = view.highlight;
  view.openList = -1;
  if (changed) dialog.OperatorSelect(id, row);
  return changed;
}

void MoveFocus(const ui::CDialog& dialog, DialogView& view, int direction) {
  int next = NextFocus(TabOrder(dialog.Controls()), view.focus, direction);
  // A negative result leaves the focus where it was.
  if (next >= 0) view.focus = next;
}

void ScrollBy(const ui::ControlState& control, DialogView& view, int index, int amount) {
  // Clamping the sum also pulls back an old offset that has become too large because the text got
  // shorter.
  view.SetScroll(index, std::clamp(view.ScrollOf(index) + amount, 0, MaxScroll(control)));
}

bool ListKey(ui::CDialog& dialog, DialogView& view, Key key) {
  int shown = ListRows(dialog, view.openList);
  switch (key) {
    case Key::Up:
      --view.highlight;
      break;
    case Key::Down:
      ++view.highlight;
      break;
    case Key::PageUp:
      view.highlight -= shown;
      break;
    case Key::PageDown:
      view.highlight += shown;
      break;
    case Key::Home:
      view.highlight = 0;
      break;
    case Key::End:
      // An empty list gives -1 here, which KeepHighlightShown raises to 0.
      view.highlight = RowCount(dialog.Controls()[static_cast<std::size_t>(view.openList)]) - 1;
      break;
    case Key::Enter:
    case Key::Space:
      return ChooseHighlighted(dialog, view);
    case Key::Escape:
      view.openList = -1;
      return false;
    case Key::Tab:
    case Key::BackTab:
      view.openList = -1;
      MoveFocus(dialog, view, key == Key::Tab ? 1 : -1);
      return false;
    case Key::Left:
    case Key::Right:
      return false;
  }
  KeepHighlightShown(dialog, view);
  return false;
}

}  // namespace

int DialogView::ScrollOf(int control) const {
  // The vector grows only when an offset is set, so a control beyond its end counts as unscrolled.
  return control >= 0 && control < static_cast<int>(scroll.size()) ? scroll[static_cast<std::size_t>(control)]
                                                                   : 0;
}

void DialogView::SetScroll(int control, int value) {
  if (control < 0) return;
  if (control >= static_cast<int>(scroll.size())) scroll.resize(static_cast<std::size_t>(control) + 1, 0);
  scroll[static_cast<std::size_t>(control)] = value;
}

int MaxScroll(const ui::ControlState& control) {
  CellRect cells = TextCells(control.tmpl);
  switch (control.tmpl.kind) {
    case ControlKind::StaticText:
      // Counts lines after wrapping to the control's width: 12 wrapped lines in 5 rows can scroll
      // by 7.
      return std::max(0, static_cast<int>(WrapText(control.text, cells.width).size()) - cells.height);
    case ControlKind::EditBox:
      return std::max(0, static_cast<int>(control.text.size()) - cells.width);
    default:
      return 0;
  }
}

void FocusFirst(const ui::CDialog& dialog, DialogView& view) {
  std::vector<int> order = TabOrder(dialog.Controls());
  view.focus = order.empty() ? -1 : order.front();
}

bool HandleKey(ui::CDialog& dialog, DialogView& view, Key key) {
  const std::vector<ui::ControlState>& controls = dialog.Controls();
  if (view.openList >= 0 && view.openList < static_cast<int>(controls.size())) {
    return ListKey(dialog, view, key);
  }
  // Also drops an index that no longer fits the controls.
  view.openList = -1;
  int f = view.focus;
  const ui::ControlState* focused =
      f >= 0 && f < static_cast<int>(controls.size()) && controls[static_cast<std::size_t>(f)].visible
          ? &controls[static_cast<std::size_t>(f)]
          : nullptr;
  // GroupBox stands in for no usable focus: no case below acts on it, so arrows move the focus and
  // focused is dereferenced only when it is set.
  ControlKind kind = focused != nullptr ? focused->tmpl.kind : ControlKind::GroupBox;
  bool scrollsLines = kind == ControlKind::StaticText;
  bool scrollsColumns = kind == ControlKind::EditBox;
  // A page of text keeps one line of the previous page in sight, so 5 rows scroll by 4; an edit
  // box moves by its full width.
  int page = focused != nullptr ? std::max(1, TextCells(focused->tmpl).height - 1) : 1;
  if (scrollsColumns) page = TextCells(focused->tmpl).width;
  switch (key) {
    case Key::Tab:
      MoveFocus(dialog, view, 1);
      break;
    case Key::BackTab:
      MoveFocus(dialog, view, -1);
      break;
    case Key::Escape:
      dialog.OperatorEscape();
      return true;
    case Key::Enter:
    case Key::Space:
      if (focused == nullptr) {
        // Enter ends the dialog only if the tab order is empty; with controls present but none
        // focused, it does nothing.
        if (key != Key::Enter || !TabOrder(controls).empty()) return false;
        dialog.OperatorEnter();
        return true;
      }
      if (kind == ControlKind::PushButton || kind == ControlKind::CheckBox) {
        dialog.OperatorClick(focused->tmpl.id);
        return true;
      }
      if (kind == ControlKind::ComboBox) OpenList(dialog, view, f);
      break;
    case Key::Down:
      if (kind == ControlKind::ComboBox)
        OpenList(dialog, view, f);
      else if (scrollsLines)
        ScrollBy(*focused, view, f, 1);
      else
        MoveFocus(dialog, view, 1);
      break;
    case Key::Up:
      if (scrollsLines)
        ScrollBy(*focused, view, f, -1);
      else
        MoveFocus(dialog, view, -1);
      break;
    case Key::Right:
      if (scrollsColumns)
        ScrollBy(*focused, view, f, 1);
      else
        MoveFocus(dialog, view, 1);
      break;
    case Key::Left:
      if (scrollsColumns)
        ScrollBy(*focused, view, f, -1);
      else
        MoveFocus(dialog, view, -1);
      break;
    case Key::PageDown:
    case Key::PageUp:
      if (scrollsLines || scrollsColumns) ScrollBy(*focused, view, f, key == Key::PageDown ? page : -page);
      break;
    case Key::Home:
    case Key::End:
      // No clamping is needed, as both values are the ends of the allowed range.
      if (scrollsLines || scrollsColumns) view.SetScroll(f, key == Key::Home ? 0 : MaxScroll(*focused));
      break;
  }
  return false;
}

bool HandleClick(ui::CDialog& dialog, DialogView& view, Cell at) {
  const std::vector<ui::ControlState>& controls = dialog.Controls();
  if (view.openList >= 0 && view.openList < static_cast<int>(controls.size())) {
    CellRect list =
        ListCells(controls[static_cast<std::size_t>(view.openList)], ClientCells(dialog.Template()));
    if (!list.Contains(at)) {
      view.openList = -1;
      return false;
    }
    // Skips the frame's top row: with list.y 10 and listTop 4, a click at y 12 is row 1, index 5.
    int row = at.y - (list.y + 1);
    int index = view.listTop + row;
    // A click on the list's frame leaves it open.
    if (row < 0 || row >= list.height - 2 ||
        index >= RowCount(controls[static_cast<std::size_t>(view.openList)]))
      return false;
    view.highlight = index;
    return ChooseHighlighted(dialog, view);
  }
  view.openList = -1;
  // The control drawn last lies on top.
  for (int i = static_cast<int>(controls.size()) - 1; i >= 0; --i) {
    const ui::ControlState& c = controls[static_cast<std::size_t>(i)];
    if (!HitCells(c).Contains(at)) continue;
    switch (c.tmpl.kind) {
      case ControlKind::PushButton:
      case ControlKind::CheckBox:
        view.focus = i;
        dialog.OperatorClick(c.tmpl.id);
        return true;
      case ControlKind::ComboBox:
        view.focus = i;
        OpenList(dialog, view, i);
        return false;
      case ControlKind::EditBox:
        view.focus = i;
        return false;
      case ControlKind::StaticText:
        // A text that fits lets the click through to a control beneath it.
        if (!Overflows(c)) continue;
        view.focus = i;
        return false;
      case ControlKind::GroupBox:
      case ControlKind::ProgressBar:
        continue;
    }
  }
  return false;
}

bool HandleWheel(ui::CDialog& dialog, DialogView& view, Cell at, int lines) {
  const std::vector<ui::ControlState>& controls = dialog.Controls();
  if (view.openList >= 0 && view.openList < static_cast<int>(controls.size())) {
    // The pointer's position is ignored while a list is open.
    view.highlight += lines;
    KeepHighlightShown(dialog, view);
    return true;
  }
  for (int i = static_cast<int>(controls.size()) - 1; i >= 0; --i) {
    const ui::ControlState& c = controls[static_cast<std::size_t>(i)];
    // An overflowing text takes the wheel even at its end, so the view does not start scrolling
    // instead.
    if (c.tmpl.kind == ControlKind::StaticText && HitCells(c).Contains(at) && Overflows(c)) {
      ScrollBy(c, view, i, lines);
      return true;
    }
  }
  return false;
}

}  // namespace terminal
