/*
 * Holds the log text and the ISP counters as globals. The append and replace functions only edit
 * the string; nothing reaches the dialog until ShowActivityLog copies the whole text there.
 */
#include "app/activity_log.h"

#include <cstdio>

#include "app/main_window.h"

std::string ActivityLog;
IspCountersType IspCounters;

void ClearActivityLog() {
  ActivityLog.clear();
}

void ReplaceActivityLog(std::string_view text) {
  ActivityLog.assign(text);
}

void AppendWorkingLine(std::string& working, std::string_view text) {
  working += '\n';
  working += text;
}

void AppendLogLine(std::string_view text) {
  AppendWorkingLine(ActivityLog, text);
}

void ShowActivityLog() {
  if (ui::CDialog* main = MainWindow()) main->SetDlgItemText(kLogControl, ActivityLog);
}

std::string Hex(std::uint32_t value) {
  // A 32-bit value needs at most eight digits and the terminator, so nothing is cut off; 255 gives
  // "ff".
  char buf[12];
  std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(value));
  return buf;
}

void ResetIspCounters() {
  IspCounters = IspCountersType{};
}

void AppendCounterSummary() {
  // AppendLogLine puts its own line feed before this one, which leaves a blank line above the
  // summary.
  AppendLogLine("\nSuccess Number Of ISP: " + Hex(IspCounters.success));
  AppendLogLine("Error   Number Of ISP: " + Hex(IspCounters.error));
  AppendLogLine("Total   Number Of ISP: " + Hex(IspCounters.total));
}
