// Gang presses on Windows XP: eight readers on one full-speed hub in one
// press, each with its own serial, journal line and record line; a reader's
// failure or removal stops no other; the refusals before anything is sent.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "platform/build_version.h"
#include "production/record_csv.h"
#include "tests/scenarios/session.h"

namespace {

using scenario::Box;
using scenario::Session;

constexpr const char* kLetters = "EFGHIJKL";
const std::string kIsp = "click 1031\nclick 3\nclick 8\n";

// `count` readers on hub H1, each its own USB serial; `faults[i]` goes into
// reader i's section. `machine`: the world's other fields.
std::string World(int count, const std::vector<std::string>& faults = {},
                  const std::string& machine = R"("windows": "xp")") {
  std::string readers;
  for (int i = 0; i < count; ++i) {
    if (i > 0) readers += ",";
    readers += R"({"letters": [")" + std::string(1, kLetters[i]) + R"(:"], "hub": "H1",
      "device_time": {"usb": "full", "command_latency_us": 500},
      "inquiry": {"vendor": "Generic", "product": "USB Card Reader", "revision": "1.00"},
      "usb": {"manufacturer": "Generic", "product": "Card Reader", "serial": "00000000000)" +
               std::to_string(i) + R"(", "vid": "0x1234", "pid": "0x5678"},
      "hw_revision": "68 11 41")";
    if (i < static_cast<int>(faults.size()) && !faults[i].empty()) readers += ", " + faults[i];
    readers += "}";
  }
  return "{" + machine + R"(, "date": "2024-11-23", "time": "09:30:00", "readers": [)" + readers + "]}";
}

// The trace writes a call's bytes as lower-case hex.
std::string HexText(const std::string& text) {
  std::string hex;
  for (unsigned char c : text) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  return hex;
}

