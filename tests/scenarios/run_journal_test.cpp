// The run journal in whole sessions on Windows XP: SERIAL.RUN is on the disk
// before the image goes and gone once the run has settled; a journal that
// a cut-off session left is settled at the next start, once, whatever the
// moment of the cut; a journal that cannot be written stops the run before
// anything is sent. A journal is removed only after the counter's save and
// the record's line are on the disk, keeps a PASS line the record could not
// take for the next start, and one not in the tool's own form stops the
// runs. And an image sent without personalisation is recorded without a
// serial.
#include <gtest/gtest.h>

#include "platform/build_version.h"
#include "production/record_csv.h"
#include "production/record_reader.h"
#include "tests/scenarios/session.h"

namespace {

using scenario::Box;
using scenario::Session;

const std::string kIsp = "click 1031\nclick 3\nclick 8\n";
// What the sample counter (0x10) gives on 2024-11-23, and the journal of a
// run that took it.
const std::string kSerial = "018B37020010";
const std::string kJournal = kSerial + " 0x1 0x2 0x10 2024-11-23 09:29:00\r\n";
const std::string kCutOff =
    "Error!!! The run with SERIAL NUMBER 018B37020010 was cut off, note that serial and set that reader "
    "aside for checking";
const std::string kHeader =
    "time,command,transport,CEM,PC,serial,usb_serial,vid_pid,rom_file,crc32,outcome,text,station,build\r\n";
const std::string kInterruptedLine = "2024-11-23 09:30:00,ISP,,0x01,0x02,018B37020010,,,,,INTERRUPTED,\"" +
                                     kCutOff + "\",," + BuildVersion() + "\r\n";
const std::string kPassLine =
    "2024-11-23 09:29:00,ISP,PassThrough,0x01,0x02,018B37020010,000000000001,1234-5678,FC4.BIN,b5437ff1,"
    "PASS,,," +
    std::string(BuildVersion()) + "\r\n";

std::vector<std::string> BoxTexts(const Session& session) {
  std::vector<std::string> texts;
  for (const Box& box : session.Boxes()) texts.push_back(box.icon + ": " + box.text);
  return texts;
}

// The start-up box and what follows it.
std::vector<std::string> AfterStartUp(const Session& session) {
  std::vector<std::string> texts = BoxTexts(session);
  if (!texts.empty()) texts.erase(texts.begin());
  return texts;
}

// The fields of the record's last line.
std::vector<std::string> LastLine(const std::string& record) {
  std::vector<std::string> fields;
  if (record.size() < 2) return fields;
  const std::size_t start = record.rfind("\r\n", record.size() - 3) + 2;
  ParseCsvLine(std::string_view(record).substr(start, record.size() - start - 2), fields);
  return fields;
}

int CallNumber(const nlohmann::json& call) {
  return call.value("n", 0);
}

TEST(RunJournal, IsOnTheDiskBeforeTheImageGoesAndGoneAfterTheRecordLine) {
  Session session(scenario::XpDemoWorld());
  ASSERT_EQ(session.Run(kIsp), 0) << session.Errors();
  int journalHandle = -1;
  for (const auto& open : session.FileCalls("CreateFileA"))
    if (open.value("path", "") == "SERIAL.RUN") journalHandle = open.value("result", -1);
  ASSERT_NE(journalHandle, -1);
  const auto writes = session.FileCalls("WriteFile");
  const auto flushes = session.FileCalls("FlushFileBuffers");
  std::string written;
  int flushed = 0;
  for (const auto& write : writes)
    if (write.value("handle", 0) == journalHandle) written = write.value("in", "");
  for (const auto& flush : flushes)
    if (flush.value("handle", 0) == journalHandle) flushed = CallNumber(flush);
  std::string hex;
  for (unsigned char c : kSerial + " 0x1 0x2 0x10 2024-11-23 09:30:00\r\n") {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  EXPECT_EQ(written, hex);
  // The first request that carries the image comes after the flush.
  int firstTransfer = 0;
  for (const auto& request : session.Calls("DeviceIoControl"))
    if (firstTransfer == 0 && request.value("inLength", 0) > 1000) firstTransfer = CallNumber(request);
  ASSERT_NE(flushed, 0);
  EXPECT_LT(flushed, firstTransfer);
  // Removed after the record's line was flushed.
  int recordFlushed = 0;
  for (const auto& flush : flushes) recordFlushed = std::max(recordFlushed, CallNumber(flush));
  int removed = 0;
  for (const auto& remove : session.FileCalls("DeleteFileA"))
    if (remove.value("path", "") == "SERIAL.RUN") removed = CallNumber(remove);
  EXPECT_GT(removed, recordFlushed);
  EXPECT_FALSE(std::filesystem::exists(session.Dir() / "SERIAL.RUN"));
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x11 ");
}

TEST(RunJournal, ACutOffRunIsSettledAtTheNextStartOnce) {
  struct Case {
    const char* moment;
    std::string counter;  // SERIAL.TXT as the cut left it
    std::string newFile;  // SERIAL.NEW beside it, "" for none
    std::string record;   // HISTORY.CSV as the cut left it, "" for none
    std::string counterAfter;
    std::string recordAfter;
    bool box;
  };
  const Case cases[] = {
      {"before the counter's save", "0x1 0x2 0x10 ", "", "", "0x1 0x2 0x11 ", kHeader + kInterruptedLine,
       true},
      // On Windows 2000 and XP, between the new file's flush and the replace.
      {"inside the save", "0x1 0x2 0x10 ", "0x1 0x2 0x11 ", "", "0x1 0x2 0x11 ", kHeader + kInterruptedLine,
       true},
      {"after the save, before the record line", "0x1 0x2 0x11 ", "", "", "0x1 0x2 0x11 ",
       kHeader + kInterruptedLine, true},
      {"after the record line", "0x1 0x2 0x11 ", "", kHeader + kPassLine, "0x1 0x2 0x11 ",
       kHeader + kPassLine, false},
      // A pass whose save failed, and the tool closed before it could save.
      {"with the save still failing", "0x1 0x2 0x10 ", "", kHeader + kPassLine, "0x1 0x2 0x11 ",
       kHeader + kPassLine, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    Session session(scenario::XpDemoWorld());
    session.WriteFile("SERIAL.TXT", c.counter);
    session.WriteFile("SERIAL.RUN", kJournal);
    if (!c.newFile.empty()) session.WriteFile("SERIAL.NEW", c.newFile);
    if (!c.record.empty()) session.WriteFile("HISTORY.CSV", c.record);
    ASSERT_EQ(session.Run("click 8\n"), 0) << session.Errors();
    EXPECT_EQ(AfterStartUp(session),
              c.box ? std::vector<std::string>{"stop: " + kCutOff} : std::vector<std::string>{});
    EXPECT_EQ(session.ReadFile("SERIAL.TXT"), c.counterAfter);
    EXPECT_EQ(session.ReadFile("HISTORY.CSV"), c.recordAfter);
    EXPECT_FALSE(std::filesystem::exists(session.Dir() / "SERIAL.RUN"));
    EXPECT_FALSE(std::filesystem::exists(session.Dir() / "SERIAL.NEW"));
    // Once: the next session starts without the box, and its run takes the
    // serial after the one set aside.
    ASSERT_EQ(session.Run("click 1031\nclick 3\nclick 8\n"), 0) << session.Errors();
    EXPECT_EQ(AfterStartUp(session), std::vector<std::string>{});
    EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x12 ");
  }
}

TEST(RunJournal, AJournalCutShortWhileItWasWrittenIsDropped) {
  Session session(scenario::XpDemoWorld());
  session.WriteFile("SERIAL.RUN", kJournal.substr(0, 20));
  ASSERT_EQ(session.Run("click 8\n"), 0) << session.Errors();
  EXPECT_EQ(AfterStartUp(session), std::vector<std::string>{});
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ");
  EXPECT_FALSE(std::filesystem::exists(session.Dir() / "HISTORY.CSV"));
  EXPECT_FALSE(std::filesystem::exists(session.Dir() / "SERIAL.RUN"));
}

TEST(RunJournal, ASerialSetAsideIsRefusedLikeOneThatPassed) {
  // A SERIAL.TXT put back from a backup after a cut-off run.
  Session session(scenario::XpDemoWorld());
  session.WriteFile("HISTORY.CSV", kHeader + kInterruptedLine);
  ASSERT_EQ(session.Run(kIsp), 0) << session.Errors();
  EXPECT_EQ(
      AfterStartUp(session),
      std::vector<std::string>{
          "stop: Error!!! SERIAL NUMBER 018B37020010 already passed in [HISTORY.CSV], program terminate"});
  for (const auto& request : session.Calls("DeviceIoControl")) EXPECT_LT(request.value("inLength", 0), 1000);
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ");
}

TEST(RunJournal, AJournalThatCannotBeWrittenStopsTheRunBeforeSending) {
  for (const char* call : {"CreateFileA", "WriteFile", "FlushFileBuffers"}) {
    SCOPED_TRACE(call);
    Session session(scenario::XpDemoWorld(
        scenario::FileFaults({{{"call", call}, {"path", "SERIAL.RUN"}, {"error", 112}}})));
    ASSERT_EQ(session.Run(kIsp), 0) << session.Errors();
    EXPECT_EQ(AfterStartUp(session),
              std::vector<std::string>{"stop: nError!!! Cannot write [SERIAL.RUN], program terminate"});
    for (const auto& request : session.Calls("DeviceIoControl"))
      EXPECT_LT(request.value("inLength", 0), 1000);
    EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ");
    EXPECT_FALSE(std::filesystem::exists(session.Dir() / "SERIAL.RUN"));
    const std::vector<std::string> line = LastLine(session.ReadFile("HISTORY.CSV"));
    ASSERT_EQ(line.size(), 14u);
    EXPECT_EQ(line[10], "STOPPED");
    EXPECT_EQ(line[11], "nError!!! Cannot write [SERIAL.RUN], program terminate");
  }
}

TEST(RunJournal, AnImageSentWithoutPersonalisationIsRecordedWithoutASerial) {
  Session session(scenario::XpDemoWorld());
  std::filesystem::remove(session.Dir() / "FC4.adr");
  ASSERT_EQ(session.Run(kIsp), 0) << session.Errors();
  const std::vector<std::string> fields = LastLine(session.ReadFile("HISTORY.CSV"));
  ASSERT_EQ(fields.size(), 14u);
  EXPECT_EQ(fields[5], "");
  EXPECT_EQ(fields[10], "PASS");
  EXPECT_EQ(fields[11], "Image sent without personalisation: no string-address file");
  // Nothing was set aside for it: no journal came and went.
  for (const auto& open : session.FileCalls("CreateFileA")) EXPECT_NE(open.value("path", ""), "SERIAL.RUN");
  // The counter moves on a pass as always.
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x11 ");
}

bool GivenOnRecord(const std::string& record, std::uint64_t serial) {
  bool given = false;
  RecordReader reader("HISTORY.CSV", [&](const RecordRow& row) {
    given = given || (row.serialGiven && row.serial == serial);
  });
  reader.Feed(record);
  reader.Finish();
  return given;
}

const std::string kDamaged =
    "Error!!! [SERIAL.RUN] is damaged, check the last run's reader and serial, then remove the file, "
    "program terminate";

std::string Utf16(const std::string& text) {
  std::string wide = "\xFF\xFE";
  for (char c : text) wide += std::string{c, '\0'};
  return wide;
}

TEST(RunJournal, AJournalNotInTheToolsFormStopsProgramRunsAndStays) {
  const std::pair<const char*, std::string> cases[] = {
      {"a garbage line", "hello\r\n"},
      {"a garbage line with LF", "hello\n"},
      {"saved as UTF-16", Utf16(kJournal)},
      {"saved with LF", kSerial + " 0x1 0x2 0x10 2024-11-23 09:29:00\n"},
      {"a counter value above 0xffff", kSerial + " 0x1 0x2 0x10000 2024-11-23 09:29:00\r\n"},
      {"a CEM above 0xff", "FF8B37020010 0x100 0x2 0x10 2024-11-23 09:29:00\r\n"},
      {"a serial after a byte-order mark", "\xEF\xBB\xBF" + kJournal},
      {"a serial in HTML", "<b>" + kSerial + "</b> 0x1 0x2 0x10 2024-11-23 09:29:00\r\n"},
      {"a serial of 13 characters", kSerial + "0 0x1 0x2 0x10 2024-11-23 09:29:00\r\n"},
      {"a serial of another counter", "018B37020011 0x1 0x2 0x10 2024-11-23 09:29:00\r\n"},
      {"a serial in lower case", "018b37020010 0x1 0x2 0x10 2024-11-23 09:29:00\r\n"},
      {"a counter field without 0x", kSerial + " 0x1 0x2 10 2024-11-23 09:29:00\r\n"},
      {"no time", kSerial + " 0x1 0x2 0x10 \r\n"},
      {"a line after it", kJournal + "more\r\n"},
      {"text after it without a line end", kJournal + "more"},
      {"longer than the tool writes", kJournal + "PASS " + std::string(5000, 'x')},
      {"a held line of another serial",
       kJournal + "PASS 2024-11-23 09:29:00,ISP,PassThrough,0x01,0x02,018B37020011,000000000001,1234-5678,"
                  "FC4.BIN,b5437ff1,PASS,,\r\n"},
  };
  for (const auto& [what, journal] : cases) {
    SCOPED_TRACE(what);
    Session session(scenario::XpDemoWorld());
    session.WriteFile("SERIAL.RUN", journal);
    ASSERT_EQ(session.Run(kIsp), 0) << session.Errors();
    // At start-up, and again for the program run, which sends nothing.
    EXPECT_EQ(AfterStartUp(session), (std::vector<std::string>{"stop: " + kDamaged, "stop: " + kDamaged}));
    for (const auto& request : session.Calls("DeviceIoControl"))
      EXPECT_LT(request.value("inLength", 0), 1000);
    EXPECT_EQ(session.ReadFile("SERIAL.RUN"), journal);
    EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ");
    const std::vector<std::string> line = LastLine(session.ReadFile("HISTORY.CSV"));
    ASSERT_EQ(line.size(), 14u);
    EXPECT_EQ(line[10], "STOPPED");
    EXPECT_EQ(line[11], kDamaged);
  }
}

TEST(RunJournal, AJournalOfACountAbove0xffIsSettledLikeAnyOther) {
  Session session(scenario::XpDemoWorld());
  session.WriteFile("SERIAL.TXT", "0x1 0x2 0x1234 ");
  session.WriteFile("SERIAL.RUN", "018B37021234 0x1 0x2 0x1234 2024-11-23 09:29:00\r\n");
  ASSERT_EQ(session.Run("click 8\n"), 0) << session.Errors();
  const std::string cutOff =
      "Error!!! The run with SERIAL NUMBER 018B37021234 was cut off, note that serial and set that reader "
      "aside "
      "for checking";
  EXPECT_EQ(AfterStartUp(session), std::vector<std::string>{"stop: " + cutOff});
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x1235 ");
  EXPECT_EQ(session.ReadFile("HISTORY.CSV"),
            kHeader + "2024-11-23 09:30:00,ISP,,0x01,0x02,018B37021234,,,,,INTERRUPTED,\"" + cutOff + "\",," +
                BuildVersion() + "\r\n");
  EXPECT_FALSE(std::filesystem::exists(session.Dir() / "SERIAL.RUN"));
}

// A pass whose line cannot be written: the journal keeps that line and
// stays, and the next start-up writes it; the serial is never given again.
TEST(RunJournal, APassLineThatCannotBeWrittenIsKeptInTheJournalForTheNextStart) {
  const std::string passLine =
      std::string(
          "2024-11-23 09:30:00,ISP,PassThrough,0x01,0x02,018B37020010,000000000001,1234-5678,FC4.BIN,"
          "66b797b1,PASS,,,") +
      BuildVersion() + "\r\n";
  struct Case {
    const char* what;
    nlohmann::json fault;
    std::string recordBefore;  // what the failed write left
  };
  const Case cases[] = {
      // What the full disk took of the first write (the header and the
      // line) stays: half of it.
      {"every write failing",
       {{"call", "WriteFile"}, {"path", "HISTORY.CSV"}, {"count", 50}},
       (kHeader + passLine).substr(0, (kHeader.size() + passLine.size()) / 2)},
      // The record made read-only, or a folder put in its place, once the
      // run's guard had looked at it: its open is refused.
      {"its open refused",
       {{"call", "CreateFileA"}, {"path", "HISTORY.CSV"}, {"error", 5}, {"skip", 2}, {"count", 50}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session session(scenario::XpDemoWorld(scenario::FileFaults({c.fault})));
    ASSERT_EQ(session.Run(kIsp + "click 8\n"), 0) << session.Errors();
    EXPECT_EQ(AfterStartUp(session),
              std::vector<std::string>{"stop: Error!!! Cannot write [HISTORY.CSV], program terminate"});
    EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x11 ");
    EXPECT_EQ(session.ReadFile("HISTORY.CSV"), c.recordBefore);
    EXPECT_EQ(session.ReadFile("SERIAL.RUN"),
              kSerial + " 0x1 0x2 0x10 2024-11-23 09:30:00\r\nPASS " + passLine);
    // The next start, with the record writable again.
    session.WriteFile("world.json", scenario::XpDemoWorld());
    ASSERT_EQ(session.Run(kIsp + "click 8\n"), 0) << session.Errors();
    EXPECT_EQ(AfterStartUp(session), std::vector<std::string>{});
    const std::string record = session.ReadFile("HISTORY.CSV");
    ASSERT_GE(record.size(), c.recordBefore.size());
    EXPECT_EQ(record.substr(0, c.recordBefore.size()), c.recordBefore);
    EXPECT_NE(record.find(passLine), std::string::npos) << record;
    // The run after it takes the next serial.
    const std::vector<std::string> line = LastLine(record);
    ASSERT_EQ(line.size(), 14u);
    EXPECT_EQ(line[5], "018B37020011");
    EXPECT_EQ(line[10], "PASS");
    EXPECT_FALSE(std::filesystem::exists(session.Dir() / "SERIAL.RUN"));
  }
}

TEST(RunJournal, StaysWhileTheCountersSaveIsPending) {
  Session session(scenario::XpDemoWorld(
      scenario::FileFaults({{{"call", "MoveFileExA"}, {"path", "SERIAL.TXT"}, {"count", 50}}})));
  ASSERT_EQ(session.Run(kIsp + "click 8\n"), 0) << session.Errors();
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ");
  EXPECT_EQ(session.ReadFile("SERIAL.RUN"), kSerial + " 0x1 0x2 0x10 2024-11-23 09:30:00\r\n");
  // The next start saves the counter past it; its PASS line is on record.
  session.WriteFile("world.json", scenario::XpDemoWorld());
  ASSERT_EQ(session.Run(kIsp + "click 8\n"), 0) << session.Errors();
  EXPECT_EQ(AfterStartUp(session), std::vector<std::string>{});
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x12 ");
  EXPECT_EQ(LastLine(session.ReadFile("HISTORY.CSV"))[5], "018B37020011");
  EXPECT_FALSE(std::filesystem::exists(session.Dir() / "SERIAL.RUN"));
}

// Recovery removes the journal last: after the counter's save and the
// INTERRUPTED line, so a fault in either leaves it for the next start.
TEST(RunJournal, RecoveryKeepsTheJournalUntilTheCounterAndTheLineAreSaved) {
  struct Case {
    const char* what;
    nlohmann::json fault;
    std::string script;
    std::vector<std::string> boxes;
    std::string counterAfter;
  };
  const std::string writeFailed = "stop: Error!!! Cannot write [HISTORY.CSV], program terminate";
  const Case cases[] = {
      {"the counter's save failing",
       {{"call", "MoveFileExA"}, {"path", "SERIAL.TXT"}, {"count", 50}},
       "click 8\n",
       {"stop: nError!!! Cannot save [SERIAL.TXT], program terminate"},
       "0x1 0x2 0x10 "},
      {"the record's write failing",
       {{"call", "WriteFile"}, {"path", "HISTORY.CSV"}, {"count", 50}},
       "click 8\n",
       // Told at once, and again at the next start.
       {"stop: " + kCutOff, writeFailed},
       "0x1 0x2 0x11 "},
      // The INTERRUPTED line held in memory is no line on record: the run
      // after it must not take the journal away.
      {"the record's write failing, then a run",
       {{"call", "WriteFile"}, {"path", "HISTORY.CSV"}, {"count", 50}},
       kIsp,
       {"stop: " + kCutOff, writeFailed, writeFailed},
       "0x1 0x2 0x11 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session session(scenario::XpDemoWorld(scenario::FileFaults({c.fault})));
    session.WriteFile("SERIAL.RUN", kJournal);
    ASSERT_EQ(session.Run(c.script), 0) << session.Errors();
    EXPECT_EQ(AfterStartUp(session), c.boxes);
    EXPECT_EQ(session.ReadFile("SERIAL.RUN"), kJournal);
    EXPECT_EQ(session.ReadFile("SERIAL.TXT"), c.counterAfter);
    session.WriteFile("world.json", scenario::XpDemoWorld());
    ASSERT_EQ(session.Run("click 8\n"), 0) << session.Errors();
    EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x11 ");
    // On record, by the line the next start wrote or by one the faults cut
    // short after its serial.
    EXPECT_TRUE(GivenOnRecord(session.ReadFile("HISTORY.CSV"), 0x018B37020010))
        << session.ReadFile("HISTORY.CSV");
    EXPECT_FALSE(std::filesystem::exists(session.Dir() / "SERIAL.RUN"));
  }
}

TEST(RunJournal, AHeldLineCutShortWhileItWasAddedIsSettledAsARunCutOff) {
  Session session(scenario::XpDemoWorld());
  session.WriteFile("SERIAL.RUN", kJournal + "PASS 2024-11-23 09:29:00,ISP,Pass");
  ASSERT_EQ(session.Run("click 8\n"), 0) << session.Errors();
  EXPECT_EQ(AfterStartUp(session), std::vector<std::string>{"stop: " + kCutOff});
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x11 ");
  EXPECT_EQ(session.ReadFile("HISTORY.CSV"), kHeader + kInterruptedLine);
  EXPECT_FALSE(std::filesystem::exists(session.Dir() / "SERIAL.RUN"));
}

TEST(RunJournal, AHeldPassLineIsWrittenWithTheBuildThatRanIt) {
  // Held by an older build; the next start is this one's.
  const std::string line =
      "2024-11-23 "
      "09:29:00,ISP,PassThrough,0x01,0x02,018B37020010,000000000001,1234-5678,FC4.BIN,b5437ff1,PASS,,,"
      "4.1.0+g0000000\r\n";
  Session session(scenario::XpDemoWorld());
  session.WriteFile("SERIAL.TXT", "0x1 0x2 0x11 ");
  session.WriteFile("SERIAL.RUN", kJournal + "PASS " + line);
  ASSERT_EQ(session.Run("click 8\n"), 0) << session.Errors();
  EXPECT_EQ(AfterStartUp(session), std::vector<std::string>{});
  EXPECT_EQ(session.ReadFile("HISTORY.CSV"), kHeader + line);
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x11 ");
  EXPECT_FALSE(std::filesystem::exists(session.Dir() / "SERIAL.RUN"));
}

}  // namespace
