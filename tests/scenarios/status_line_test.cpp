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
      {{0, false, none, true, "018B37020010", false, "", 0}, "next serial 018B37020010"},
      {{0, true, none, true, "018B37020010", false, "", 0}, "readers re-plugged | next serial 018B37020010"},
      {{0, true, pass, true, "018B37020011", false, "", 0},
       "readers re-plugged | ISP PASS 018B37020010 | next serial 018B37020011"},
      {{0, false, Outcome("ISP", RunVerdict::kFail, "018B37020010"), true, "018B37020010", false, "", 0},
       "ISP FAIL 018B37020010 | next serial 018B37020010"},
      {{0, false, Outcome("MS ISP", RunVerdict::kStopped, ""), true, "018B37020010", false, "", 0},
       "MS ISP STOPPED | next serial 018B37020010"},
      // During a wait the last run's result would read as the command's own.
      {{3, false, pass, true, "018B37020011", false, "", 0},
       "waiting for the reader: 3 s | next serial 018B37020011"},
      {{0, false, pass, false, "", false, "", 0}, "ISP PASS 018B37020010 | SERIAL.TXT unreadable"},
      // A station of a line, and a lease that waits for another station.
      {{0, false, pass, true, "018B37020011", false, "S03", 0},
       "station S03 | ISP PASS 018B37020010 | next serial 018B37020011"},
      {{0, false, pass, true, "018B37020011", false, "S03", 2},
       "station S03 | waiting for the serial pool: 2 s | next serial 018B37020011"},
      // A signal came during the update; an image sent unpersonalised names no serial.
      {{2, false, pass, true, "018B37020011", true, "", 0},
       "waiting for the reader: 2 s | next serial 018B37020011 | will quit when the update ends"},
      {{0, false, Outcome("ISP", RunVerdict::kPass, ""), true, "018B37020011", false, "", 0},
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
