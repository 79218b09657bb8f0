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

// A session whose share P: is its own folder, with the pool in P:\LINE.
struct Station {
  explicit Station(const nlohmann::json& faults = nlohmann::json::array(), const std::string& keys = "") {
    Share(faults);
    std::filesystem::create_directory(session.Dir() / "LINE");
    session.WriteFile("LINE/POOL.TXT", "0x1 0x2 0x100 0x1ff ");
    session.WriteFile("DEVICE.TXT", session.ReadFile("DEVICE.TXT") + "\nHistory_file = \"HISTORY.CSV\";\n" +
                                        (keys.empty() ? "Serial_pool = \"P:\\LINE\";\nSerial_block = \"4\";\n"
                                                        "Station_name = \"S01\";\n"
                                                      : keys));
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
  Session session{kXpWorld};
};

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
  EXPECT_EQ(station.Ledger(), kHeader + "2024-11-23 09:30:00,S01,0x01,0x02,0x0100,0x0103\r\n" +
                                  station.Blocks()[1].time + ",S01,0x01,0x02,0x0104,0x0107\r\n");
  const std::string record = station.session.ReadFile("HISTORY.CSV");
  const std::string end = std::string(",S01,") + BuildVersion() + "\r\n";
  EXPECT_EQ(record.substr(record.size() - end.size()), end);
  EXPECT_TRUE(station.session.Boxes().empty() ||
              station.session.Boxes().back().text.find("Error") == std::string::npos);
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
// station's block or in a gap; the next session's lease settles the ledger.
TEST(SerialPoolSession, EveryStepOfALeaseCanFailAndTakesNothing) {
  struct Row {
    const char* call;
    const char* path;
    unsigned error;
    unsigned count;
    std::string text;  // the stop box; "" where the run passes
    std::size_t gaps;  // ledger lines the failed run left
  };
  const std::string notWritten = Stop("cannot be written");
  const std::string unreachable = Stop("cannot be reached");
  const std::string save = "nError!!! Cannot save [SERIAL.TXT], program terminate";
  const Row rows[] = {
      {"GetFileAttributesA", "LINE", 53, 1, unreachable, 0},
      {"CreateFileA", "POOL.LCK", 53, 1, unreachable, 0},
      {"CreateFileA", "POOL.LCK", 5, 1, notWritten, 0},
      {"CreateFileA", "POOL.LCK", 32, 51, Stop("is held by another station"), 0},
      {"ReadFile", "POOL.TXT", 30, 1, unreachable, 0},
      {"CreateFileA", "POOL.CSV", 53, 1, unreachable, 0},
      {"ReadFile", "POOL.CSV", 30, 1, unreachable, 0},
      {"WriteFile", "POOL.CSV", 112, 1, notWritten, 0},
      {"FlushFileBuffers", "POOL.CSV", 29, 1, notWritten, 1},
      {"CreateFileA", "POOL.NEW", 112, 1, notWritten, 1},
      {"WriteFile", "POOL.NEW", 112, 1, notWritten, 1},
      {"FlushFileBuffers", "POOL.NEW", 29, 1, notWritten, 1},
      {"MoveFileExA", "POOL.TXT", 5, 1, notWritten, 1},
      {"CloseHandle", "POOL.LCK", 29, 1, "", 0},
      {"CreateFileA", "SERIAL.NEW", 112, 1, save, 1},
      {"MoveFileExA", "SERIAL.TXT", 5, 1, save, 1},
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
    EXPECT_EQ(station.session.Boxes().back(), (Box{"app", "updater", "stop", row.text}));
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
    ASSERT_EQ(blocks.size(), row.gaps + 1);
    const std::uint32_t first = 0x100 + 4 * static_cast<std::uint32_t>(row.gaps);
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
      {"not a ledger", "0x1 0x2 0x100 0x1ff ", "station,first\r\n", "0x1 0x2 0x10 ", "", Stop("is damaged")},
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
    EXPECT_EQ(station.session.Boxes().back(), (Box{"app", "updater", "stop", row.text}));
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
  ASSERT_FALSE(station.session.Boxes().empty());
  EXPECT_EQ(
      station.session.Boxes()[1],
      (Box{"dialog", "Message Dialog", "stop",
           "Error!!! [SERIAL.TXT] holds a block that serial pool [P:\\LINE] did not give to station S01, "
           "program terminate"}));
}

// Once its block is checked, a station works through it while the file
// server is away; only the next lease needs it.
TEST(SerialPoolSession, AStationWorksThroughItsBlockWhileTheShareIsAway) {
  Station station;
  ASSERT_EQ(station.session.Run(kIsp + "click 8\n"), 0) << station.session.Errors();
  // The start-up check reads the ledger; then the share goes away.
  station.Share(nlohmann::json::array(
      {{{"call", "CreateFileA"}, {"under", "P:\\LINE"}, {"error", 53}, {"skip", 1}, {"count", 1000}}}));
  ASSERT_EQ(station.session.Run(kIsp + kAgain + kAgain + kAgain + "click 8\n"), 0)
      << station.session.Errors();
  EXPECT_EQ(station.Passed(),
            (std::vector<std::string>{"018B37020100", "018B37020101", "018B37020102", "018B37020103"}));
  EXPECT_EQ(station.session.Boxes().back(), (Box{"app", "updater", "stop", Stop("cannot be reached")}));
  EXPECT_EQ(station.session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x104 0x103 ");
}

// Windows 98 has no replacing rename: POOL.TXT is removed and POOL.NEW
// renamed in its place. A lease cut between the two leaves only POOL.NEW,
// which the next lease puts in place before it reads.
TEST(SerialPoolSession, OnWindows98ALeaseCutBetweenRemoveAndRenameIsCompletedByTheNext) {
  Station station(nlohmann::json::array({{{"call", "MoveFileA"}, {"path", "POOL.TXT"}, {"error", 5}}}));
  nlohmann::json world = nlohmann::json::parse(station.session.ReadFile("world.json"));
  world["windows"] = "98";
  world["drivers"] = {{"qndkpdrv", true}};
  station.session.WriteFile("world.json", world.dump());
  ASSERT_EQ(station.session.Run(kIsp + "click 8\n"), 0) << station.session.Errors();
  EXPECT_EQ(station.session.Boxes().back(), (Box{"app", "updater", "stop", Stop("cannot be written")}));
  EXPECT_FALSE(std::filesystem::exists(station.session.Dir() / "LINE/POOL.TXT"));
  EXPECT_EQ(station.session.ReadFile("LINE/POOL.NEW"), "0x1 0x2 0x104 0x1ff ");
  world["file_faults"] = nlohmann::json::array();
  station.session.WriteFile("world.json", world.dump());
  ASSERT_EQ(station.session.Run(kIsp + "click 8\n"), 0) << station.session.Errors();
  EXPECT_EQ(station.Passed(), std::vector<std::string>{"018B37020104"});
  EXPECT_EQ(station.Pool(), "0x1 0x2 0x108 0x1ff ");
  EXPECT_FALSE(std::filesystem::exists(station.session.Dir() / "LINE/POOL.NEW"));
  EXPECT_EQ(station.session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x105 0x107 ");
}

}  // namespace
