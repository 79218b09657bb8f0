// A station of a line in whole sessions on Windows XP: it leases blocks of
// serials from the pool on the share P:, a failure at any step of a lease
// takes nothing (or leaves a gap the next lease settles), a pool that is
// used up, damaged, out of reach or of another CEM,PC stops the run before
// sending, and a SERIAL.TXT that is not this station's block is found.
#include "production/serial_pool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/build_version.h"
#include "tests/scenarios/session.h"

namespace {

using scenario::Box;
using scenario::Session;

constexpr const char* kXpWorld = R"({
  "windows": "xp", "date": "2024-11-23", "time": "09:30:00", "computer_name": "PC-07",
  "readers": [{
    "slots": 3, "letters": ["E:", "F:", "G:"],
    "inquiry": {"vendor": "Generic", "product": "USB Card Reader", "revision": "1.00"},
    "hw_revision": "68 11 41"
  }]
})";

const std::string kIsp = "click 1031\nclick 3\n";
const std::string kAgain = "replug\nclick 3\n";
const std::string kHeader = "time,station,CEM,PC,first,last\r\n";
const std::string kKeys = "Serial_pool = \"P:\\LINE\";\nSerial_block = \"4\";\nStation_name = \"S01\";\n";
const std::string kS01Block = "2024-11-23 08:00:00,S01,0x01,0x02,0x0100,0x0103\r\n";
const std::string kS02Block = "2024-11-23 08:00:00,S02,0x01,0x02,0x0100,0x0103\r\n";

// A session whose share P: is its own folder, with the pool in P:\LINE.
struct Station {
  explicit Station(const nlohmann::json& faults = nlohmann::json::array(), const std::string& keys = "") {
    Share(faults);
    std::filesystem::create_directory(session.Dir() / "LINE");
    session.WriteFile("LINE/POOL.TXT", "0x1 0x2 0x100 0x1ff ");
    // The sample DEVICE.TXT turns the record on.
    session.WriteFile("DEVICE.TXT", session.ReadFile("DEVICE.TXT") + "\n" + (keys.empty() ? kKeys : keys));
  }
  // The world again, with these file faults.
  void Share(const nlohmann::json& faults) {
    nlohmann::json world = nlohmann::json::parse(kXpWorld);
    world["shares"] = {{"P:", session.Dir().string()}};
    world["file_faults"] = faults;
    session.WriteFile("world.json", world.dump());
  }
  std::string Pool() const { return session.ReadFile("LINE/POOL.TXT"); }
  std::string Ledger() const { return session.ReadFile("LINE/POOL.CSV"); }
  std::vector<PoolBlock> Blocks() const {
    std::vector<PoolBlock> blocks;
    const std::string text = Ledger();
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      PoolBlock block;
      if (ParsePoolLedgerLine(text.substr(start, end - start), block)) blocks.push_back(block);
    }
    return blocks;
  }
  // The serial each program run that passed gave, from the record.
  std::vector<std::string> Passed() const {
    std::vector<std::string> serials;
    const std::string record = session.ReadFile("HISTORY.CSV");
    for (std::size_t start = 0, end; (end = record.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
      const std::string line = record.substr(start, end - start);
      if (line.find(",ISP,") != std::string::npos && line.find(",PASS,") != std::string::npos)
        serials.push_back(line.substr(line.find(",0x02,") + 6, 12));
    }
    return serials;
  }
  // The boxes after the start-up report.
  std::vector<Box> BoxesAfterReport() const {
    std::vector<Box> boxes = session.Boxes();
    EXPECT_FALSE(boxes.empty());
    if (!boxes.empty()) boxes.erase(boxes.begin());
    return boxes;
  }
  // Whether any of the image went to the reader.
  bool ImageSent() const {
    for (const auto& request : session.Calls("DeviceIoControl"))
      if (request.value("inLength", 0) >= 1000) return true;
    return false;
  }
  Session session{kXpWorld};
};

// The last box of a session; a test that expects one fails where there is none.
Box LastBox(const Session& session) {
  const std::vector<Box> boxes = session.Boxes();
  EXPECT_FALSE(boxes.empty());
  return boxes.empty() ? Box{} : boxes.back();
}

Box RunStop(const std::string& text) {
  return Box{"app", "updater", "stop", text};
}
Box StartUpStop(const std::string& text) {
  return Box{"dialog", "Message Dialog", "stop", text};
}

std::string Stop(const std::string& text) {
  return "Error!!! Serial pool [P:\\LINE] " + text + ", program terminate";
}

