// A small program for the tmux tests of the terminal front end: the main
// dialog's template with handlers of its own, a status dialog with its
// progress bar, message boxes, a status bar and host keys.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/status_dlg.h"
#include "app/templates.h"
#include "platform/dialog.h"
#include "platform/terminal/terminal_backend.h"

namespace {

// Control numbers that the handlers, the combo boxes and the report text use to find their
// controls. The dialog is built from MainDialogTemplate(), so each must match the id of the
// intended control there.
constexpr int kClose = 8;
constexpr int kIsp = 3;
constexpr int kGetInfo = 5;
constexpr int kIspEnable = 1031;
constexpr int kDeviceName = 1024;
constexpr int kReport = 1021;
constexpr int kDriverSelect = 1027;
constexpr int kDeviceSelect = 1030;

// Long enough to scroll in the report area.
std::string NumberedLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "\nReport line " + std::to_string(i);
  return text;
}

class DemoDialog : public ui::CDialog {
 public:
  // The handlers are registered before DoModal() runs and capture this, so the dialog object must
  // stay alive and in place while they can be called.
  DemoDialog() : CDialog(MainDialogTemplate()) {
    OnNotify(kClose, ui::Notify::Clicked, [this] { EndDialog(ui::IDOK); });
    OnNotify(kGetInfo, ui::Notify::Clicked, [this] {
      ui::AfxMessageBox("GetInfo pressed");
      SetDlgItemText(kReport, "GetInfo ran");
    });
    OnNotify(kIspEnable, ui::Notify::Clicked, [this] {
      SetDlgItemText(kReport, IsDlgButtonChecked(kIspEnable) ? "ISP_Ena ticked" : "ISP_Ena cleared");
    });
    OnNotify(kIsp, ui::Notify::Clicked, [this] { RunSequence(); });
    OnNotify(kDeviceSelect, ui::Notify::SelectionChanged, [this] {
      SetDlgItemText(kReport,
                     "Device " + ComboGetLBText(kDeviceSelect, ComboGetCurSel(kDeviceSelect)) + " selected");
    });
    OnNotify(kDriverSelect, ui::Notify::SelectionChanged, [this] {
      SetDlgItemText(kReport, "Driver " + ComboGetLBText(kDriverSelect, ComboGetCurSel(kDriverSelect)));
    });
  }

  bool OnInitDialog() override {
    // The box comes before the combo boxes and the report are filled. \xe9 and \xe8 are single
    // Latin-1 bytes; a hex escape takes in all hex digits after it, so a letter from a to f must
    // not follow one directly.
    MessageBox("\nThe demo starts.\nCaf\xe9 cr\xe8me", "Demo Report", ui::MB_OK);
    ComboAddString(kDriverSelect, "KB_MRDR.PDR");
    ComboAddString(kDriverSelect, "QNDKPDRV.PDR");
    ComboAddString(kDriverSelect, "QN20DISK.PDR");
    ComboSelectString(kDriverSelect, "QNDKPDRV.PDR");
    ComboAddString(kDeviceSelect, "1");
    ComboAddString(kDeviceSelect, "2");
    ComboSetCurSel(kDeviceSelect, 0);
    SetDlgItemText(kDeviceName, "DEMO CARD READER[E:] [F:] [G:] and a tail too long to fit");
    SetDlgItemText(kReport, NumberedLines(24));
    return true;
  }

 private:
  // The shape of an update sequence: the status dialog over the main one,
  // its bar stepped, a box while it shows, then hidden.
  void RunSequence() {
    // The reference is used only between StartStatusDlg() and EndStatusDlg().
    CStatusDlg& status = StartStatusDlg();
    status.SetRange(0, 15);
    status.Show();
    status.SetText("    ISP status : ", 1);
    // The log grows in this string, and the whole of it is handed to SetText() again after each
    // addition.
    std::string log = "\n========================================================";
    status.SetText(log, 0);
    status.SetStep(5);
    status.StepIt();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    log += "\nSUCCESS! ISP STATUS:9c [Firmware jump into ISP now]";
    status.SetText(log, 0);
    // The second step waits until this box is closed, so the status dialog stays up behind it with
    // the bar at its first step.
    ui::AfxMessageBox("Stage one done", ui::MB_OK | ui::MB_ICONINFORMATION);
    status.SetStep(5);
    status.StepIt();
    HideStatusDlg();
    SetDlgItemText(kReport, log + "\nSequence finished");
    EndStatusDlg();
  }
};

class DemoApp : public ui::CWinApp {
 public:
  bool InitInstance() override {
    DemoDialog dialog;
    m_pMainWnd = &dialog;
    int result = dialog.DoModal();
    // The dialog is a local, so the pointer is cleared before it goes out of scope.
    m_pMainWnd = nullptr;
    ui::WriteStandardOutput("demo ended with " + std::to_string(result) + "\n");
    return false;
  }
};

std::string BarText(int plugs) {
  return "Demo machine   re-plugged " + std::to_string(plugs) + " times   F5 re-plug   F10/q quit";
}

}  // namespace

int main() {
  terminal::TerminalBackend backend;
  std::string error;
  if (!backend.Open(error)) {
    std::fprintf(stderr, "terminal_demo: %s\n", error.c_str());
    return 2;
  }
  ui::InstallBackend(&backend);
  DemoApp app;
  app.SetAppName("demo");
  int plugs = 0;
  backend.SetStatusBar(BarText(plugs));
  // The lambda holds plugs and backend by reference; both live in main() beyond Run(). The count
  // goes up on each press, while the report is written only when a main window exists.
  backend.AddKey(terminal::FunctionKey(5), [&] {
    ++plugs;
    backend.SetStatusBar(BarText(plugs));
    if (ui::CDialog* main = ui::AfxGetMainWnd()) main->SetDlgItemText(kReport, "Readers re-plugged");
  });
  backend.AddKey(terminal::FunctionKey(10), [&] { backend.EndModal(); });
  backend.AddKey('q', [&] { backend.EndModal(); });
  app.Run();
  // The backend is taken out of the ui layer before it closes, so no ui call can reach a closed
  // one.
  ui::InstallBackend(nullptr);
  backend.Close();
  return 0;
}
