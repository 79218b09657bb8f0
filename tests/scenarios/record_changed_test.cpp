// The production record changed under a running session, in whole sessions
// on Windows XP: between two program runs it is removed, cut to its header,
// or replaced by a copy without its last line. The runs after the change
// stop before sending until the record holds again what the session saw,
// and their lines wait for it; a new start forgets what the session before
// it saw and reads the record as it finds it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "platform/build_version.h"
#include "tests/scenarios/session.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using scenario::Box;
using scenario::Session;

const std::string kIsp = "click 1031\nclick 3\n";
// The updated reader plugged in again and found, then the next run.
const std::string kNextRun = "replug\nclick 5\nclick 3\n";
const std::string kHeader =
    "time,command,transport,CEM,PC,serial,usb_serial,vid_pid,rom_file,crc32,outcome,text,station,build\r\n";

std::string XpWorld() {
  json world = scenario::World("xp");
  world["date"] = "2024-11-23";
  world["time"] = "09:30:00";
  world["readers"] = json::array({scenario::DemoReader()});
  return world.dump();
}

std::string Stamped(const std::string& record) {
  static const std::regex kStamp("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");
  return std::regex_replace(record, kStamp, "TIME");
}

std::string Passed(const std::string& serial, const std::string& usbSerial, const std::string& ids,
                   const std::string& crc) {
  return "TIME,ISP,PassThrough,0x01,0x02," + serial + "," + usbSerial + "," + ids + ",FC4.BIN," + crc +
         ",PASS,,," + BuildVersion() + "\r\n";
}

std::string Stopped(const std::string& usbSerial, const std::string& text) {
  return "TIME,ISP,,0x01,0x02,," + usbSerial + ",f1a5-6811,FC4.BIN,,STOPPED,\"" + text + "\",," +
         BuildVersion() + "\r\n";
}

// The log of a program run stopped by `text` after the counter was read.
std::string StoppedLog(const std::string& text) {
  const std::string rule(56, '=');
  return rule + "\n==  Internal System Program Ver1.60             \n" + rule + "\n" + text +
         "\n\nSuccess Number Of ISP: 2\nError   Number Of ISP: 0\nTotal   Number Of ISP: 2";
}

struct Change {
  const char* name;
  std::function<void(const Session&, const std::string& record)> make;
  std::string text;
};

TEST(RecordChangedMidSession, RunsAfterTheChangeStopUntilTheRecordHoldsWhatTheSessionSaw) {
  const std::string removed =
      "Error!!! [HISTORY.CSV] was removed during this session, put it back, program terminate";
  const std::string lost =
      "Error!!! [HISTORY.CSV] lost lines during this session, put them back, program terminate";
  const Change changes[] = {
      {"removed", [](const Session& s, const std::string&) { fs::remove(s.Dir() / "HISTORY.CSV"); }, removed},
      {"cut to its header",
       [](const Session& s, const std::string&) { fs::resize_file(s.Dir() / "HISTORY.CSV", kHeader.size()); },
       lost},
      {"replaced by a copy without its last line",
       [](const Session& s, const std::string& record) {
         s.WriteFile("HISTORY.NEW", record.substr(0, record.rfind("\r\n", record.size() - 3) + 2));
         fs::rename(s.Dir() / "HISTORY.NEW", s.Dir() / "HISTORY.CSV");
       },
       lost},
  };
  const std::string twoRuns = kHeader + Passed("018B37020010", "000000000001", "1234-5678", "66b797b1") +
                              Passed("018B37020011", "018B37020010", "f1a5-6811", "600c7f15");
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    Session session(XpWorld());
    // Two runs pass; the record is changed; two runs stop; the record is
    // put back as the two runs left it; the fifth run passes.
    std::string saw;
    const int status = session.RunInSteps({kIsp, kNextRun, "click 3\n", "click 3\n", "click 3\nclick 8\n"},
                                          [&](std::size_t step) {
                                            if (step == 2) {
                                              saw = session.ReadFile("HISTORY.CSV");
                                              change.make(session, saw);
                                            }
                                            if (step == 4) session.WriteFile("HISTORY.CSV", saw);
                                          });
    ASSERT_EQ(status, 0) << session.Errors();
    EXPECT_EQ(Stamped(saw), twoRuns);
    const Box stop{"app", "updater", "stop", change.text};
    const std::vector<Box> boxes = session.Boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].caption, "User ISP Update Data Dialog");
    EXPECT_EQ(boxes[1], stop);
    EXPECT_EQ(boxes[2], stop);
    std::vector<std::string> stoppedLogs;
    for (const std::string& log : session.Texts(1021))
      if (log.find(change.text) != std::string::npos) stoppedLogs.push_back(log);
    EXPECT_EQ(stoppedLogs, (std::vector<std::string>{StoppedLog(change.text), StoppedLog(change.text)}));
    // A program and a verify transfer for each run that passed, none for
    // the runs between.
    EXPECT_EQ(session.TransferRomSelects().size(), 6u);
    EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x13 ");
    // The stopped runs' lines were held until the record was back.
    const std::string record = session.ReadFile("HISTORY.CSV");
    EXPECT_EQ(Stamped(record), twoRuns + Stopped("018B37020010", change.text) +
                                   Stopped("018B37020010", change.text) +
                                   Passed("018B37020012", "018B37020010", "f1a5-6811", "6bc046f9"));

    // A new start reads the record as it finds it: changed the same way
    // again, the record no longer guards the serials it lost, and the
    // counter, past them, gives the next.
    change.make(session, record);
    const std::string found =
        fs::exists(session.Dir() / "HISTORY.CSV") ? session.ReadFile("HISTORY.CSV") : kHeader;
    ASSERT_EQ(session.Run(kIsp + "click 8\n"), 0) << session.Errors();
    EXPECT_EQ(session.Boxes().size(), 1u);
    EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x14 ");
    EXPECT_EQ(Stamped(session.ReadFile("HISTORY.CSV")),
              Stamped(found) + Passed("018B37020013", "000000000001", "1234-5678", "6d7bae5d"));
  }
}

}  // namespace
