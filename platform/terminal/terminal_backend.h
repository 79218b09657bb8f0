// The terminal front end: a backend of the dialog library that draws the
// dialogs in a terminal with wide-character curses and takes the operator's
// keys and mouse clicks.
//
// Every dialog is drawn from its template, centred, one cell per 4 by 8
// dialog units, its caption in the title bar. Message boxes are drawn over
// the dialogs and wait for Enter, Space, Escape or a click on OK. The
// picture is redrawn at once after every change the system makes, because
// the system blocks while it works and no loop would redraw it meanwhile.
//
// The host (the launcher) owns the backend:
//   terminal::TerminalBackend backend;
//   std::string error;
//   if (!backend.Open(error)) ...             // no usable terminal
//   backend.SetStatusBar("...");              // optional one-line bar
//   backend.AddKey(terminal::FunctionKey(10), [&] { backend.EndModal(); });
//   ui::InstallBackend(&backend);
//   ... run the application ...
//   ui::InstallBackend(nullptr);
//   backend.Close();                          // also done by the destructor
// Everything runs on one thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialog.h"
#include "platform/terminal/dialog_input.h"
#include "platform/terminal/layout.h"

namespace terminal {

// The key code of function key n (F1 to F12) for AddKey.
int FunctionKey(int n);

class TerminalBackend : public ui::Backend {
 public:
  TerminalBackend();
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  // Takes over the terminal on standard input and output: the locale's
  // character set, no echo, keypad and mouse reporting. False with a reason
  // when there is no terminal to draw on.
  bool Open(std::string& error);
  // Gives the terminal back as it was and then writes the lines the system
  // sent to standard output meanwhile. Does nothing when not open.
  void Close();
  bool IsOpen() const { return screen_ != nullptr; }

  // The bar below the dialogs (8-bit text), one row for each line of the
  // text (lines end at "\n"); empty: no bar drawn. Redrawn at once, also
  // while a command runs.
  void SetStatusBar(std::string text);
  // Called each time a command the operator started has returned: a click
  // or a key the dialog heard of (a button pressed, a box ticked, a row
  // chosen, the dialog ended). Input that came while the command ran has
  // been dropped by then.
  void OnCommandDone(std::function<void()> listener) { commandDone_ = std::move(listener); }
  // Called with true just before a modal dialog handles one input (which
  // may run a command to its end, boxes included) and with false just after.
  void OnDialogInput(std::function<void(bool before)> listener) { dialogInput_ = std::move(listener); }
  // A key of the host's own, handled while a dialog runs modally before the
  // dialog sees it: a character below 256 ('q') or a FunctionKey(). Message
  // boxes take only their own keys.
  void AddKey(int key, std::function<void()> action);
  // Ends the innermost dialog that runs modally as Escape does.
  void EndModal();

  // ui::Backend.
  void Created(ui::CDialog& dialog) override;
  void ControlAdded(ui::CDialog& dialog, int control) override;
  void ControlShown(ui::CDialog& dialog, int control) override;
  void Shown(ui::CDialog& dialog, bool visible) override;
  void TextChanged(ui::CDialog& dialog, int control) override;
  void RowsChanged(ui::CDialog& dialog, int control) override;
  void CheckChanged(ui::CDialog& dialog, int control) override;
  void ProgressChanged(ui::CDialog& dialog, int control) override;
  void RunModal(ui::CDialog& dialog) override;
  void Ended(ui::CDialog& dialog, int result) override;
  void Destroyed(ui::CDialog& dialog) override;
  void MessageBox(ui::CDialog* owner, std::string_view caption, std::string_view text,
                  ui::Icon icon) override;
  void StandardOutput(std::string_view text) override;

 private:
  struct Window {
    ui::CDialog* dialog;
    std::unique_ptr<DialogView> view;
    bool shownBefore = false;
  };
  struct Box {
    std::string caption;
    std::string text;
    ui::Icon icon;
    int scroll = 0;
  };
  // One operator input.
  struct Input {
    enum Kind { Nothing, Lost, Resize, Char, Function, Click, Wheel } kind = Nothing;
    int code = 0;  // Char: the character; Function: the curses key code
    int x = 0;     // Click, Wheel: screen cell
    int y = 0;
    int lines = 0;  // Wheel: negative up
  };

  Window* Find(const ui::CDialog& dialog);
  int BarRows() const { return static_cast<int>(barLines_.size()); }
  bool ScreenTooSmall() const;
  // The picture at the present scroll, which it first keeps within bounds
  // (the terminal may have changed its size).
  Stage CurrentStage();
  // Scrolls the view as little as brings the screen cells into it.
  void Reveal(const CellRect& cells);
  // The focused control, or the open list, of a dialog.
  void RevealFocus(ui::CDialog& dialog, const DialogView& view);
  void Redraw();
  void DrawPicture();
  // Dialogs in drawing order, the topmost last, that are on the screen.
  std::vector<Window*> ShownWindows();

  Input ReadInput();
  bool RunHostKey(const Input& input);
  // True when a command ran.
  bool DialogInput(ui::CDialog& dialog, DialogView& view, const Input& input);
  // Page Up, Page Down and the wheel move the view when it is smaller than
  // the dialogs; true when the input did.
  bool ScrollView(const Input& input);
  // True when the box is dismissed.
  bool BoxInput(Box& box, const Input& input);

  void* screen_ = nullptr;  // the curses SCREEN
  std::vector<Window> windows_;
  std::vector<ui::CDialog*> modal_;
  Box* box_ = nullptr;
  std::vector<std::string> barLines_;
  Cell scroll_;  // how far the view is scrolled into the dialog area
  std::function<void()> commandDone_;
  std::function<void(bool)> dialogInput_;
  std::map<int, std::function<void()>> characterKeys_;
  std::map<int, std::function<void()>> functionKeys_;
  std::string heldOutput_;
  int errorsInARow_ = 0;
};

}  // namespace terminal