std::vector<std::vector<std::string>> Lines(const std::string& record) {
  std::vector<std::vector<std::string>> lines;
  std::size_t start = record.find("\r\n") + 2;
  for (std::size_t end; (end = record.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::vector<std::string> fields;
    EXPECT_TRUE(ParseCsvLine(std::string_view(record).substr(start, end - start), fields));
    lines.push_back(fields);
  }
  return lines;
}

// The boxes shown from the press on ("click 3"), and at start-up those
// after the configuration report.
std::vector<Box> PressBoxes(const Session& session) {
  std::vector<Box> boxes;
  bool pressed = false;
  bool report = true;
  for (const auto& e : session.Events()) {
    if (e.value("event", "") == "action" && e.value("text", "") == "click 3") {
      pressed = true;
      boxes.clear();
    }
    if (e.value("event", "") != "msgbox") continue;
    if (!pressed && std::exchange(report, false)) continue;
    boxes.push_back(Box{e["owner"], e["caption"], e["icon"], e["text"]});
  }
  return boxes;
}

void GangOf(Session& session, int readers) {
  ASSERT_TRUE(session.EditFile("DEVICE.TXT", "History_file",
                               "Gang_readers = \"" + std::to_string(readers) + "\";\nHistory_file"));
}

struct PathCase {
  const char* machine;
  const char* transport;
  const char* choose = "";  // the operator's choice of driver before the press
};

class GangPathTest : public ::testing::TestWithParam<PathCase> {};

INSTANTIATE_TEST_SUITE_P(Paths, GangPathTest,
                         ::testing::Values(PathCase{R"("windows": "xp")", "PassThrough"},
                                           PathCase{R"("windows": "2000")", "PassThrough"},
                                           PathCase{R"("windows": "98", "drivers": {"qndkpdrv": true})",
                                                    "PortDriver"},
                                           PathCase{R"("windows": "98", "drivers": {"qn20disk": true})",
                                                    "Usb20PortDriver", "select 1027 QN20DISK.PDR\n"},
                                           PathCase{R"("windows": "me")", "Aspi"}),
                         [](const ::testing::TestParamInfo<PathCase>& path) {
                           return std::string(path.param.transport) + std::to_string(path.index);
                         });

TEST_P(GangPathTest, EightReadersEachTheirOwnSerialAndLineAndOneFailureStopsNoOther) {
  std::vector<std::string> faults(8);
  faults[2] = R"("faults": [{"command": "transfer_verify", "kind": "verify_differs"}])";
  faults[5] = R"("faults": [{"command": "transfer_program", "kind": "removed"}])";
  Session session(World(8, faults, GetParam().machine));
  GangOf(session, 8);
  ASSERT_EQ(session.Run(GetParam().choose + kIsp), 0) << session.Errors();
  EXPECT_EQ(session.Violations(), std::vector<std::string>{});

  const auto lines = Lines(session.ReadFile("HISTORY.CSV"));
  ASSERT_EQ(lines.size(), 8u) << session.ReadFile("HISTORY.CSV");
  std::set<std::string> crcs;
  for (std::size_t i = 0; i < 8; ++i) {
    const std::string serial = "018B3702001" + std::to_string(i);
    const std::string outcome = i == 2 || i == 5 ? "FAIL" : "PASS";
    const std::string text = i == 2   ? "Error!!! ISP Data Verify Error, Program Fail!!!"
                             : i == 5 ? "Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!"
                                      : "";
    EXPECT_EQ(lines[i], (std::vector<std::string>{lines[i][0], "ISP", GetParam().transport, "0x01", "0x02",
                                                  serial, "00000000000" + std::to_string(i), "1234-5678",
                                                  "FC4.BIN", lines[i][9], outcome, text, "", BuildVersion()}))
        << i;
    crcs.insert(lines[i][9]);
  }
  // Each image carries its own serial.
  EXPECT_EQ(crcs.size(), 8u);
  // All eight set aside in one journal, on the disk before the first image goes.
  int journalHandle = -1;
  for (const auto& open : session.FileCalls("CreateFileA"))
    if (open.value("path", "") == "SERIAL.RUN") journalHandle = open.value("result", -1);
  std::string written;
  int flushed = 0;
  for (const auto& write : session.FileCalls("WriteFile"))
    if (write.value("handle", 0) == journalHandle) written = write.value("in", "");
  for (const auto& flush : session.FileCalls("FlushFileBuffers"))
    if (flush.value("handle", 0) == journalHandle) flushed = flush.value("n", 0);
  std::string journal;
  for (int i = 0; i < 8; ++i) {
    journal +=
        "018B3702001" + std::to_string(i) + " 0x1 0x2 0x1" + std::to_string(i) + " 2024-11-23 09:30:00\r\n";
  }
  EXPECT_EQ(written, HexText(journal));
  int firstTransfer = 0;
  for (const auto& request : session.Calls("DeviceIoControl"))
    if (firstTransfer == 0 && request.value("inLength", 0) > 1000) firstTransfer = request.value("n", 0);
  ASSERT_NE(flushed, 0);
  // Only pass-through carries the image in the request itself.
  if (std::string(GetParam().transport) == "PassThrough") {
    EXPECT_LT(flushed, firstTransfer);
  }
  // Every serial sent is used up, pass or fail; the journal is gone.
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x18 ");
  EXPECT_FALSE(std::filesystem::exists(session.Dir() / "SERIAL.RUN"));
  // No box: the tiles show each reader's end; the log keeps each reader's lines.
  EXPECT_EQ(PressBoxes(session), std::vector<Box>{});
  // The log: each reader's lines in turn under its place, then the counts.
  const std::string rule = "\n========================================================";
  std::string readers;
  for (int i = 0; i < 8; ++i) {
    readers += "\n==  READER " + std::to_string(i + 1) + " : " + std::string(1, kLetters[i]) + ":" +
               "\nSERIAL NUMBER: 018B3702001" + std::to_string(i) +
               "\nSUCCESS! ISP STATUS:9c [Firmware jump into ISP now]";
    if (i == 5) {
      readers += "\nError!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!";
    } else if (i == 2) {
      readers +=
          "\nSUCCESS! ISP STATUS:a5 [Write Data sucessfull]"
          "\nWarning! Retry program the Firmware : 1st Time!!!"
          "\nSUCCESS! ISP STATUS:a5 [Write Data sucessfull]"
          "\nWarning! Retry program the Firmware : 2st Time!!!"
          "\nSUCCESS! ISP STATUS:a5 [Write Data sucessfull]"
          "\nError!!! ISP Data Verify Error, Program Fail!!!";
    } else {
      readers +=
          "\nSUCCESS! ISP STATUS:a5 [Write Data sucessfull]\nSUCCESS! ISP STATUS:5a [Verify Data sucessfull]";
    }
    readers += rule;
  }
  const std::string log = session.Last(1021);
  const std::size_t first = log.find("\n==  READER 1 : ");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.substr(first),
            readers + "\n\nSuccess Number Of ISP: 6\nError   Number Of ISP: 2\nTotal   Number Of ISP: 8");

  // The list updater.exe shows, a row per reader, as the press left it.
  std::map<int, std::string> list;
  for (const auto& e : session.Events()) {
    if (e.value("event", "") == "text" && e.value("dialog", 0) == 132) list[e["control"]] = e["text"];
  }
  std::map<int, std::string> rows;
  for (int i = 0; i < 8; ++i) {
    const std::string place = "[" + std::to_string(i + 1) + "] " + std::string(1, kLetters[i]) + ":    ";
    rows[1101 + i] = place + (i == 2   ? "FAIL  Error!!! ISP Data Verify Error, Program Fail!!!"
                              : i == 5 ? "FAIL  Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!"
                                       : "PASS  018B3702001" + std::to_string(i));
  }
  rows[1120] = "PASS 6 FAIL 2 | 2024-11-23";
  EXPECT_EQ(list, rows);
}

