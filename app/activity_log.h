// The ActivityLog: one 8-bit text describing the command under way, shown in
// the main dialog's large text area, and the IspCounters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The whole log text. Lines are separated by "\n"; each appended line carries
// its line feed in front, so a log built line by line begins with "\n".
extern std::string ActivityLog;

void ClearActivityLog();
void ReplaceActivityLog(std::string_view text);
void AppendLogLine(std::string_view text);
// Sets control 1021 of the main dialog to the whole log.
void ShowActivityLog();

// Appends "\n" + text to a sequence's working copy of the log.
void AppendWorkingLine(std::string& working, std::string_view text);

// "%x": lower-case hexadecimal, no prefix, no leading zeros.
std::string Hex(std::uint32_t value);

struct IspCountersType {
  std::uint32_t total = 0;
  std::uint32_t success = 0;
  std::uint32_t error = 0;
};
extern IspCountersType IspCounters;

void ResetIspCounters();
// Appends the three summary lines of the ISP command.
void AppendCounterSummary();
