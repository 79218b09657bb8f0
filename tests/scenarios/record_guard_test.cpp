// The production record as a guard, in whole sessions on Windows XP: records
// as spreadsheets save them still refuse the serial that passed, a record the
// tool cannot read or a History_file that names one of the tool's own files
// stops the program run before anything is sent, a line that could not be
// written holds the next run until it is on record, and the record is looked
// at afresh at every run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "platform/build_version.h"
#include "tests/scenarios/session.h"

namespace {

using nlohmann::json;
using scenario::Box;
using scenario::Session;

const std::string kIsp = "click 1031\nclick 3\n";
const std::string kHeader =
    "time,command,transport,CEM,PC,serial,usb_serial,vid_pid,rom_file,crc32,outcome,text,station,build\r\n";
const std::string kPass0010 =
    "2024-11-23 "
    "08:00:00,ISP,PassThrough,0x01,0x02,018B37020010,000000000001,1234-5678,FC4.BIN,1a2b3c4d,PASS,\r\n";
const std::string kWriteFailed = "Error!!! Cannot write [HISTORY.CSV], program terminate";

json XpWorld(const std::string& date = "2024-11-23", json fileFaults = json::array()) {
  json world = scenario::World("xp");
  world["date"] = date;
  world["time"] = "09:30:00";
  world["readers"] = json::array({scenario::DemoReader()});
  if (!fileFaults.empty()) world["file_faults"] = std::move(fileFaults);
  return world;
}

// A record of this folder's own, or one of the fixtures both readers share.
std::string Fixture(const std::string& name) {
  const std::filesystem::path source(UPDATER_SOURCE_DIR);
  const std::filesystem::path own = source / "tests/scenarios/records" / name;
  std::ifstream in(std::filesystem::exists(own) ? own : source / "tests/records" / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Refusal(const std::string& serial) {
  return "Error!!! SERIAL NUMBER " + serial + " already passed in [HISTORY.CSV], program terminate";
}

// The record's lines after `before`, each time stamp the tool wrote as TIME.
std::string Appended(const std::string& record, const std::string& before) {
  EXPECT_EQ(record.substr(0, before.size()), before);
  static const std::regex kStamp("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");
  return std::regex_replace(record.substr(std::min(before.size(), record.size())), kStamp, "TIME");
}

// Whether anything went to the reader's ISP loader.
bool ImageSent(const Session& session) {
  return !session.TransferRomSelects().empty();
}

// For each write to HISTORY.CSV in the trace, whether a flush of the same
// handle followed it before the handle was closed.
std::vector<bool> RecordWritesFlushed(const Session& session) {
  std::vector<json> calls;
  for (const char* call : {"CreateFileA", "WriteFile", "FlushFileBuffers", "CloseHandle"}) {
    for (const json& entry : session.FileCalls(call)) calls.push_back(entry);
  }
  std::sort(calls.begin(), calls.end(), [](const json& a, const json& b) { return a["n"] < b["n"]; });
  std::set<unsigned> recordHandles;
  std::map<unsigned, std::size_t> unflushed;  // handle: its write's index
  std::vector<bool> flushed;
  for (const json& entry : calls) {
    const std::string call = entry["call"];
    if (call == "CreateFileA") {
      const std::string path = entry["path"];
      if (entry["result"].is_number() && path.size() >= 11 && path.substr(path.size() - 11) == "HISTORY.CSV")
        recordHandles.insert(entry["result"].get<unsigned>());
      continue;
    }
    const unsigned handle = entry["handle"];
    if (recordHandles.count(handle) == 0) continue;
    if (call == "WriteFile") {
      unflushed[handle] = flushed.size();
      flushed.push_back(false);
    } else if (call == "FlushFileBuffers" && unflushed.count(handle) != 0) {
      flushed[unflushed[handle]] = true;
      unflushed.erase(handle);
    } else if (call == "CloseHandle") {
      unflushed.erase(handle);
      recordHandles.erase(handle);
    }
  }
  return flushed;
}

TEST(RecordGuard, RecordsAsSpreadsheetsSaveThemStillRefuseTheSerial) {
  const std::string text = Refusal("018B37020010");
  const std::string quoted = "\"" + text + "\"";
  const std::string build = BuildVersion();
  const std::string stopped =
      "TIME,ISP,,0x01,0x02,,000000000001,1234-5678,FC4.BIN,,STOPPED," + quoted + ",," + build + "\r\n";
  struct Case {
    const char* fixture;
    const char* date;
    std::string serial;
    // The STOPPED line, under the record's own header, with the station
    // and the build beyond it where the header lacks them.
    std::string appended;
  };
  const Case cases[] = {
      {"lf.csv", "2024-11-23", "018B37020010", stopped},
      {"semicolon.csv", "2024-11-23", "018B37020010",
       "TIME;ISP;;0x01;0x02;;000000000001;1234-5678;FC4.BIN;;STOPPED;" + text + ";;" + build + "\r\n"},
      {"tab.csv", "2024-11-23", "018B37020010",
       "TIME\tISP\t\t0x01\t0x02\t\t000000000001\t1234-5678\tFC4.BIN\t\tSTOPPED\t" + text + "\t\t" + build +
           "\r\n"},
      {"bom.csv", "2024-11-23", "018B37020010", stopped},
      {"columns.csv", "2024-11-23", "018B37020010",
       ",,STOPPED,ISP,,TIME,,0x01,0x02,000000000001,1234-5678,FC4.BIN,," + quoted + "," + build + "\r\n"},
      {"case.csv", "2024-11-23", "018B37020010", stopped},
      {"zeros.csv", "2024-05-07", "018527020010",
       "TIME,ISP,,0x01,0x02,,000000000001,1234-5678,FC4.BIN,,STOPPED,\"" + Refusal("018527020010") + "\",," +
           build + "\r\n"},
      {"time.csv", "2024-11-23", "018B37020010", stopped},
      {"short_rows.csv", "2024-11-23", "018B37020010", stopped},
      // Each CR a line end, and the line written back with one.
      {"cr_only.csv", "2024-11-23", "018B37020010",
       "TIME,ISP,,0x01,0x02,,000000000001,1234-5678,FC4.BIN,,STOPPED," + quoted + ",," + BuildVersion() +
           "\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string record = Fixture(c.fixture);
    ASSERT_FALSE(record.empty());
    Session session(XpWorld(c.date).dump());
    session.WriteFile("HISTORY.CSV", record);
    ASSERT_EQ(session.Run(kIsp + "click 8\n"), 0) << session.Errors();
    EXPECT_EQ(session.Boxes().back(), (Box{"app", "updater", "stop", Refusal(c.serial)}));
    EXPECT_FALSE(ImageSent(session));
    EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ");
    EXPECT_EQ(Appended(session.ReadFile("HISTORY.CSV"), record), c.appended);
  }
}

TEST(RecordGuard, ARecordThatCannotBeReadStopsTheProgramRunNamingTheLine) {
  const std::string fail =
      "2024-11-22 "
      "17:10:00,ISP,PassThrough,0x01,0x02,018B3702000F,000000000001,1234-5678,FC4.BIN,5d1c07a2,FAIL,";
  auto line = [](int number, const std::string& what) {
    return "Error!!! [HISTORY.CSV] line " + std::to_string(number) + " " + what + ", program terminate";
  };
  struct Case {
    const char* what;
    std::string record;
    std::string text;
  };
  const Case cases[] = {
      {"no serial column", "time,command,transport,outcome\r\n2024-11-23 08:00:00,ISP,PassThrough,PASS\r\n",
       line(1, "has no serial column")},
      {"no outcome column, semicolons", "time;command;serial\r\n", line(1, "has no outcome column")},
      {"no command column after blank lines", "\r\n\r\ntime,serial,outcome\r\n",
       line(3, "has no command column")},
      {"an outcome that is no word of the record's",
       kHeader + fail + "\r\n" +
           "2024-11-23 08:00:00,ISP,PassThrough,0x01,0x02,"
           "018B37020010,000000000001,1234-5678,FC4.BIN,"
           "1a2b3c4d,PASSED,\r\n",
       line(3, "cannot be read")},
      {"a quote inside a field",
       kHeader + fail + "\r\n" +
           "2024-11-23 08:00:00,ISP,Pass\"Through,0x01,0x02,"
           "018B37020010,000000000001,1234-5678,FC4.BIN,"
           "1a2b3c4d,PASS,\r\n",
       line(3, "cannot be read")},
      // A multi-line text keeps its line breaks: the line after it is the fourth.
      {"columns moved by one",
       kHeader + fail + "\"two\nlines\"\r\n" +
           "2024-11-23,08:00:00,ISP,PassThrough,0x01,"
           "0x02,018B37020010,000000000001,1234-5678,"
           "FC4.BIN,1a2b3c4d,PASS,\r\n",
       line(4, "cannot be read")},
      // LF-only lines after a quote that is never closed: none may go unseen.
      {"a quote left open across lines",
       "time,command,serial,outcome,text\n2024-11-23 07:00:00,ISP,018B3702000F,FAIL,\"Error\n"
       "2024-11-23 08:00:00,ISP,018B37020010,PASS,\n",
       line(2, "cannot be read")},
      {"a second column named serial", "time,command,serial,outcome,SERIAL\r\n",
       line(1, "names the column SERIAL twice")},
      {"usb_serial renamed to serial", Fixture("usb_serial_renamed.csv"),
       line(1, "names the column Serial twice")},
      {"usb_serial renamed to serial, the serial column renamed", Fixture("usb_serial_moved.csv"),
       line(2, "has a serial that does not match its CEM and PC")},
      {"a serial whose PC is not its line's",
       kHeader + fail + "\r\n" +
           "2024-11-23 08:00:00,ISP,PassThrough,0x01,0x03,018B37020010,000000000001,1234-5678,FC4.BIN,"
           "1a2b3c4d,PASS,\r\n",
       line(3, "has a serial that does not match its CEM and PC")},
      {"saved as UTF-16", Fixture("utf16.csv"),
       "Error!!! [HISTORY.CSV] is UTF-16 text, save it again as CSV, program terminate"},
      {"a NUL byte in a serial",
       kHeader + fail + "\r\n" + "2024-11-23 08:00:00,ISP,PassThrough,0x01,0x02,018B3702" +
           std::string(2, '\0') + "10,000000000001,1234-5678,FC4.BIN,1a2b3c4d,PASS,\r\n",
       line(3, "holds NUL bytes")},
      {"NUL bytes over a line", kHeader + fail + "\r\n" + std::string(40, '\0') + "\r\n",
       line(3, "holds NUL bytes")},
      {"a serial with a letter past F",
       kHeader + "2024-11-23 "
                 "08:00:00,ISP,PassThrough,0x01,0x02,01852702010G,000000000001,1234-5678,FC4.BIN,1a2b3c4d,"
                 "PASS,\r\n",
       line(2, "cannot be read")},
      {"a serial as 1.8529E10",
       kHeader + "2024-05-07 08:00:00,ISP,PassThrough,0x01,0x02,1.8529E10,000000000001,1234-5678,FC4.BIN,"
                 "1a2b3c4d,PASS,\r\n",
       line(2, "cannot be read")},
      {"a serial a spreadsheet wrote as 1.8527E+10",
       kHeader + "2024-05-07 08:00:00,ISP,PassThrough,0x01,0x02,1.8527E+10,000000000001,1234-5678,FC4.BIN,"
                 "1a2b3c4d,PASS,\r\n",
       line(2, "cannot be read")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session session(XpWorld().dump());
    session.WriteFile("HISTORY.CSV", c.record);
    ASSERT_EQ(session.Run(kIsp + "click 8\n"), 0) << session.Errors();
    const std::vector<Box> boxes = session.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], (Box{"app", "updater", "stop", c.text}));
    const std::string log = session.Last(1021);
    EXPECT_NE(log.find("\n" + c.text + "\n"), std::string::npos) << log;
    EXPECT_FALSE(ImageSent(session));
    EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ");
  }
}

// The record of a session that programmed 018B37020010, its usb_serial
// column renamed serial and its serial column serial_no, and SERIAL.TXT
// put back to 0x10 from a backup: the readers' USB serials under the
// serial's name would let that serial go again unseen. They do not carry
// their lines' CEM and PC, and the run stops before sending.
TEST(RecordGuard, AUsbSerialColumnNamedSerialStopsTheProgramRun) {
  Session first(XpWorld().dump());
  ASSERT_EQ(first.Run(kIsp + "click 8\n"), 0) << first.Errors();
  std::string record = first.ReadFile("HISTORY.CSV");
  ASSERT_EQ(record.substr(0, kHeader.size()), kHeader);
  record.replace(0, kHeader.size(),
                 "time,command,transport,CEM,PC,serial_no,serial,vid_pid,rom_file,crc32,outcome,text,station,"
                 "build\r\n");
  Session second(XpWorld().dump());
  second.WriteFile("HISTORY.CSV", record);
  ASSERT_EQ(second.Run(kIsp + "click 8\n"), 0) << second.Errors();
  const std::string text =
      "Error!!! [HISTORY.CSV] line 2 has a serial that does not match its CEM and PC, program terminate";
  const std::vector<Box> boxes = second.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1], (Box{"app", "updater", "stop", text}));
  const std::string rule(56, '=');
  EXPECT_EQ(second.Last(1021),
            rule + "\n==  Internal System Program Ver1.60             \n" + rule + "\n" + text +
                "\n\nSuccess Number Of ISP: 0\nError   Number Of ISP: 0\nTotal   Number Of ISP: 0");
  EXPECT_FALSE(ImageSent(second));
  EXPECT_EQ(second.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ");
}

TEST(RecordGuard, AHistoryFileOfTheToolsOwnIsAConfigurationError) {
  const std::string own = "] is one of the tool's own files, program terminate";
  const std::string unnamed =
      "Error!!! History_file needs a file name of 1 to 12 characters, program terminate";
  const std::pair<std::string, std::string> cases[] = {
      {"DEVICE.TXT", "Error!!! History_file [DEVICE.TXT" + own},
      {"serial.txt", "Error!!! History_file [serial.txt" + own},
      {"SERIAL.NEW", "Error!!! History_file [SERIAL.NEW" + own},
      {"Serial.Run", "Error!!! History_file [Serial.Run" + own},
      {"UPDATER.LCK", "Error!!! History_file [UPDATER.LCK" + own},
      {"serial.lck", "Error!!! History_file [serial.lck" + own},
      {"POOL.CSV", "Error!!! History_file [POOL.CSV" + own},
      {"FC4.BIN", "Error!!! History_file [FC4.BIN" + own},
      {"fc4.ADR", "Error!!! History_file [fc4.ADR" + own},
      {"BMPMAP.BIN", "Error!!! History_file [BMPMAP.BIN" + own},
      {".\\MS.BIN", "Error!!! History_file [.\\MS.BIN" + own},
      {"SERIAL.TXT. ", "Error!!! History_file [SERIAL.TXT. " + own},
      {"", unnamed},
      {"HISTORY1.CSVX", unnamed},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    Session session(XpWorld().dump());
    ASSERT_TRUE(session.EditFile("DEVICE.TXT", "History_file = \"HISTORY.CSV\";",
                                 "History_file = \"" + name + "\";"));
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(session.Dir()))
      files[entry.path().filename().string()] = session.ReadFile(entry.path().filename().string());
    ASSERT_EQ(session.Run(kIsp + "click 4\nclick 8\n"), 0) << session.Errors();
    const std::vector<Box> boxes = session.Boxes();
    const Box stop{"app", "updater", "stop", text};
    // After the start-up report; the ISP run stops with it before sending;
    // the verify runs, and its line is not written either.
    ASSERT_EQ(boxes.size(), 5u);
    EXPECT_EQ(boxes[0].caption, "User ISP Update Data Dialog");
    EXPECT_EQ(boxes[1], stop);
    EXPECT_EQ(boxes[2], stop);
    EXPECT_EQ(boxes[3].text, "Error!!! Uncorrect Firmware version, Verify Fail !!!");
    EXPECT_EQ(boxes[4], stop);
    // The verify's three transfers alone: the ISP run sent nothing.
    EXPECT_EQ(session.TransferRomSelects().size(), 3u);
    // No file of the working directory was written, none created.
    for (const auto& [file, bytes] : files) EXPECT_EQ(session.ReadFile(file), bytes) << file;
    std::set<std::string> created;
    for (const auto& entry : std::filesystem::directory_iterator(session.Dir()))
      if (files.count(entry.path().filename().string()) == 0)
        created.insert(entry.path().filename().string());
    // The session's own files and the locks the tool holds while it runs.
    EXPECT_EQ(created, (std::set<std::string>{"session.script", "transcript.jsonl", "trace.jsonl",
                                              "UPDATER.LCK", "SERIAL.LCK"}));
  }
}

TEST(RecordGuard, ALineThatCannotBeWrittenHoldsTheNextRunUntilItIsOnRecord) {
  // The first run's line and the second run's first try at it fail.
  const json faults = json::array(
      {{{"call", "WriteFile"}, {"path", "HISTORY.CSV"}}, {{"call", "WriteFile"}, {"path", "HISTORY.CSV"}}});
  Session session(XpWorld("2024-11-23", faults).dump());
  ASSERT_EQ(session.Run(kIsp + "replug\nclick 5\nclick 3\nclick 3\nclick 8\n"), 0) << session.Errors();
  const std::vector<Box> boxes = session.Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  const Box writeFailed{"app", "updater", "stop", kWriteFailed};
  EXPECT_EQ(boxes[1], writeFailed);  // after the first run, which passed
  EXPECT_EQ(boxes[2], writeFailed);  // the second run stops before sending; the third passes
  EXPECT_EQ(session.TransferRomSelects().size(), 4u);  // two runs, a program and a verify transfer each
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x12 ");
  // What the full disk took of each failed write (its first half) is a line
  // cut short: the header with the start of the first run's line, then that
  // line again on a line of its own; then the held line, the stopped run's
  // and the third run's. Where the halves end depends on the build's length.
  const std::string passed =
      "TIME,ISP,PassThrough,0x01,0x02,018B37020010,000000000001,1234-5678,FC4.BIN,66b797b1,PASS,,," +
      std::string(BuildVersion()) + "\r\n";
  const std::string stamped = "2024-11-23 09:30:00" + passed.substr(4);
  const std::string firstWrite = kHeader + stamped;
  const std::string secondWrite = "\r\n" + stamped;
  EXPECT_EQ(
      Appended(session.ReadFile("HISTORY.CSV"), ""),
      Appended(firstWrite.substr(0, firstWrite.size() / 2) + secondWrite.substr(0, secondWrite.size() / 2) +
                   "\r\n",
               "") +
          passed + "TIME,ISP,,0x01,0x02,,018B37020010,f1a5-6811,FC4.BIN,,STOPPED,\"" + kWriteFailed + "\",," +
          BuildVersion() + "\r\n" +
          "TIME,ISP,PassThrough,0x01,0x02,018B37020011,018B37020010,f1a5-6811,FC4.BIN,600c7f15,PASS,,," +
          BuildVersion() + "\r\n");
}

TEST(RecordGuard, AFlushThatFailsAfterAWholeWriteIsReportedAndTheLineNotWrittenAgain) {
  const json faults = json::array({{{"call", "FlushFileBuffers"}, {"path", "HISTORY.CSV"}, {"skip", 1}}});
  Session session(XpWorld("2024-11-23", faults).dump());
  ASSERT_EQ(session.Run(kIsp + "replug\nclick 5\nclick 3\nclick 3\nclick 8\n"), 0) << session.Errors();
  // The second run's flush fails; every run passes.
  const std::vector<Box> boxes = session.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1],
            (Box{"app", "updater", "stop", "Error!!! Cannot flush [HISTORY.CSV], program terminate"}));
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x13 ");
  // Each line once, and each write of it flushed before its file is closed.
  const std::string record = session.ReadFile("HISTORY.CSV");
  EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 4) << record;
  EXPECT_EQ(RecordWritesFlushed(session), (std::vector<bool>{true, true, true}));
}