// The verify with the key: every reader compared, each its own record line,
// no serial and no counter moved; one reader that differs stops no other.
TEST(GangSession, AVerifyPressComparesEveryReader) {
  Session session(World(4));
  // Readers 1, 2 and 4 already run the image.
  const std::string image = R"("flash_file": ")" + (session.Dir() / "FC4.BIN").string() + "\"";
  session.WriteFile("world.json", World(4, {image, image, "", image}));
  GangOf(session, 4);
  ASSERT_EQ(session.Run("click 1031\nclick 4\nclick 8\n"), 0) << session.Errors();
  EXPECT_EQ(session.Violations(), std::vector<std::string>{});
  const auto lines = Lines(session.ReadFile("HISTORY.CSV"));
  ASSERT_EQ(lines.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const bool differs = i == 2;
    EXPECT_EQ(lines[i],
              (std::vector<std::string>{
                  lines[i][0], "Verify", "PassThrough", "", "", "", "00000000000" + std::to_string(i),
                  "1234-5678", "FC4.BIN", lines[i][9], differs ? "FAIL" : "PASS",
                  differs ? "Error!!! Uncorrect Firmware version, Verify Fail !!!" : "", "", BuildVersion()}))
        << i;
  }
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ");
  const std::string log = session.Last(1021);
  const std::size_t first = log.find("\n==  READER 1 : ");
  ASSERT_NE(first, std::string::npos) << log;
  std::string readers;
  for (int i = 0; i < 4; ++i) {
    readers += "\n==  READER " + std::to_string(i + 1) + " : " + std::string(1, kLetters[i]) + ":" +
               "\nSUCCESS! Verify STATUS:9c [Start Verify Firmware now]";
    readers += i == 2 ? "\nWarning! Retry Verify the Firmware : 1st Time!!!"
                        "\nWarning! Retry Verify the Firmware : 2st Time!!!"
                        "\nError!!! Uncorrect Firmware version, Verify Fail !!!"
                      : "\nSUCCESS! Verify STATUS:5a [Verify Data sucessfull]";
    readers += "\n========================================================";
  }
  EXPECT_EQ(log.substr(first), readers);
}

