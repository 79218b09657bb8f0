/*
 * Drives the active status dialog and gathers log lines in a private copy, which publishing writes
 * over the ActivityLog. The constructor creates the dialog that the later calls reach through
 * ActiveStatusDlg, so it must run first.
 */
#include "update/sequence_progress.h"

#include "app/activity_log.h"
#include "app/messages.h"
#include "app/status_dlg.h"

namespace {
constexpr int kLabelText = 1;
constexpr int kAreaText = 0;
}  // namespace

SequenceProgress::SequenceProgress(std::uint16_t high, std::string_view label, bool showLog)
    : working_(ActivityLog) {
  CStatusDlg& dialog = StartStatusDlg();
  dialog.SetRange(0, high);
  dialog.Show();
  dialog.SetText(label, kLabelText);
  dialog.SetText(showLog ? std::string_view(working_) : std::string_view(), kAreaText);
}

void SequenceProgress::Step(int size) {
  // Returning here also keeps the step size set before.
  if (size == 0) return;
  ActiveStatusDlg->SetStep(size);
  ActiveStatusDlg->StepIt();
}

void SequenceProgress::AddLine(std::string_view text) {
  AppendWorkingLine(working_, text);
}

void SequenceProgress::Publish() {
  ReplaceActivityLog(working_);
  ActiveStatusDlg->SetText(working_, kAreaText);
}

void SequenceProgress::PublishToLog() {
  ReplaceActivityLog(working_);
}

void SequenceProgress::Hide() {
  HideStatusDlg();
}

void ReportFailure(std::string_view boxText, std::string_view logText) {
  ShowFailure(boxText);
  // This line bypasses the working copy, so a later Publish or PublishToLog would overwrite it.
  AppendLogLine(logText);
}

void EndSequenceProgress() {
  EndStatusDlg();
}