TEST(RecordGuard, ARecordThatCouldNotBeReadIsLookedAtAgainByEveryRun) {
  // The read at start-up and the first run's stop early, as on a failing
  // disk: the first run refuses a record it could not read to its end, the
  // second reads it whole and finds the serial.
  const json faults = json::array(
      {{{"call", "ReadFile"}, {"path", "HISTORY.CSV"}}, {{"call", "ReadFile"}, {"path", "HISTORY.CSV"}}});
  Session session(XpWorld("2024-11-23", faults).dump());
  session.WriteFile("HISTORY.CSV", kHeader + kPass0010);
  ASSERT_EQ(session.Run(kIsp + "click 3\nclick 8\n"), 0) << session.Errors();
  const std::vector<Box> boxes = session.Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[1],
            (Box{"app", "updater", "stop", "Error!!! Cannot read [HISTORY.CSV], program terminate"}));
  EXPECT_EQ(boxes[2], (Box{"app", "updater", "stop", Refusal("018B37020010")}));
  EXPECT_FALSE(ImageSent(session));
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ");
}

TEST(RecordGuard, ALineCutShortIsJudgedAloneWhereverItStands) {
  // A power cut in the middle of a line: where its serial is whole it counts
  // as given, as the last line and with the next run's line after it alike.
  const std::string wholeSerial = "2024-11-23 08:00:00,ISP,PassThrough,0x01,0x02,018B37020010,0000";
  const std::string cutSerial = "2024-11-23 08:00:00,ISP,PassThrough,0x01,0x02,018B3702";
  const std::string after =
      "\r\n2024-11-23 08:05:00,Verify,PassThrough,,,,000000000001,1234-5678,FC4.BIN,1a2b3c4d,PASS,\r\n";
  for (const std::string& tail : {std::string(), after}) {
    Session given(XpWorld().dump());
    given.WriteFile("HISTORY.CSV", kHeader + wholeSerial + tail);
    ASSERT_EQ(given.Run(kIsp + "click 8\n"), 0) << given.Errors();
    EXPECT_EQ(given.Boxes().back(), (Box{"app", "updater", "stop", Refusal("018B37020010")})) << tail;

    Session cut(XpWorld().dump());
    cut.WriteFile("HISTORY.CSV", kHeader + cutSerial + tail);
    ASSERT_EQ(cut.Run(kIsp + "click 8\n"), 0) << cut.Errors();
    EXPECT_EQ(cut.Boxes().size(), 1u) << tail;  // the run passed
    EXPECT_EQ(cut.ReadFile("SERIAL.TXT"), "0x1 0x2 0x11 ");
    // The next line starts on a line of its own.
    const std::string record = cut.ReadFile("HISTORY.CSV");
    EXPECT_EQ(record.substr(0, kHeader.size() + cutSerial.size() + 2), kHeader + cutSerial + "\r\n");
  }
}