TEST(SerialPoolSession, AStationLeasesBlockAfterBlockAndTheRecordNamesIt) {
  Station station;
  ASSERT_EQ(station.session.Run(kIsp + kAgain + kAgain + kAgain + kAgain + "click 8\n"), 0)
      << station.session.Errors();
  EXPECT_EQ(station.Passed(), (std::vector<std::string>{"018B37020100", "018B37020101", "018B37020102",
                                                        "018B37020103", "018B37020104"}));
  EXPECT_EQ(station.session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x105 0x107 ");
  EXPECT_EQ(station.Pool(), "0x1 0x2 0x108 0x1ff ");
  const std::vector<PoolBlock> blocks = station.Blocks();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(station.Ledger(), kHeader + "2024-11-23 09:30:00,S01,0x01,0x02,0x0100,0x0103\r\n" +
                                  blocks[1].time + ",S01,0x01,0x02,0x0104,0x0107\r\n");
  const std::string record = station.session.ReadFile("HISTORY.CSV");
  const std::string end = std::string(",S01,") + BuildVersion() + "\r\n";
  EXPECT_EQ(record.substr(record.size() - end.size()), end);
  EXPECT_EQ(station.BoxesAfterReport(), std::vector<Box>{});
}

TEST(SerialPoolSession, WithoutSerialTxtTheComputerNamesTheStationAndThePoolGivesCemPc) {
  Station station(nlohmann::json::array(), "Serial_pool = \"P:\\LINE\";\n");
  std::filesystem::remove(station.session.Dir() / "SERIAL.TXT");
  ASSERT_EQ(station.session.Run(kIsp + "click 8\n"), 0) << station.session.Errors();
  EXPECT_EQ(station.Passed(), std::vector<std::string>{"018B37020100"});
  EXPECT_EQ(station.session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x101 0x163 ");
  EXPECT_EQ(station.Ledger(), kHeader + "2024-11-23 09:30:00,PC-07,0x01,0x02,0x0100,0x0163\r\n");
}

// Every step of a lease failed in turn: the run stops before sending (or,
// for the lock's release, goes on); the numbers are each free, in the
// station's block or in a gap; the next session's lease settles the ledger,
// and takes again a block of its own that POOL.TXT never caught up with.
TEST(SerialPoolSession, EveryStepOfALeaseCanFailAndTakesNothing) {
  struct Row {
    const char* call;
    const char* path;
    unsigned error;
    unsigned count;
    std::string text;  // the stop box; "" where the run passes
    std::size_t gaps;  // ledger lines the failed run left
    bool takenAgain;   // the next lease takes that block again
  };
  const std::string notWritten = Stop("cannot be written");
  const std::string unreachable = Stop("cannot be reached");
  const std::string save = "nError!!! Cannot save [SERIAL.TXT], program terminate";
  const Row rows[] = {
      {"CreateFileA", "POOL.LCK", 53, 1, unreachable, 0, false},
      {"CreateFileA", "POOL.LCK", 3, 1, unreachable, 0, false},
      {"CreateFileA", "POOL.LCK", 5, 1, notWritten, 0, false},
      {"CreateFileA", "POOL.LCK", 32, 1000, Stop("is held by another station"), 0, false},
      {"CreateFileA", "POOL.TXT", 64, 1, unreachable, 0, false},
      {"CreateFileA", "POOL.TXT", 5, 1, notWritten, 0, false},
      {"ReadFile", "POOL.TXT", 30, 1, unreachable, 0, false},
      {"CreateFileA", "POOL.CSV", 53, 1, unreachable, 0, false},
      {"ReadFile", "POOL.CSV", 30, 1, unreachable, 0, false},
      {"WriteFile", "POOL.CSV", 112, 1, notWritten, 0, false},
      {"FlushFileBuffers", "POOL.CSV", 29, 1, notWritten, 1, true},
      {"WriteFile", "POOL.TXT", 112, 1, notWritten, 1, true},
      // Its write may have reached the disk: another session cannot tell.
      {"FlushFileBuffers", "POOL.TXT", 29, 1, notWritten, 1, false},
      // POOL.TXT is on the disk: the block is a gap, not this station's.
      {"CloseHandle", "POOL.TXT", 64, 1, notWritten, 1, false},
      {"CloseHandle", "POOL.LCK", 29, 1, "", 0, false},
      {"CreateFileA", "SERIAL.NEW", 112, 1, save, 1, false},
      {"MoveFileExA", "SERIAL.TXT", 5, 1, save, 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.call) + " " + row.path);
    nlohmann::json fault = {
        {"call", row.call}, {"path", row.path}, {"error", row.error}, {"count", row.count}};
    if (std::string(row.path) == "LINE")
      fault = {{"call", row.call}, {"path", "P:\\LINE"}, {"error", row.error}};
    Station station(nlohmann::json::array({fault}));
    // A ledger with lines before, so that each of its calls is made.
    station.session.WriteFile("LINE/POOL.CSV", kHeader);
    ASSERT_EQ(station.session.Run(kIsp + "click 8\n"), 0) << station.session.Errors();
    if (row.text.empty()) {
      EXPECT_EQ(station.Passed(), std::vector<std::string>{"018B37020100"});
      EXPECT_EQ(station.session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x101 0x103 ");
      continue;
    }
    EXPECT_EQ(LastBox(station.session), (Box{"app", "updater", "stop", row.text}));
    EXPECT_TRUE(station.Passed().empty());
    // Nothing of the image went to the reader.
    for (const auto& request : station.session.Calls("DeviceIoControl"))
      EXPECT_LT(request.value("inLength", 0), 1000);
    EXPECT_EQ(station.session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ");
    EXPECT_EQ(station.Blocks().size(), row.gaps);
    // The next session, without the fault, goes on after every ledger block.
    station.Share(nlohmann::json::array());
    ASSERT_EQ(station.session.Run(kIsp + "click 8\n"), 0) << station.session.Errors();
    const std::vector<PoolBlock> blocks = station.Blocks();
    ASSERT_EQ(blocks.size(), row.takenAgain ? row.gaps : row.gaps + 1);
    const std::uint32_t first = row.takenAgain ? 0x100 : 0x100 + 4 * static_cast<std::uint32_t>(row.gaps);
    EXPECT_EQ(blocks.back().first, first);
    char serial[16];
    std::snprintf(serial, sizeof serial, "018B3702%04X", first);
    EXPECT_EQ(station.Passed(), std::vector<std::string>{serial});
    char pool[32];
    std::snprintf(pool, sizeof pool, "0x1 0x2 0x%x 0x1ff ", first + 4);
    EXPECT_EQ(station.Pool(), pool);
  }
}

// What stops a run before anything is sent, each with its own text; the
// pool and SERIAL.TXT are left as they were.
TEST(SerialPoolSession, APoolThatCannotGiveABlockStopsTheRunBeforeSending) {
  struct Row {
    std::string name;
    std::string pool;    // POOL.TXT
    std::string ledger;  // POOL.CSV, "" for none
    std::string serial;  // SERIAL.TXT
    std::string keys;    // DEVICE.TXT's, "" for the usual ones
    std::string text;
  };
  const std::string s02 = kHeader + "2024-11-23 08:00:00,S02,0x01,0x02,0x0100,0x0103\r\n";
  const Row rows[] = {
      {"used up", "0x1 0x2 0x200 0x1ff ", "", "0x1 0x2 0x10 ", "", Stop("is used up")},
      {"damaged counter", "0x1 0x2 next ", "", "0x1 0x2 0x10 ", "", Stop("is damaged")},
      {"next past last", "0x1 0x2 0x300 0x1ff ", "", "0x1 0x2 0x10 ", "", Stop("is damaged")},
      {"no POOL.TXT", "", "", "0x1 0x2 0x10 ", "", Stop("is damaged")},
      {"not a ledger", "0x1 0x2 0x100 0x1ff ", "station,first\r\n", "0x1 0x2 0x10 ", "",
       "Error!!! [P:\\LINE\\POOL.CSV] line 1 is not a ledger line, program terminate"},
      {"other CEM,PC", "0x1 0x3 0x100 0x1ff ", "", "0x1 0x2 0x10 ", "",
       Stop("is for another CEM,PC than [SERIAL.TXT]")},
      {"unmapped share", "0x1 0x2 0x100 0x1ff ", "", "0x1 0x2 0x10 ",
       "Serial_pool = \"Q:\\LINE\";\nStation_name = \"S01\";\n",
       "Error!!! Serial pool [Q:\\LINE] cannot be reached, program terminate"},
      {"another station's block", "0x1 0x2 0x104 0x1ff ", s02, "0x1 0x2 0x101 0x103 ", "",
       "Error!!! [SERIAL.TXT] holds a block that serial pool [P:\\LINE] did not give to station S01, program "
       "terminate"},
      {"moved below its block", "0x1 0x2 0x104 0x1ff ",
       kHeader + "2024-11-23 08:00:00,S01,0x01,0x02,0x0100,0x0103\r\n", "0x1 0x2 0xf0 0x103 ", "",
       "Error!!! [SERIAL.TXT] CNT is outside its block, program terminate"},
      {"block of zero", "0x1 0x2 0x100 0x1ff ", "", "0x1 0x2 0x10 ",
       "Serial_pool = \"P:\\LINE\";\nSerial_block = \"0\";\n",
       "Error!!! Serial_block in [DEVICE.TXT] not correct, program terminate"},
      {"pool path too long", "0x1 0x2 0x100 0x1ff ", "", "0x1 0x2 0x10 ",
       "Serial_pool = \"P:\\" + std::string(125, 'L') + "\";\n",
       "Error!!! Serial_pool in [DEVICE.TXT] not correct, program terminate"},
      {"station name too long", "0x1 0x2 0x100 0x1ff ", "", "0x1 0x2 0x10 ",
       "Serial_pool = \"P:\\LINE\";\nStation_name = \"A-NAME-OF-16-CHR\";\n",
       "Error!!! Station_name in [DEVICE.TXT] not correct, program terminate"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Station station(nlohmann::json::array(), row.keys);
    if (row.pool.empty()) {
      std::filesystem::remove(station.session.Dir() / "LINE/POOL.TXT");
    } else {
      station.session.WriteFile("LINE/POOL.TXT", row.pool);
    }
    if (!row.ledger.empty()) station.session.WriteFile("LINE/POOL.CSV", row.ledger);
    station.session.WriteFile("SERIAL.TXT", row.serial);
    ASSERT_EQ(station.session.Run(kIsp + "click 8\n"), 0) << station.session.Errors();
    EXPECT_EQ(LastBox(station.session), (Box{"app", "updater", "stop", row.text}));
    EXPECT_TRUE(station.Passed().empty());
    EXPECT_EQ(station.session.ReadFile("SERIAL.TXT"), row.serial);
    EXPECT_EQ(station.Pool(), row.pool);
    EXPECT_EQ(station.Ledger(), row.ledger);
  }
}

TEST(SerialPoolSession, ACopiedSerialTxtIsFoundAtStartUp) {
  Station station;
  station.session.WriteFile("LINE/POOL.TXT", "0x1 0x2 0x104 0x1ff ");
  station.session.WriteFile("LINE/POOL.CSV", kHeader + "2024-11-23 08:00:00,S02,0x01,0x02,0x0100,0x0103\r\n");
  station.session.WriteFile("SERIAL.TXT", "0x1 0x2 0x101 0x103 ");
  ASSERT_EQ(station.session.Run("click 8\n"), 0) << station.session.Errors();
  EXPECT_EQ(
      station.BoxesAfterReport(),
      std::vector<Box>{StartUpStop("Error!!! [SERIAL.TXT] holds a block that serial pool [P:\\LINE] did not "
                                   "give to station S01, program terminate")});
}

// Once its block is checked, a station works through it while the file
// server is away; only the next lease needs it.
TEST(SerialPoolSession, AStationWorksThroughItsBlockWhileTheShareIsAway) {
  Station station;
  ASSERT_EQ(station.session.Run(kIsp + "click 8\n"), 0) << station.session.Errors();
  // The start-up takes the station's lock and reads the ledger; then the
  // share goes away.
  station.Share(nlohmann::json::array(
      {{{"call", "CreateFileA"}, {"under", "P:\\LINE"}, {"error", 53}, {"skip", 2}, {"count", 1000}}}));
  ASSERT_EQ(station.session.Run(kIsp + kAgain + kAgain + kAgain + "click 8\n"), 0)
      << station.session.Errors();
  EXPECT_EQ(station.Passed(),
            (std::vector<std::string>{"018B37020100", "018B37020101", "018B37020102", "018B37020103"}));
  EXPECT_EQ(LastBox(station.session), (Box{"app", "updater", "stop", Stop("cannot be reached")}));
  EXPECT_EQ(station.session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x104 0x103 ");
}

// A lease writes POOL.TXT in place, so no station leaves the pool without
// one, on Windows 98 either. An older release there (no replacing rename)
// removed POOL.TXT and renamed POOL.NEW in its place, as a file server does
// that replaces by a delete and a rename; a lease cut between the two left
// only POOL.NEW, which the next lease puts in place before it reads.
TEST(SerialPoolSession, OnWindows98ALeaseWritesPoolTxtInPlaceAndCompletesACutReplace) {
  Station station;
  nlohmann::json world = nlohmann::json::parse(station.session.ReadFile("world.json"));
  world["windows"] = "98";
  world["drivers"] = {{"qndkpdrv", true}};
  station.session.WriteFile("world.json", world.dump());
  ASSERT_EQ(station.session.Run(kIsp + "click 8\n"), 0) << station.session.Errors();
  EXPECT_EQ(station.Passed(), std::vector<std::string>{"018B37020100"});
  EXPECT_EQ(station.Pool(), "0x1 0x2 0x104 0x1ff ");
  for (const char* call : {"DeleteFileA", "MoveFileA"}) {
    for (const auto& request : station.session.FileCalls(call))
      EXPECT_EQ(request.value("path", request.value("to", "")).find("POOL.TXT"), std::string::npos);
  }

  std::filesystem::remove(station.session.Dir() / "LINE/POOL.TXT");
  station.session.WriteFile("LINE/POOL.NEW", "0x1 0x2 0x108 0x1ff ");
  station.session.WriteFile("SERIAL.TXT", "0x1 0x2 0x104 0x103 ");
  ASSERT_EQ(station.session.Run(kIsp + "click 8\n"), 0) << station.session.Errors();
  EXPECT_EQ(station.Passed(), (std::vector<std::string>{"018B37020100", "018B37020108"}));
  EXPECT_EQ(station.Pool(), "0x1 0x2 0x10c 0x1ff ");
  EXPECT_FALSE(std::filesystem::exists(station.session.Dir() / "LINE/POOL.NEW"));
  EXPECT_EQ(station.session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x109 0x10b ");
}

// Two stations on one pool, S01's block used up and S02's next to it: a
// Serial_pool line of S01 broken in any way stops S01 before it sends, where
// before it went on from its SERIAL.TXT past END into S02's block. A key
// line that cannot be read is shown at start-up too; a deleted one leaves a
// SERIAL.TXT whose block has no pool.
TEST(SerialPoolSession, AStationWhoseLineKeysCannotBeReadDoesNotLeaveThePool) {
  struct Row {
    std::string name;
    std::string keys;     // DEVICE.TXT's line keys
    std::string history;  // in place of the sample's History_file line; "" to keep it
    std::string text;     // the run's stop
    bool atStartUp;       // the same text in a box at start-up
  };
  const std::string poolWrong = "Error!!! Serial_pool in [DEVICE.TXT] not correct, program terminate";
  const std::string rest = "Serial_block = \"4\";\nStation_name = \"S01\";\n";
  const Row rows[] = {
      {"deleted", rest, "",
       "Error!!! [SERIAL.TXT] holds a block of a serial pool and [DEVICE.TXT] sets no Serial_pool, program "
       "terminate",
       false},
      {"the semicolon dropped", "Serial_pool = \"P:\\LINE\"\n" + rest, "", poolWrong, true},
      {"no blanks around =", "Serial_pool=\"P:\\LINE\";\n" + rest, "", poolWrong, true},
      {"an empty value", "Serial_pool = \"\";\n" + rest, "", poolWrong, true},
      {"serial_pool", "serial_pool = \"P:\\LINE\";\n" + rest, "", poolWrong, true},
      {"Serial_Pool", "Serial_Pool = \"P:\\LINE\";\n" + rest, "", poolWrong, true},
      {"a blank before ;", "Serial_pool = \"P:\\LINE\" ;\n" + rest, "", poolWrong, true},
      {"Serial_block without its semicolon", "Serial_pool = \"P:\\LINE\";\nSerial_block = \"4\"\n", "",
       "Error!!! Serial_block in [DEVICE.TXT] not correct, program terminate", true},
      {"station_name", "Serial_pool = \"P:\\LINE\";\nstation_name = \"S01\";\n", "",
       "Error!!! Station_name in [DEVICE.TXT] not correct, program terminate", true},
      {"History_file with no blanks", kKeys, "History_file=\"HISTORY.CSV\";",
       "Error!!! History_file in [DEVICE.TXT] not correct, program terminate", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Station station(nlohmann::json::array(), row.keys);
    if (!row.history.empty()) {
      ASSERT_TRUE(station.session.EditFile("DEVICE.TXT", "History_file = \"HISTORY.CSV\";", row.history));
    }
    const std::string ledger = kHeader + kS01Block + "2024-11-23 08:10:00,S02,0x01,0x02,0x0104,0x0107\r\n";
    station.session.WriteFile("LINE/POOL.TXT", "0x1 0x2 0x108 0x1ff ");
    station.session.WriteFile("LINE/POOL.CSV", ledger);
    station.session.WriteFile("SERIAL.TXT", "0x1 0x2 0x104 0x103 ");
    ASSERT_EQ(station.session.Run(kIsp + "click 8\n"), 0) << station.session.Errors();
    // The record's own check shows its text at start-up as a run's box does.
    const Box startUp = row.history.empty() ? StartUpStop(row.text) : RunStop(row.text);
    const std::vector<Box> expected =
        row.atStartUp ? std::vector<Box>{startUp, RunStop(row.text)} : std::vector<Box>{RunStop(row.text)};
    EXPECT_EQ(station.BoxesAfterReport(), expected);
    EXPECT_FALSE(station.ImageSent());
    EXPECT_EQ(station.session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x104 0x103 ");
    EXPECT_EQ(station.Ledger(), ledger);
    EXPECT_EQ(station.Pool(), "0x1 0x2 0x108 0x1ff ");
  }
}

// POOL.TXT that cannot be written: each press stops. A read-only one is
// found before the ledger is touched; where its write fails after the
// ledger line, the block the first press appended is taken again by the
// next instead of another, so sixteen presses with blocks of 4096 burn at
// most one block, not the line's whole range; once POOL.TXT can be written
// the pool serves again.
TEST(SerialPoolSession, ALeaseThatCannotWritePoolTxtBurnsAtMostOneBlockPerStation) {
  struct Row {
    std::string name;
    nlohmann::json faults;
    bool readOnly;       // POOL.TXT read-only on the share
    std::string ledger;  // after the sixteen presses
    std::string pool;    // POOL.TXT after them
    std::string next;    // the block the next session gives, its first CNT in hex
  };
  const std::string block = "2024-11-23 09:30:00,S01,0x01,0x02,0x0100,0x10ff\r\n";
  const Row rows[] = {
      {"POOL.TXT read-only", nlohmann::json::array(), true, "", "0x1 0x2 0x100 0xffff ", "0100"},
      {"the server's disk full",
       nlohmann::json::array({{{"call", "WriteFile"}, {"path", "POOL.TXT"}, {"error", 112}, {"count", 100}}}),
       false, kHeader + block, "0x1 0x2 0x100 0xffff ", "0100"},
      // The write reached POOL.TXT each time; only this session knows it
      // failed, so the next one leaves that block a gap.
      {"the flush refused by the server",
       nlohmann::json::array(
           {{{"call", "FlushFileBuffers"}, {"path", "POOL.TXT"}, {"error", 29}, {"count", 100}}}),
       false, kHeader + block, "0x1 0x2 0x1100 0xffff ", "1100"},
  };
  const std::filesystem::perms readOnly = std::filesystem::perms::owner_read |
                                          std::filesystem::perms::group_read |
                                          std::filesystem::perms::others_read;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Station station(row.faults,
                    "Serial_pool = \"P:\\LINE\";\nSerial_block = \"4096\";\nStation_name = \"S01\";\n");
    station.session.WriteFile("LINE/POOL.TXT", "0x1 0x2 0x100 0xffff ");
    const std::filesystem::path pool = station.session.Dir() / "LINE/POOL.TXT";
    if (row.readOnly) std::filesystem::permissions(pool, readOnly);
    std::string presses = kIsp;
    for (int press = 1; press < 16; ++press) presses += kAgain;
    ASSERT_EQ(station.session.Run(presses + "click 8\n"), 0) << station.session.Errors();
    const std::vector<Box> stops(16, RunStop(Stop("cannot be written")));
    EXPECT_EQ(station.BoxesAfterReport(), stops);
    EXPECT_EQ(station.Ledger(), row.ledger);
    EXPECT_EQ(station.Pool(), row.pool);
    EXPECT_EQ(station.session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ");
    EXPECT_TRUE(station.Passed().empty());

    if (row.readOnly) std::filesystem::permissions(pool, readOnly | std::filesystem::perms::owner_write);
    station.Share(nlohmann::json::array());
    ASSERT_EQ(station.session.Run(kIsp + "click 8\n"), 0) << station.session.Errors();
    const std::uint32_t first = static_cast<std::uint32_t>(std::stoul(row.next, nullptr, 16));
    EXPECT_EQ(station.Passed(), std::vector<std::string>{"018B3702" + row.next});
    char line[64];
    std::snprintf(line, sizeof line, "2024-11-23 09:30:00,S01,0x01,0x02,0x%04x,0x%04x\r\n", first,
                  first + 0xfff);
    EXPECT_EQ(station.Ledger(), first == 0x100 ? kHeader + block : kHeader + block + line);
    char counter[32];
    std::snprintf(counter, sizeof counter, "0x1 0x2 0x%x 0xffff ", first + 0x1000);
    EXPECT_EQ(station.Pool(), counter);
    std::snprintf(counter, sizeof counter, "0x1 0x2 0x%x 0x%x ", first + 1, first + 0xfff);
    EXPECT_EQ(station.session.ReadFile("SERIAL.TXT"), counter);
  }
}

// The pool's limits, each off by one in some earlier form: NEXT set back
// onto the last number of a block, or below this station's own used block,
// the last block cut at LAST, and LAST itself handed out.
TEST(SerialPoolSession, ThePoolHandsOutItsRangeExactlyOnce) {
  struct Row {
    std::string name;
    std::string pool;
    std::string ledger;
    std::string serial;  // SERIAL.TXT before
    int presses;
    std::vector<std::string> passed;
    std::string lastStop;  // the last press's box; "" where it passed
    std::string poolAfter;
    std::string serialAfter;
  };
  const Row rows[] = {
      {"NEXT set back onto another block's last number",
       "0x1 0x2 0x103 0x1ff ",
       kHeader + kS02Block,
       "0x1 0x2 0x10 ",
       1,
       {"018B37020104"},
       "",
       "0x1 0x2 0x108 0x1ff ",
       "0x1 0x2 0x105 0x107 "},
      {"NEXT set back below this station's used block",
       "0x1 0x2 0x100 0x1ff ",
       kHeader + kS01Block,
       "0x1 0x2 0x104 0x103 ",
       1,
       {"018B37020104"},
       "",
       "0x1 0x2 0x108 0x1ff ",
       "0x1 0x2 0x105 0x107 "},
      {"the last block cut at LAST",
       "0x1 0x2 0x1fe 0x1ff ",
       "",
       "0x1 0x2 0x10 ",
       3,
       {"018B370201FE", "018B370201FF"},
       Stop("is used up"),
       "0x1 0x2 0x200 0x1ff ",
       "0x1 0x2 0x200 0x1ff "},
      {"LAST handed out",
       "0x1 0x2 0x1ff 0x1ff ",
       "",
       "0x1 0x2 0x10 ",
       1,
       {"018B370201FF"},
       "",
       "0x1 0x2 0x200 0x1ff ",
       "0x1 0x2 0x200 0x1ff "},
      // Longer than the tool's text: replaced, so no byte of it is left.
      {"POOL.TXT saved by an editor, leading zeros and a line end",
       "0x01 0x02 0x0100 0x01ff\r\n",
       "",
       "0x1 0x2 0x10 ",
       1,
       {"018B37020100"},
       "",
       "0x1 0x2 0x104 0x1ff ",
       "0x1 0x2 0x101 0x103 "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Station station;
    station.session.WriteFile("LINE/POOL.TXT", row.pool);
    if (!row.ledger.empty()) station.session.WriteFile("LINE/POOL.CSV", row.ledger);
    station.session.WriteFile("SERIAL.TXT", row.serial);
    std::string presses = kIsp;
    for (int press = 1; press < row.presses; ++press) presses += kAgain;
    ASSERT_EQ(station.session.Run(presses + "click 8\n"), 0) << station.session.Errors();
    EXPECT_EQ(station.Passed(), row.passed);
    EXPECT_EQ(station.BoxesAfterReport(),
              row.lastStop.empty() ? std::vector<Box>{} : std::vector<Box>{RunStop(row.lastStop)});
    EXPECT_EQ(station.Pool(), row.poolAfter);
    EXPECT_EQ(station.session.ReadFile("SERIAL.TXT"), row.serialAfter);
  }
}

// A station whose SERIAL.TXT holds a block and whose pool cannot be read:
// the pool folder gone, the ledger's folder not found, the share away. The
// run stops and says the block is kept, whether the block is its own or was
// copied from another station; once the pool is back, its own block serves
// and the copied one is found.
TEST(SerialPoolSession, ABlockIsKeptWhileThePoolCannotBeReached) {
  struct Row {
    std::string name;
    std::string ledger;
    nlohmann::json faults;
    bool folderGone;
    std::vector<std::string> passedAfter;  // the next session's, with the pool back
    std::string stopAfter;
  };
  const nlohmann::json pathNotFound =
      nlohmann::json::array({{{"call", "CreateFileA"}, {"path", "POOL.CSV"}, {"error", 3}, {"count", 100}}});
  const nlohmann::json shareAway =
      nlohmann::json::array({{{"call", "CreateFileA"}, {"path", "POOL.CSV"}, {"error", 53}, {"count", 100}}});
  const Row rows[] = {
      {"the pool folder gone", kHeader + kS01Block, nlohmann::json::array(), true, {"018B37020101"}, ""},
      {"ERROR_PATH_NOT_FOUND", kHeader + kS01Block, pathNotFound, false, {"018B37020101"}, ""},
      {"a copied SERIAL.TXT, the share away",
       kHeader + kS02Block,
       shareAway,
       false,
       {},
       "Error!!! [SERIAL.TXT] holds a block that serial pool [P:\\LINE] did not give to station S01, program "
       "terminate"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Station station(row.faults);
    station.session.WriteFile("LINE/POOL.TXT", "0x1 0x2 0x104 0x1ff ");
    station.session.WriteFile("LINE/POOL.CSV", row.ledger);
    station.session.WriteFile("SERIAL.TXT", "0x1 0x2 0x101 0x103 ");
    const std::filesystem::path line = station.session.Dir() / "LINE";
    const std::filesystem::path aside = station.session.Dir() / "LINE.OLD";
    if (row.folderGone) std::filesystem::rename(line, aside);
    ASSERT_EQ(station.session.Run(kIsp + "click 8\n"), 0) << station.session.Errors();
    EXPECT_EQ(station.BoxesAfterReport(),
              std::vector<Box>{RunStop(Stop("cannot be reached, the block in [SERIAL.TXT] is kept"))});
    EXPECT_TRUE(station.Passed().empty());
    EXPECT_FALSE(station.ImageSent());
    EXPECT_EQ(station.session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x101 0x103 ");

    if (row.folderGone) std::filesystem::rename(aside, line);
    station.Share(nlohmann::json::array());
    ASSERT_EQ(station.session.Run(kIsp + "click 8\n"), 0) << station.session.Errors();
    EXPECT_EQ(station.Passed(), row.passedAfter);
    if (!row.stopAfter.empty()) {
      EXPECT_EQ(LastBox(station.session), RunStop(row.stopAfter));
    }
  }
}

// A ledger a spreadsheet saved again is not the pool's own: the station
// stops naming its line, where before it found no block of its own and was
// told to give its block up. A line a crash cut short is still skipped.
TEST(SerialPoolSession, ALedgerASpreadsheetSavedIsRefusedNamingItsLine) {
  struct Row {
    std::string name;
    std::string ledger;
    std::size_t line;  // the line named; 0 where the ledger reads
  };
  const Row rows[] = {
      {"the time reformatted", kHeader + "23/11/2024 08:00,S01,0x01,0x02,0x0100,0x0103\r\n", 2},
      {"fields quoted", kHeader + "\"2024-11-23 08:00:00\",\"S01\",0x01,0x02,0x0100,0x0103\r\n", 2},
      {"LF line ends", "time,station,CEM,PC,first,last\n2024-11-23 08:00:00,S01,0x01,0x02,0x0100,0x0103\n",
       1},
      {"an empty row of fields", kHeader + kS01Block + ",,,,,\r\n", 3},
      {"hex digits in upper case", kHeader + "2024-11-23 08:00:00,S01,0x01,0x02,0x0100,0x010F\r\n", 2},
      {"a line a crash cut short before it", kHeader + "2024-11-23 07:50:00,S02,0x0\r\n" + kS01Block, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Station station;
    station.session.WriteFile("LINE/POOL.TXT", "0x1 0x2 0x110 0x1ff ");
    station.session.WriteFile("LINE/POOL.CSV", row.ledger);
    station.session.WriteFile("SERIAL.TXT", "0x1 0x2 0x101 0x103 ");
    ASSERT_EQ(station.session.Run(kIsp + "click 8\n"), 0) << station.session.Errors();
    if (row.line == 0) {
      EXPECT_EQ(station.Passed(), std::vector<std::string>{"018B37020101"});
      EXPECT_EQ(station.BoxesAfterReport(), std::vector<Box>{});
      continue;
    }
    const std::string text = "Error!!! [P:\\LINE\\POOL.CSV] line " + std::to_string(row.line) +
                             " is not a ledger line, program terminate";
    EXPECT_EQ(station.BoxesAfterReport(), (std::vector<Box>{StartUpStop(text), RunStop(text)}));
    EXPECT_TRUE(station.Passed().empty());
    EXPECT_EQ(station.Ledger(), row.ledger);
    EXPECT_EQ(station.session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x101 0x103 ");
  }
}

// A station's name is a field of the ledger and the record: a computer name
// that Station_name would refuse is refused with a text that says to set
// it, and a refused station's STOPPED line carries no name, not the
// computer's.
TEST(SerialPoolSession, AStationNameTheLedgerCannotHoldIsRefused) {
  struct Row {
    std::string name;
    std::string computer;
    std::string keys;
    std::string text;
  };
  const Row rows[] = {
      {"a computer name with a comma", "PC,07", "Serial_pool = \"P:\\LINE\";\n",
       "Error!!! Computer name [PC,07] cannot name the station, set Station_name in [DEVICE.TXT], program "
       "terminate"},
      {"a computer name with a blank", "PC 07", "Serial_pool = \"P:\\LINE\";\n",
       "Error!!! Computer name [PC 07] cannot name the station, set Station_name in [DEVICE.TXT], program "
       "terminate"},
      {"a refused Station_name", "PC-07", "Serial_pool = \"P:\\LINE\";\nStation_name = \"S,01\";\n",
       "Error!!! Station_name in [DEVICE.TXT] not correct, program terminate"},
      // Its lock would be POOL.LCK, held all session: no station could lease.
      {"a Station_name that names the pool's lock", "PC-07",
       "Serial_pool = \"P:\\LINE\";\nStation_name = \"pool\";\n",
       "Error!!! Station_name in [DEVICE.TXT] not correct, program terminate"},
      {"a Station_name that is a path", "PC-07", "Serial_pool = \"P:\\LINE\";\nStation_name = \"..\\S01\";\n",
       "Error!!! Station_name in [DEVICE.TXT] not correct, program terminate"},
      // NUL.LCK is the null device: every station of that name would open it.
      {"a computer named as a device", "NUL", "Serial_pool = \"P:\\LINE\";\n",
       "Error!!! Computer name [NUL] cannot name the station, set Station_name in [DEVICE.TXT], program "
       "terminate"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Station station(nlohmann::json::array(), row.keys);
    nlohmann::json world = nlohmann::json::parse(station.session.ReadFile("world.json"));
    world["computer_name"] = row.computer;
    station.session.WriteFile("world.json", world.dump());
    ASSERT_EQ(station.session.Run(kIsp + "click 8\n"), 0) << station.session.Errors();
    EXPECT_EQ(station.BoxesAfterReport(), (std::vector<Box>{StartUpStop(row.text), RunStop(row.text)}));
    EXPECT_FALSE(std::filesystem::exists(station.session.Dir() / "LINE/POOL.CSV"));
    // Nothing opened on the share: no lock of the station's, the pool's none.
    for (const auto& open : station.session.FileCalls("CreateFileA"))
      EXPECT_FALSE(open.value("path", "").starts_with("P:")) << open;
    const std::string record = station.session.ReadFile("HISTORY.CSV");
    const std::string tail = ",STOPPED,\"" + row.text + "\",," + BuildVersion() + "\r\n";
    ASSERT_GE(record.size(), tail.size());
    EXPECT_EQ(record.substr(record.size() - tail.size()), tail);
  }
}

}  // namespace