// A press cut off after its journal: each serial the journal holds is
// settled at the next start, in the readers' order, whatever the record says
// of the others.
TEST(GangSession, ACutOffPressIsSettledReaderByReader) {
  const std::string journal =
      "018B37020010 0x1 0x2 0x10 2024-11-23 09:29:00\r\n"
      "018B37020011 0x1 0x2 0x11 2024-11-23 09:29:00\r\n"
      "018B37020012 0x1 0x2 0x12 2024-11-23 09:29:00\r\n";
  const std::string header =
      "time,command,transport,CEM,PC,serial,usb_serial,vid_pid,rom_file,crc32,outcome,text,station\r\n";
  const std::string passLine =
      "2024-11-23 09:29:00,ISP,PassThrough,0x01,0x02,018B37020011,000000000001,1234-5678,FC4.BIN,b5437ff1,"
      "PASS,,\r\n";
  auto cutOff = [](const std::string& serial) {
    return "Error!!! The run with SERIAL NUMBER " + serial +
           " was cut off, note that serial and set that reader aside for checking";
  };
  auto interrupted = [&cutOff](const std::string& serial) {
    return "2024-11-23 09:30:00,ISP,,0x01,0x02," + serial + ",,,,,INTERRUPTED,\"" + cutOff(serial) + "\",," +
           BuildVersion() + "\r\n";
  };
  struct Case {
    const char* moment;
    std::string counter;
    std::string record;
    std::string recordAfter;
    std::string notice;
  } cases[] = {
      {"before the press's save", "0x1 0x2 0x10 ", header + passLine,
       header + passLine + interrupted("018B37020010") + interrupted("018B37020012"),
       cutOff("018B37020010") + "\n" + cutOff("018B37020012")},
      // A record the tool begins has the build's column.
      {"after the save, before the lines", "0x1 0x2 0x13 ", "",
       header.substr(0, header.size() - 2) + ",build\r\n" + interrupted("018B37020010") +
           interrupted("018B37020011") + interrupted("018B37020012"),
       cutOff("018B37020010") + "\n" + cutOff("018B37020011") + "\n" + cutOff("018B37020012")},
  };
  for (const Case& c : cases) {
    Session session(World(1));
    session.WriteFile("SERIAL.TXT", c.counter);
    session.WriteFile("SERIAL.RUN", journal);
    if (!c.record.empty()) session.WriteFile("HISTORY.CSV", c.record);
    ASSERT_EQ(session.Run("click 8\n"), 0) << session.Errors();
    EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x13 ") << c.moment;
    EXPECT_EQ(session.ReadFile("HISTORY.CSV"), c.recordAfter) << c.moment;
    EXPECT_FALSE(std::filesystem::exists(session.Dir() / "SERIAL.RUN")) << c.moment;
    // After the start-up's configuration box, one box for the press.
    const std::vector<Box> boxes = PressBoxes(session);
    ASSERT_EQ(boxes.size(), 1u) << c.moment;
    EXPECT_EQ(boxes[0].text, c.notice) << c.moment;
  }
}

// A station of a line whose share P: is the session's folder, with the pool
// in P:\\LINE, `block` serials a lease.
void OnAPool(Session& session, int readers, const std::string& block) {
  nlohmann::json world = nlohmann::json::parse(World(readers));
  world["shares"] = {{"P:", session.Dir().string()}};
  session.WriteFile("world.json", world.dump());
  std::filesystem::create_directory(session.Dir() / "LINE");
  session.WriteFile("LINE/POOL.TXT", "0x1 0x2 0x100 0x1ff ");
  GangOf(session, readers);
  session.WriteFile("DEVICE.TXT", session.ReadFile("DEVICE.TXT") +
                                      "Serial_pool = \"P:\\LINE\";\nSerial_block = \"" + block +
                                      "\";\nStation_name = \"S01\";\n");
}

