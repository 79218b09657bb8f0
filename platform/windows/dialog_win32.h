// The dialog backend on plain Win32: each dialog of the library becomes a
// real dialog window made from its template in memory, and the operator's
// clicks, selections, Enter, Escape and the close box come back to the
// library as Operator*() calls.
//
// A dialog without an owner is the application's main dialog: it runs modally
// (DialogBoxIndirectParamA), carries the application icon (set as its large
// and small icon, drawn when the window is minimised, returned as its drag
// icon) and is created when its modal loop starts, so that a dialog that ends
// during initialisation never makes a window. An owned dialog is modeless
// (CreateDialogIndirectParamA), made hidden at once and owned by its owner's
// window.
//
// The library keeps the control state; the window only shows it. Every change
// is drawn at once, because the system does not return to the message loop
// while a command runs; input queued during a command is dropped when it
// returns. Controls marked kFixedPitch get a fixed-pitch font where the
// dialog's own font is proportional, and static texts marked kScrollWhenLong
// a scroll bar while their text does not fit.
#pragma once

#include <string_view>

#include "platform/dialog.h"

namespace win32 {

class Win32Backend final : public ui::Backend {
 public:
  // instance: the module holding the icon resource iconId.
  Win32Backend(void* instance, int iconId);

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

  // Inside a command that waits (a lease while another station holds the
  // serial pool): shows text after the main dialog's caption ("" restores
  // the caption) and lets the windows repaint and answer, dropping the
  // operator's input as after any command. Called again and again while
  // the wait lasts.
  void ShowWaiting(std::string_view text);

 private:
  void* instance_;
  void* icon_;
};

}  // namespace win32
