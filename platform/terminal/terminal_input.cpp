// The modal loops of the terminal front end: a dialog's and a message box's.
#include <algorithm>
#include <cstdio>

#include "platform/terminal/layout.h"
#include "platform/terminal/terminal_backend.h"
#include "platform/terminal/wide_curses.h"

namespace terminal {
namespace {

// Reads that fail this many times in a row mean the terminal has gone (end
// of input); the loops then end instead of spinning.
constexpr int kLostAfterErrors = 100;
constexpr int kWheelLines = 3;
constexpr int kEscape = 27;

// The dialog keys among a character or a curses function key.
bool ToKey(bool functionKey, int code, Key& key) {
  if (!functionKey) {
    switch (code) {
      case '\t':
        key = Key::Tab;
        return true;
      case '\n':
      case '\r':
        key = Key::Enter;
        return true;
      case ' ':
        key = Key::Space;
        return true;
      case kEscape:
        key = Key::Escape;
        return true;
      default:
        return false;
    }
  }
  switch (code) {
    case KEY_BTAB:
      key = Key::BackTab;
      return true;
    case KEY_ENTER:
      key = Key::Enter;
      return true;
    case KEY_UP:
      key = Key::Up;
      return true;
    case KEY_DOWN:
      key = Key::Down;
      return true;
    case KEY_LEFT:
      key = Key::Left;
      return true;
    case KEY_RIGHT:
      key = Key::Right;
      return true;
    case KEY_PPAGE:
      key = Key::PageUp;
      return true;
    case KEY_NPAGE:
      key = Key::PageDown;
      return true;
    case KEY_HOME:
      key = Key::Home;
      return true;
    case KEY_END:
      key = Key::End;
      return true;
    default:
      return false;
  }
}

}  // namespace

TerminalBackend::Input TerminalBackend::ReadInput() {
  Input input;
  wint_t ch = 0;
  int r = get_wch(&ch);
  if (r == ERR) {
    if (++errorsInARow_ >= kLostAfterErrors) input.kind = Input::Lost;
    return input;
  }
  errorsInARow_ = 0;
  input.code = static_cast<int>(ch);
  if (r != KEY_CODE_YES) {
    input.kind = Input::Char;
    return input;
  }
  if (ch == KEY_RESIZE) {
    input.kind = Input::Resize;
  } else if (ch == KEY_MOUSE) {
    MEVENT event;
    if (getmouse(&event) != OK) return input;
    input.x = event.x;
    input.y = event.y;
    if ((event.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED)) != 0) {
      input.kind = Input::Click;
    } else if ((event.bstate & (BUTTON4_PRESSED | BUTTON5_PRESSED)) != 0) {
      input.kind = Input::Wheel;
      input.lines = (event.bstate & BUTTON4_PRESSED) != 0 ? -kWheelLines : kWheelLines;
    }
  } else {
    input.kind = Input::Function;
  }
  return input;
}

bool TerminalBackend::RunHostKey(const Input& input) {
  std::map<int, std::function<void()>>* keys = nullptr;
  if (input.kind == Input::Char) keys = &characterKeys_;
  if (input.kind == Input::Function) keys = &functionKeys_;
  if (keys == nullptr) return false;
  auto found = keys->find(input.code);
  if (found == keys->end()) return false;
  // A copy: the action may register keys of its own.
  std::function<void()> action = found->second;
  action();
  return true;
}

bool TerminalBackend::ScrollView(const Input& input) {
  Stage stage = CurrentStage();
  if (stage.view.height >= kDialogRows) return false;
  int lines = 0;
  if (input.kind == Input::Wheel) lines = input.lines;
  if (input.kind == Input::Function && input.code == KEY_NPAGE) lines = stage.view.height - 1;
  if (input.kind == Input::Function && input.code == KEY_PPAGE) lines = -(stage.view.height - 1);
  if (lines == 0) return false;
  scroll_ = ClampViewScroll({scroll_.x, scroll_.y + lines}, COLS, LINES, BarRows());
  return true;
}

