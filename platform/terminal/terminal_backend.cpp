/*
 * Shows the dialogs on a curses screen. Each notification from a dialog updates its entry in
 * windows_ or its DialogView and then calls Redraw, which paints the whole picture anew from that
 * state. The entries are kept from the bottom window to the top one, and scroll_ is shared by all
 * of them. Before Open succeeds and after Close, the bookkeeping goes on but nothing is drawn.
 * Standard output is held back while the screen is open.
 */
#include "platform/terminal/terminal_backend.h"

#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "platform/terminal/drawing.h"
#include "platform/terminal/layout.h"
#include "platform/terminal/wide_curses.h"

namespace terminal {
namespace {

// Escape alone must end a dialog at once, not after curses' default second
// of waiting for the rest of a key sequence.
constexpr int kEscapeDelayMs = 25;

// Notifications name a control by id, while the view counts by index. The first match wins; -1
// means there is none.
int IndexOf(const ui::CDialog& dialog, int id) {
  const std::vector<ui::ControlState>& controls = dialog.Controls();
  for (std::size_t i = 0; i < controls.size(); ++i)
    if (controls[i].tmpl.id == id) return static_cast<int>(i);
  return -1;
}

}  // namespace

// The result is a curses key code above KEY_MIN, so AddKey files it with the function keys.
int FunctionKey(int n) {
  return KEY_F(n);
}

TerminalBackend::TerminalBackend() = default;

TerminalBackend::~TerminalBackend() {
  Close();
}

bool TerminalBackend::Open(std::string& error) {
  if (IsOpen()) return true;
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    error = "standard input and output are not a terminal";
    return false;
  }
  // Only the character set follows the operator's locale: the system's own
  // number formatting stays as the C locale has it.
  std::setlocale(LC_CTYPE, "");
  // newterm reports failure with a null pointer, where initscr would end the program.
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    const char* term = std::getenv("TERM");
    error = std::string("curses cannot drive the terminal type '") + (term != nullptr ? term : "") + "'";
    return false;
  }
  set_term(screen);
  screen_ = screen;
  cbreak();
  noecho();
  // Needed for function keys and the mouse to arrive as single key codes instead of raw escape
  // sequences.
  keypad(stdscr, TRUE);
  curs_set(0);
  set_escdelay(kEscapeDelayMs);
  // Presses rather than clicks: a click is reported only after curses waits
  // to tell it from a double click.
  mouseinterval(0);
  // Buttons 4 and 5 are how curses reports the mouse wheel.
  mousemask(BUTTON1_PRESSED | BUTTON1_CLICKED | BUTTON4_PRESSED | BUTTON5_PRESSED, nullptr);
  Redraw();
  return true;
}

void TerminalBackend::Close() {
  if (!IsOpen()) return;
  // The order matters: endwin gives the terminal back before the screen is freed, and only then
  // can the held output appear as ordinary text.
  endwin();
  delscreen(static_cast<SCREEN*>(screen_));
  screen_ = nullptr;
  if (!heldOutput_.empty()) {
    std::fwrite(heldOutput_.data(), 1, heldOutput_.size(), stdout);
    std::fflush(stdout);
    heldOutput_.clear();
  }
}

void TerminalBackend::SetStatusBar(std::string text) {
  barLines_.clear();
  std::string_view rest = text;
  // Empty lines in the middle are kept, but a line break at the end adds no row: "a\n" gives one
  // row and "a\n\nb" three.
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    barLines_.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  Redraw();
}

void TerminalBackend::AddKey(int key, std::function<void()> action) {
  // Codes from KEY_MIN up are curses' own, and smaller ones are characters. Adding a key again
  // replaces its action.
  if (key >= KEY_MIN)
    functionKeys_[key] = std::move(action);
  else
    characterKeys_[key] = std::move(action);
}

void TerminalBackend::EndModal() {
  // Only the innermost modal dialog is ended.
  if (!modal_.empty()) modal_.back()->OperatorEscape();
}

// The pointer leads into windows_, so it is good only until an entry is added, moved or erased.
TerminalBackend::Window* TerminalBackend::Find(const ui::CDialog& dialog) {
  for (Window& w : windows_)
    if (w.dialog == &dialog) return &w;
  return nullptr;
}

// Bottom window first, the order in which DrawPicture must paint them.
std::vector<TerminalBackend::Window*> TerminalBackend::ShownWindows() {
  std::vector<Window*> shown;
  for (Window& w : windows_)
    if (w.dialog->IsCreated() && w.dialog->IsVisible() && !w.dialog->HasEnded()) shown.push_back(&w);
  return shown;
}

bool TerminalBackend::ScreenTooSmall() const {
  return TooSmall(COLS, LINES, BarRows());
}

Stage TerminalBackend::CurrentStage() {
  // A smaller dialog range, after the screen or the bar has changed, can leave scroll_ too large.
  // Storing the limited value keeps later steps in line with the picture.
  scroll_ = ClampViewScroll(scroll_, COLS, LINES, BarRows());
  return StageFor(COLS, LINES, BarRows(), scroll_);
}

void TerminalBackend::Reveal(const CellRect& cells) {
  if (IsOpen()) scroll_ = RevealInView(scroll_, cells, COLS, LINES, BarRows());
}

