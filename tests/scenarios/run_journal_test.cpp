// The run journal in whole sessions on Windows XP: SERIAL.RUN is on the disk
// before the image goes and gone once the run has settled; a journal that
// a cut-off session left is settled at the next start, once, whatever the
// moment of the cut; a journal that cannot be written stops the run before
// anything is sent. And an image sent without personalisation is recorded
// without a serial.
#include <gtest/gtest.h>

#include "platform/build_version.h"
#include "production/record_csv.h"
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

}  // namespace
