// The live line of the terminal session's status bar, piece by piece.
#include "tools/updater-sim/status_line.h"

#include <gtest/gtest.h>

namespace {

RunOutcome Outcome(const char* command, RunVerdict verdict, const char* serial) {
  RunOutcome run;
  run.command = command;
  run.verdict = verdict;
  run.serial = serial;
  run.number = 1;
  return run;
}

TEST(StatusLine, SaysWhatGoesOnInPieces) {
  const RunOutcome none;
  const RunOutcome pass = Outcome("ISP", RunVerdict::kPass, "018B37020010");
  struct Case {
    launcher::SessionStatus status;
    const char* line;
  } cases[] = {
      {{0, false, none, true, "018B37020010"}, "next serial 018B37020010"},
      {{0, true, none, true, "018B37020010"}, "readers re-plugged | next serial 018B37020010"},
      {{0, true, pass, true, "018B37020011"},
       "readers re-plugged | ISP PASS 018B37020010 | next serial 018B37020011"},
      {{0, false, Outcome("ISP", RunVerdict::kFail, "018B37020010"), true, "018B37020010"},
       "ISP FAIL 018B37020010 | next serial 018B37020010"},
      {{0, false, Outcome("MS ISP", RunVerdict::kStopped, ""), true, "018B37020010"},
       "MS ISP STOPPED | next serial 018B37020010"},
      // During a wait the last run's result would read as the command's own.
      {{3, false, pass, true, "018B37020011"}, "waiting for the reader: 3 s | next serial 018B37020011"},
      {{0, false, pass, false, ""}, "ISP PASS 018B37020010 | SERIAL.TXT unreadable"},
      // A signal came during the update; an image sent unpersonalised names no serial.
      {{2, false, pass, true, "018B37020011", true},
       "waiting for the reader: 2 s | next serial 018B37020011 | will quit when the update ends"},
      {{0, false, Outcome("ISP", RunVerdict::kPass, ""), true, "018B37020011"},
       "ISP PASS | next serial 018B37020011"},
  };
  for (const Case& c : cases) EXPECT_EQ(launcher::StatusLine(c.status), c.line);
}

TEST(StatusLine, TheRecordsLineNamesItsFileAndTodaysCounts) {
  EXPECT_EQ(launcher::RecordLine(RecordTally{}), "");
  EXPECT_EQ(launcher::RecordLine(RecordTally{"HISTORY.CSV", 3, 1}),
            "record HISTORY.CSV: today 3 PASS, 1 FAIL");
}

}  // namespace