void TerminalBackend::RevealFocus(ui::CDialog& dialog, const DialogView& view) {
  const std::vector<ui::ControlState>& controls = dialog.Controls();
  if (!IsOpen() || view.focus < 0 || view.focus >= static_cast<int>(controls.size())) return;
  // CurrentStage limits scroll_ before the cells are worked out, so they match the scroll that
  // Reveal passes on.
  Cell origin = ClientOrigin(WindowCells(dialog.Template(), CurrentStage().dialogs));
  const ui::ControlState& focused = controls[static_cast<std::size_t>(view.focus)];
  CellRect cells = HitCells(focused);
  // HitCells is empty for a hidden control or one without use by the operator; its plain cells
  // stand in then.
  if (cells.width == 0) cells = ControlCells(focused.tmpl);
  if (view.openList == view.focus) cells = ListCells(focused, ClientCells(dialog.Template()));
  Reveal({cells.x + origin.x, cells.y + origin.y, cells.width, cells.height});
}

void TerminalBackend::Redraw() {
  if (!IsOpen()) return;
  erase();
  if (ScreenTooSmall())
    DrawTooSmall(COLS, LINES, BarRows());
  else
    DrawPicture();
  // Though everything is repainted in memory, curses sends only the cells that differ from the
  // terminal.
  wnoutrefresh(stdscr);
  doupdate();
}

void TerminalBackend::DrawPicture() {
  // Windows come first, then the message box over them, then the bar.
  Stage stage = CurrentStage();
  for (Window* w : ShownWindows())
    DrawWindow(*w->dialog, *w->view, WindowCells(w->dialog->Template(), stage.dialogs), stage.view);
  // A box is laid out on the view, so that it shows whole wherever the view is.
  if (box_ != nullptr) {
    BoxLayout layout = LayoutMessageBox(box_->caption, box_->text, box_->icon, stage.view);
    DrawMessageBox(box_->caption, box_->icon, layout, box_->scroll);
  }
  if (!barLines_.empty()) DrawStatusBar(stage.bar, barLines_);
}

void TerminalBackend::Created(ui::CDialog& dialog) {
  // A dialog created again keeps its entry but starts with a fresh view, and counts as not yet
  // shown.
  Window* w = Find(dialog);
  if (w == nullptr) {
    windows_.push_back(Window{&dialog, std::make_unique<DialogView>()});
    w = &windows_.back();
  } else {
    *w->view = DialogView();
    w->shownBefore = false;
  }
  // The view is allocated separately, so this pointer stays good when windows_ grows or is
  // reordered.
  dialog.backendData = w->view.get();
}

void TerminalBackend::ControlAdded(ui::CDialog&, int) {
  Redraw();
}

void TerminalBackend::ControlShown(ui::CDialog&, int) {
  Redraw();
}

void TerminalBackend::Shown(ui::CDialog& dialog, bool visible) {
  Window* w = Find(dialog);
  if (w != nullptr && visible) {
    // Only the first showing sets the focus; a dialog hidden and shown again keeps the one it had.
    if (!w->shownBefore) {
      FocusFirst(dialog, *w->view);
      w->shownBefore = true;
    }
    // The window shown last lies on top, and the view turns to it.
    auto it = windows_.begin() + (w - windows_.data());
    // Moves the entry to the end and keeps the others in order: A, B, C becomes B, C, A when A is
    // shown. After this, w points to a different window.
    std::rotate(it, it + 1, windows_.end());
    if (IsOpen()) Reveal(WindowCells(dialog.Template(), CurrentStage().dialogs));
  }
  Redraw();
}

void TerminalBackend::TextChanged(ui::CDialog& dialog, int control) {
  // A new text shows from its start, as a window does when its text is set.
  if (Window* w = Find(dialog)) w->view->SetScroll(IndexOf(dialog, control), 0);
  Redraw();
}

void TerminalBackend::RowsChanged(ui::CDialog& dialog, int control) {
  Window* w = Find(dialog);
  // An open list is closed, since its top row and highlight belonged to the old rows.
  if (w != nullptr && w->view->openList == IndexOf(dialog, control)) w->view->openList = -1;
  Redraw();
}

void TerminalBackend::CheckChanged(ui::CDialog&, int) {
  Redraw();
}

void TerminalBackend::ProgressChanged(ui::CDialog&, int) {
  Redraw();
}

void TerminalBackend::Ended(ui::CDialog& dialog, int) {
  if (Window* w = Find(dialog)) w->view->openList = -1;
  Redraw();
}

void TerminalBackend::Destroyed(ui::CDialog& dialog) {
  auto it =
      std::find_if(windows_.begin(), windows_.end(), [&](const Window& w) { return w.dialog == &dialog; });
  if (it != windows_.end()) windows_.erase(it);
  // Erasing the entry freed the view, so the dialog must not keep its pointer.
  dialog.backendData = nullptr;
  Redraw();
}

void TerminalBackend::StandardOutput(std::string_view text) {
  // Written now it would land in the middle of the picture.
  if (IsOpen()) {
    // Close writes the collected text in the order it came.
    heldOutput_ += text;
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace terminal
