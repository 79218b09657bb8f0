// The live line of the terminal session's status bar, piece by piece.
#include "tools/updater-sim/status_line.h"

#include <gtest/gtest.h>

#include "tests/scenarios/session.h"

namespace {

// The defaults stand for a machine with one reader, whose expected lines have no "on reader"
// piece. A case passes both numbers, such as 2 and 3, to get "on reader 2".
RunOutcome Outcome(const char* command, RunVerdict verdict, const char* serial, std::uint32_t reader = 1,
                   std::uint32_t readers = 1) {
  RunOutcome run;
  run.command = command;
  run.verdict = verdict;
  run.serial = serial;
  // Sets these outcomes apart from the default-built RunOutcome of the first cases, which gives no
  // run piece at all.
  run.number = 1;
  run.reader = reader;
  run.readers = readers;
  return run;
}

TEST(StatusLine, SaysWhatGoesOnInPieces) {
  const RunOutcome none;
  const RunOutcome pass = Outcome("ISP", RunVerdict::kPass, "018B37020010");
  struct Case {
    launcher::SessionStatus status;
    const char* line;
  } cases[] = {
      {{0, false, none, true, "018B37020010", false, "", 0, ""}, "next serial 018B37020010"},
      {{0, true, none, true, "018B37020010", false, "", 0, ""},
       "readers re-plugged | next serial 018B37020010"},
      {{0, true, pass, true, "018B37020011", false, "", 0, ""},
       "readers re-plugged | ISP PASS 018B37020010 | next serial 018B37020011"},
      {{0, false, Outcome("ISP", RunVerdict::kFail, "018B37020010"), true, "018B37020010", false, "", 0, ""},
       "ISP FAIL, 018B37020010 not programmed | next serial 018B37020010"},
      {{0, false, Outcome("ISP", RunVerdict::kPass, "018B37020010", 2, 3), true, "018B37020011", false, "", 0,
        ""},
       "ISP PASS 018B37020010 on reader 2 | next serial 018B37020011"},
      {{0, false, Outcome("ISP", RunVerdict::kFail, "018B37020010", 3, 3), true, "018B37020010", false, "", 0,
        ""},
       "ISP FAIL on reader 3, 018B37020010 not programmed | next serial 018B37020010"},
      {{0, false, Outcome("Verify", RunVerdict::kPass, "", 1, 2), true, "018B37020010", false, "", 0, ""},
       "Verify PASS on reader 1 | next serial 018B37020010"},
      {{0, false, Outcome("MS ISP", RunVerdict::kStopped, ""), true, "018B37020010", false, "", 0, ""},
       "MS ISP STOPPED | next serial 018B37020010"},
      // During a wait the last run's result would read as the command's own.
      {{3, false, pass, true, "018B37020011", false, "", 0, ""},
       "waiting for the reader: 3 s | next serial 018B37020011"},
      {{0, false, pass, false, "", false, "", 0, ""}, "ISP PASS 018B37020010 | SERIAL.TXT unreadable"},
      // A station of a line, and a lease that waits for another station.
      {{0, false, pass, true, "018B37020011", false, "S03", 0, ""},
       "station S03 | ISP PASS 018B37020010 | next serial 018B37020011"},
      {{0, false, pass, true, "018B37020011", false, "S03", 2, ""},
       "station S03 | waiting for the serial pool: 2 s | next serial 018B37020011"},
      {{0, false, pass, true, "018B37020011", false, "S01", 4, "S03 since 10:42:05"},
       "station S01 | waiting for the serial pool, held by S03 since 10:42:05: 4 s | next serial "
       "018B37020011"},
      // A signal came during the update; an image sent unpersonalised names no serial.
      {{2, false, pass, true, "018B37020011", true, "", 0, ""},
       "waiting for the reader: 2 s | next serial 018B37020011 | will quit when the update ends"},
      {{0, false, Outcome("ISP", RunVerdict::kPass, ""), true, "018B37020011", false, "", 0, ""},
       "ISP PASS | next serial 018B37020011"},
  };
  for (const Case& c : cases) EXPECT_EQ(launcher::StatusLine(c.status), c.line);
}

// The tally holds whether recording is on, the file name, then today's passes and failures. An
// empty name with recording on gives the message about History_file instead of counts.
TEST(StatusLine, TheRecordsLineNamesItsFileAndTodaysCounts) {
  EXPECT_EQ(launcher::RecordLine(RecordTally{}), "record off");
  EXPECT_EQ(launcher::RecordLine(RecordTally{true, "", 0, 0}), "record: History_file names no usable file");
  EXPECT_EQ(launcher::RecordLine(RecordTally{true, "HISTORY.CSV", 3, 1}),
            "record HISTORY.CSV: today 3 PASS, 1 FAIL");
}

// Two readers on Windows 98: the ISP on the second one chosen, the Memory
// Stick flow on the first whichever is chosen; the bar says which.
TEST(StatusLine, NamesTheReaderARunConcernedAmongSeveral) {
  nlohmann::json world = scenario::World("98");
  // Starts as a copy of the first reader, so the USB serial and the drive letter must change to
  // keep the two apart; one slot goes with the one letter.
  nlohmann::json second = scenario::DemoReader();
  second["usb"]["serial"] = "000000000002";
  second["letters"] = {"H:"};
  second["slots"] = 1;
  world["readers"] = {scenario::DemoReader(), second};
  world["drivers"] = {{"qndkpdrv", true}};
  struct Case {
    const char* script;
    const char* line;
  } cases[] = {
      {"select 1030 2\nclick 1031\nclick 3\nclick 8\n",
       "ISP PASS 018B37020010 on reader 2 | next serial 018B37020011"},
      {"select 1030 2\nclick 1031\nclick 1032\nclick 3\nclick 8\n",
       "MS ISP STOPPED on reader 1 | next serial 018B37020011"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // A fresh session per case starts again from the sample SERIAL.TXT, so the first case programs
    // 018B37020010 whatever ran before it.
    scenario::Session session(world.dump());
    ASSERT_EQ(session.Run(c.script), 0) << session.Errors();
    // The run leaves its result in this global. The line names a reader only when the count is
    // above one, so the count is checked first.
    EXPECT_EQ(LastRunOutcome.readers, 2u);
    launcher::SessionStatus status;
    status.lastRun = LastRunOutcome;
    // The serial is set by hand, not read from the session: its piece of the line shows formatting
    // and does not prove that the stopped run used a number.
    status.nextSerialKnown = true;
    status.nextSerial = "018B37020011";
    EXPECT_EQ(launcher::StatusLine(status), c.line);
  }
}

}  // namespace