// A station of a line: each press takes all its serials from one block of
// the pool; a rest too small for the press is left as a gap and the next
// block leased before anything is sent.
TEST(GangSession, APressOnAPoolTakesItsSerialsFromOneBlock) {
  Session session(World(3));
  nlohmann::json world = nlohmann::json::parse(World(3));
  world["shares"] = {{"P:", session.Dir().string()}};
  session.WriteFile("world.json", world.dump());
  std::filesystem::create_directory(session.Dir() / "LINE");
  session.WriteFile("LINE/POOL.TXT", "0x1 0x2 0x100 0x1ff ");
  GangOf(session, 3);
  session.WriteFile("DEVICE.TXT",
                    session.ReadFile("DEVICE.TXT") +
                        "Serial_pool = \"P:\\LINE\";\nSerial_block = \"4\";\nStation_name = \"S01\";\n");
  ASSERT_EQ(session.Run("click 1031\nclick 3\nreplug\nclick 3\nclick 8\n"), 0) << session.Errors();
  EXPECT_EQ(session.Violations(), std::vector<std::string>{});
  const auto lines = Lines(session.ReadFile("HISTORY.CSV"));
  std::vector<std::string> serials;
  for (const auto& line : lines) serials.push_back(line[5] + " " + line[10] + " " + line[12]);
  EXPECT_EQ(serials, (std::vector<std::string>{"018B37020100 PASS S01", "018B37020101 PASS S01",
                                               "018B37020102 PASS S01", "018B37020104 PASS S01",
                                               "018B37020105 PASS S01", "018B37020106 PASS S01"}));
  // Two blocks: 0x103 is the gap the first press left.
  EXPECT_EQ(session.ReadFile("LINE/POOL.CSV"),
            "time,station,CEM,PC,first,last\r\n"
            "2024-11-23 09:30:00,S01,0x01,0x02,0x0100,0x0103\r\n"
            "2024-11-23 09:30:00,S01,0x01,0x02,0x0104,0x0107\r\n");
  EXPECT_EQ(session.ReadFile("LINE/POOL.TXT"), "0x1 0x2 0x108 0x1ff ");
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x107 0x107 ");

  // A block smaller than the press could never hold it.
  Session small(World(3));
  OnAPool(small, 3, "2");
  ASSERT_EQ(small.Run("click 1031\nclick 3\nclick 8\n"), 0) << small.Errors();
  EXPECT_EQ(
      PressBoxes(small),
      (std::vector<Box>{{"app", "updater", "stop",
                         "Error!!! Serial_block in [DEVICE.TXT] is smaller than the 3 readers attached, "
                         "program terminate"}}));
  EXPECT_EQ(small.TransferRomSelects(), std::vector<int>{});
  EXPECT_EQ(small.ReadFile("LINE/POOL.TXT"), "0x1 0x2 0x100 0x1ff ");
}

TEST(GangSession, RefusalsBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    int readers;
    std::string key;
    std::string text;
    std::string machine = R"("windows": "xp")";
    std::string choose = "";
  } cases[] = {
      {"the Windows 2000 driver, which cannot tell readers apart", 2, "8",
       "Error!!! Gang_readers cannot tell the readers apart through the self-driver, program terminate",
       R"("windows": "2000", "drivers": {"hxport": true})", "click 1035\n"},
      {"more readers than the key", 3, "2",
       "Error!!! 3 readers attached, Gang_readers allows 2, program terminate"},
      {"a wrong key", 2, "12", "Error!!! Gang_readers in [DEVICE.TXT] not correct, program terminate"},
      {"a fixed serial", 2, "8\";\nZR~@$^_Str_Serial = \"000000000077",
       "Error!!! Gang_readers gives each reader its own serial, not the one in [DEVICE.TXT], program "
       "terminate"},
  };
  for (const Case& c : cases) {
    Session session(World(c.readers, {}, c.machine));
    ASSERT_TRUE(
        session.EditFile("DEVICE.TXT", "History_file", "Gang_readers = \"" + c.key + "\";\nHistory_file"));
    ASSERT_EQ(session.Run(c.choose + kIsp), 0) << session.Errors();
    EXPECT_EQ(PressBoxes(session), (std::vector<Box>{{"app", "updater", "stop", c.text}})) << c.name;
    const auto lines = Lines(session.ReadFile("HISTORY.CSV"));
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0][10], "STOPPED") << c.name;
    EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ") << c.name;
    EXPECT_EQ(session.TransferRomSelects(), std::vector<int>{}) << c.name;
  }
}

}  // namespace