TEST(RecordGuard, AnInterruptedRunsSerialCountsAsGiven) {
  Session session(XpWorld().dump());
  session.WriteFile("HISTORY.CSV", kHeader +
                                       "2024-11-23 08:00:00,ISP,PassThrough,0x01,0x02,018B37020010,"
                                       "000000000001,1234-5678,FC4.BIN,1a2b3c4d,INTERRUPTED,\r\n");
  ASSERT_EQ(session.Run(kIsp + "click 8\n"), 0) << session.Errors();
  EXPECT_EQ(session.Boxes().back(), (Box{"app", "updater", "stop", Refusal("018B37020010")}));
}

TEST(RecordGuard, ACounterFieldThatIsNoNumberIsRefusedAndNothingSaved) {
  for (const char* counter : {"0x1 0x2 0x 10", "0x1 0x2 1g"}) {
    Session session(XpWorld().dump());
    session.WriteFile("SERIAL.TXT", counter);
    ASSERT_EQ(session.Run(kIsp + "click 8\n"), 0) << session.Errors();
    EXPECT_EQ(session.Boxes().back(),
              (Box{"app", "updater", "stop", "Error!!! CEM,PC,SERIAL Not Correct !!!"}));
    EXPECT_FALSE(ImageSent(session));
    EXPECT_EQ(session.ReadFile("SERIAL.TXT"), counter);
  }
}

}  // namespace
