/*
 * Runs one progress window at a time: current owns it and ActiveStatusDlg only points to it.
 * StartStatusDlg makes the window, the sequence steps the bar and sets the text, and EndStatusDlg
 * destroys it. The reference StartStatusDlg returns is valid only until the next start or end.
 */
#include "app/status_dlg.h"

#include <memory>

#include "app/templates.h"

namespace {

constexpr int kLabelControl = 1014;
constexpr int kPlaceholderControl = 1015;
constexpr int kTextControl = 1019;
constexpr int kProgressControl = 333;

std::unique_ptr<CStatusDlg> current;

}  // namespace

CStatusDlg* ActiveStatusDlg = nullptr;

CStatusDlg::CStatusDlg() : CDialog(StatusDialogTemplate()) {
  Create();
}

CStatusDlg::~CStatusDlg() {
  // Members are destroyed after this body, so progress_ still exists while the window goes.
  DestroyWindow();
}

bool CStatusDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The live bar sits exactly on the placeholder's rectangle.
  progress_.Create(*this, GetControlRect(kPlaceholderControl), kProgressControl);
  progress_.SetPos(0);
  progress_.ShowWindow(true);
  return true;
}

void CStatusDlg::SetRange(std::uint16_t low, std::uint16_t high) {
  progress_.SetRange(low, high);
}

void CStatusDlg::SetStep(int step) {
  progress_.SetStep(step);
}

void CStatusDlg::StepIt() {
  progress_.StepIt();
}

void CStatusDlg::SetText(std::string_view text, int which) {
  SetDlgItemText(which != 0 ? kLabelControl : kTextControl, text);
}

CStatusDlg& StartStatusDlg() {
  // The new dialog is constructed before the assignment destroys the old one, so both exist
  // briefly.
  current = std::make_unique<CStatusDlg>();
  ActiveStatusDlg = current.get();
  return *current;
}

void HideStatusDlg() {
  if (ActiveStatusDlg != nullptr) ActiveStatusDlg->Hide();
}

void EndStatusDlg() {
  HideStatusDlg();
  // HideStatusDlg needs the pointer, so it is cleared after that call, but before the dialog it
  // points to is destroyed.
  ActiveStatusDlg = nullptr;
  current.reset();
}
