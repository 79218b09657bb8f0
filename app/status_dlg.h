// The progress window a sequence shows while it talks to the reader: the
// operation's name, a progress bar and the sequence's working copy of the log.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dialog.h"

class CStatusDlg : public ui::CDialog {
 public:
  // Creates the window hidden; the main dialog owns it.
  CStatusDlg();
  ~CStatusDlg() override;

  bool OnInitDialog() override;

  void SetRange(std::uint16_t low, std::uint16_t high);
  void SetStep(int step);
  void StepIt();
  // which != 0: the label (1014); which == 0: the text area (1019).
  void SetText(std::string_view text, int which);
  void Show() { ShowWindow(true); }
  void Hide() { ShowWindow(false); }

  int Position() const { return progress_.GetPos(); }

 private:
  ui::CProgressCtrl progress_;
};

// The status dialog of the running sequence, or nullptr.
extern CStatusDlg* ActiveStatusDlg;

// A new status dialog for a sequence; the previous run's window, hidden at
// that run's end, is destroyed first so that runs do not pile up windows.
CStatusDlg& StartStatusDlg();
// Hides the running sequence's window (before a failure box and at the end).
void HideStatusDlg();
// Destroys the finished run's window.
void EndStatusDlg();
