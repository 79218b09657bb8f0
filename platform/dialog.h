// The small dialog class library the tool is written against: an
// application object, dialogs made from templates, a progress bar and
// message boxes. The library keeps each dialog's control state (texts, check
// states, combo rows); a backend turns it into a window and feeds the
// operator's clicks back as notifications.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialog_template.h"

namespace ui {

// Dialog results and message-box styles, with their Windows values.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr unsigned MB_OK = 0x00000000u;
inline constexpr unsigned MB_ICONHAND = 0x00000010u;  // the stop icon
inline constexpr unsigned MB_ICONSTOP = MB_ICONHAND;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x00000030u;
inline constexpr unsigned MB_ICONINFORMATION = 0x00000040u;
inline constexpr unsigned MB_ICONMASK = 0x000000F0u;

enum class Notify { Clicked, SelectionChanged };

class CDialog;
class CProgressCtrl;

// One control's live state.
struct ControlState {
  ControlTemplate tmpl;
  std::string text;
  bool checked = false;
  bool visible = true;
  std::vector<std::string> rows;  // combo rows, in display order
  int selected = -1;              // combo selection, -1 for none
  // Progress bar.
  int low = 0;
  int high = 100;
  int step = 10;
  int position = 0;
};

enum class Icon { None, Exclamation, Stop, Information };

// What a backend must provide. The library calls these from the
// user-interface thread only.
class Backend {
 public:
  virtual ~Backend() = default;
  // A dialog's window now exists (hidden until Shown).
  virtual void Created(CDialog& dialog) = 0;
  // A control was added to a created window (a progress bar made at
  // initialisation time).
  virtual void ControlAdded(CDialog& dialog, int control) = 0;
  // The window is shown or hidden.
  virtual void Shown(CDialog& dialog, bool visible) = 0;
  // One control was shown or hidden (the progress bar a dialog makes);
  // backends that draw from the control states need do nothing.
  virtual void ControlShown(CDialog& dialog, int control) {
    (void)dialog;
    (void)control;
  }
  // The system set a control's text.
  virtual void TextChanged(CDialog& dialog, int control) = 0;
  // The system changed a combo's rows or selection.
  virtual void RowsChanged(CDialog& dialog, int control) = 0;
  // A check box changed state.
  virtual void CheckChanged(CDialog& dialog, int control) = 0;
  // A progress bar's range or position changed.
  virtual void ProgressChanged(CDialog& dialog, int control) = 0;
  // Runs the modal loop of a dialog: delivers operator input through
  // CDialog::Operator*() until the dialog has ended. Returns when it has.
  virtual void RunModal(CDialog& dialog) = 0;
  // The dialog ended with a result (modal dialogs).
  virtual void Ended(CDialog& dialog, int result) = 0;
  // The window goes away.
  virtual void Destroyed(CDialog& dialog) = 0;
  // A modal message box; returns when the operator has pressed OK.
  // owner is nullptr for the application's own boxes.
  virtual void MessageBox(CDialog* owner, std::string_view caption, std::string_view text, Icon icon) = 0;
  // A line the system writes to standard output.
  virtual void StandardOutput(std::string_view text) = 0;
};

Backend& CurrentBackend();
void InstallBackend(Backend* backend);

// The application object: an instance-initialisation hook and its name.
class CWinApp {
 public:
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // Runs the application: InitInstance, and its message loop when it
  // returns true (this tool's returns false).
  int Run();
  virtual bool InitInstance() = 0;

  // The executable's file name without its extension.
  const std::string& AppName() const { return appName_; }
  void SetAppName(std::string name) { appName_ = std::move(name); }

  CDialog* m_pMainWnd = nullptr;

 private:
  std::string appName_;
};

CWinApp* AfxGetApp();
CDialog* AfxGetMainWnd();

// An application message box: the application name as caption; when the
// style names no icon the exclamation icon is added, as the class library does.
int AfxMessageBox(std::string_view text, unsigned style = MB_OK);

// Writes a line to standard output through the backend.
void WriteStandardOutput(std::string_view text);

class CDialog {
 public:
  // parent nullptr: the application's main window owns it.
  explicit CDialog(const DialogTemplate& tmpl, CDialog* parent = nullptr);
  virtual ~CDialog();
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  // Modal: creates the window, runs OnInitDialog, shows it and runs the
  // backend's modal loop until EndDialog. Returns the result.
  int DoModal();
  // Modeless: creates the window and runs OnInitDialog; shown when the
  // template is visible or on ShowWindow.
  bool Create();
  void DestroyWindow();

  virtual bool OnInitDialog() { return true; }
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  void EndDialog(int result);

  void ShowWindow(bool visible);
  bool IsVisible() const { return visible_; }
  bool IsCreated() const { return created_; }
  bool HasEnded() const { return ended_; }
  int Result() const { return result_; }

  // Controls.
  void SetDlgItemText(int id, std::string_view text);
  std::string GetDlgItemText(int id) const;
  bool IsDlgButtonChecked(int id) const;
  void CheckDlgButton(int id, bool checked);
  void ComboResetContent(int id);
  int ComboAddString(int id, std::string_view text);  // sorted combos insert in order
  int ComboSetCurSel(int id, int index);
  int ComboSelectString(int id, std::string_view text);  // exact text; -1 when absent
  int ComboGetCurSel(int id) const;
  std::string ComboGetLBText(int id, int index) const;
  Rect GetControlRect(int id) const;

  // Owned message box (caption given).
  int MessageBox(std::string_view text, std::string_view caption, unsigned style);

  // Operator input, called by backends: a click on a push button or a check
  // box (an auto check box flips first), a combo row chosen, Escape.
  void OperatorClick(int id);
  void OperatorSelect(int id, int index);
  void OperatorEscape() { OnCancel(); }
  void OperatorEnter() { OnOK(); }

  const DialogTemplate& Template() const { return tmpl_; }
  int Id() const { return tmpl_.id; }
  CDialog* Owner() const;
  const std::vector<ControlState>& Controls() const { return controls_; }
  ControlState* Control(int id);
  const ControlState* Control(int id) const;

  // Backend-private data for the window.
  void* backendData = nullptr;

 protected:
  // The notification table: handlers for a control's click or selection change.
  void OnNotify(int id, Notify code, std::function<void()> handler);

 private:
  friend class CProgressCtrl;
  void Dispatch(int id, Notify code);
  ControlState& AddControl(ControlTemplate tmpl);
  void MakeWindow();

  DialogTemplate tmpl_;
  CDialog* parent_;
  std::vector<ControlState> controls_;
  struct Entry {
    int id;
    Notify code;
    std::function<void()> handler;
  };
  std::vector<Entry> map_;
  bool created_ = false;
  bool visible_ = false;
  bool ended_ = false;
  int result_ = 0;
};

// A progress bar that a dialog creates on one of its rectangles.
class CProgressCtrl {
 public:
  CProgressCtrl() = default;
  bool Create(CDialog& parent, const Rect& rect, int id);
  void SetRange(std::uint16_t low, std::uint16_t high);
  void SetStep(int step);
  // Advances by the step; past the upper end it starts again from the lower.
  int StepIt();
  int SetPos(int position);
  int GetPos() const;
  void ShowWindow(bool visible);

 private:
  ControlState* State() const;

  CDialog* parent_ = nullptr;
  int id_ = 0;
};

}  // namespace ui