bool TerminalBackend::DialogInput(ui::CDialog& dialog, DialogView& view, const Input& input) {
  const int focus = view.focus;
  const int openList = view.openList;
  bool command = false;
  if (input.kind == Input::Char || input.kind == Input::Function) {
    Key key;
    // Page Up and Down move an open list; otherwise, where the dialogs do
    // not fit, the view.
    if (openList < 0 && ScrollView(input)) return false;
    if (ToKey(input.kind == Input::Function, input.code, key)) command = HandleKey(dialog, view, key);
  } else if (input.kind == Input::Click || input.kind == Input::Wheel) {
    Stage stage = CurrentStage();
    if (!stage.view.Contains({input.x, input.y})) return false;
    // A window over the dialog takes the click, and it takes no input.
    std::vector<Window*> shown = ShownWindows();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
      if (!WindowCells((*it)->dialog->Template(), stage.dialogs).Contains({input.x, input.y})) continue;
      if ((*it)->dialog != &dialog) return false;
      break;
    }
    Cell origin = ClientOrigin(WindowCells(dialog.Template(), stage.dialogs));
    Cell at{input.x - origin.x, input.y - origin.y};
    if (input.kind == Input::Click)
      command = HandleClick(dialog, view, at);
    else if (!HandleWheel(dialog, view, at, input.lines))
      ScrollView(input);
  }
  // The view follows the focus and an opened list.
  if (!dialog.HasEnded() && (view.focus != focus || (view.openList >= 0 && view.openList != openList)))
    RevealFocus(dialog, view);
  return command;
}

void TerminalBackend::RunModal(ui::CDialog& dialog) {
  std::string error;
  if (!IsOpen() && !Open(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    dialog.OperatorEscape();
    return;
  }
  modal_.push_back(&dialog);
  if (auto* view = static_cast<DialogView*>(dialog.backendData)) RevealFocus(dialog, *view);
  Redraw();
  while (!dialog.HasEnded()) {
    Input input = ReadInput();
    if (input.kind == Input::Lost) {
      dialog.OperatorEscape();
      break;
    }
    if (input.kind == Input::Nothing) continue;
    if (input.kind != Input::Resize && !RunHostKey(input) && !ScreenTooSmall()) {
      auto* view = static_cast<DialogView*>(dialog.backendData);
      if (view != nullptr && dialogInput_) dialogInput_(true);
      const bool command = view != nullptr && DialogInput(dialog, *view, input);
      if (view != nullptr && dialogInput_) dialogInput_(false);
      if (command) {
        // What the operator typed or clicked while the command ran was
        // aimed at a screen the command has since changed: none of it is
        // played afterwards.
        flushinp();
        if (commandDone_) commandDone_();
      }
    }
    Redraw();
  }
  modal_.pop_back();
}

bool TerminalBackend::BoxInput(Box& box, const Input& input) {
  BoxLayout layout = LayoutMessageBox(box.caption, box.text, box.icon, CurrentStage().view);
  if (input.kind == Input::Click) return layout.button.Contains({input.x, input.y});
  int scroll = box.scroll;
  if (input.kind == Input::Wheel) scroll += input.lines;
  Key key;
  if ((input.kind == Input::Char || input.kind == Input::Function) &&
      ToKey(input.kind == Input::Function, input.code, key)) {
    switch (key) {
      case Key::Enter:
      case Key::Space:
      case Key::Escape:
        return true;
      case Key::Up:
        --scroll;
        break;
      case Key::Down:
        ++scroll;
        break;
      case Key::PageUp:
        scroll -= layout.text.height;
        break;
      case Key::PageDown:
        scroll += layout.text.height;
        break;
      case Key::Home:
        scroll = 0;
        break;
      case Key::End:
        scroll = layout.MaxScroll();
        break;
      default:
        break;
    }
  }
  box.scroll = std::clamp(scroll, 0, layout.MaxScroll());
  return false;
}

void TerminalBackend::MessageBox(ui::CDialog*, std::string_view caption, std::string_view text,
                                 ui::Icon icon) {
  std::string error;
  if (!IsOpen() && !Open(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return;
  }
  Box box{std::string(caption), std::string(text), icon};
  Box* previous = box_;
  box_ = &box;
  // A box needs an answer given to it: a key pressed before it showed (while
  // a command ran) does not dismiss it unread.
  flushinp();
  Redraw();
  for (;;) {
    Input input = ReadInput();
    if (input.kind == Input::Lost) break;
    if (input.kind == Input::Nothing) continue;
    if (input.kind != Input::Resize && !ScreenTooSmall() && BoxInput(box, input)) break;
    Redraw();
  }
  box_ = previous;
  Redraw();
}

}  // namespace terminal
