// One name, one station: a second installation of station S01 on the line
// (a clone with the same DEVICE.TXT and SERIAL.TXT) is stopped at start-up
// and sends nothing; once the first one has gone, it works.
#include "production/station_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "sim/machine.h"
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

const std::string kRuns = "click 1031\nclick 3\nreplug\nclick 3\nclick 8\n";

TEST(StationLockSession, ASecondStationOfOneNameIsStoppedAndSendsNothing) {
  Session session{kXpWorld};
  nlohmann::json world = nlohmann::json::parse(kXpWorld);
  world["shares"] = {{"P:", session.Dir().string()}};
  session.WriteFile("world.json", world.dump());
  std::filesystem::create_directory(session.Dir() / "LINE");
  session.WriteFile("LINE/POOL.TXT", "0x1 0x2 0x100 0x1ff ");
  session.WriteFile("DEVICE.TXT", session.ReadFile("DEVICE.TXT") +
                                      "\nHistory_file = \"HISTORY.CSV\";\nSerial_pool = \"P:\\LINE\";\n"
                                      "Serial_block = \"4\";\nStation_name = \"S01\";\n");
  // The first S01, on another PC of the line, at work.
  std::string error;
  const auto first = sim::Machine::FromWorld(
      nlohmann::json{{"shares", {{"\\\\SERVER\\LINE", (session.Dir() / "LINE").string()}}}}, error);
  ASSERT_NE(first, nullptr) << error;
  const platform::HANDLE held =
      first->CreateFileA("\\\\SERVER\\LINE\\S01.LCK", platform::GENERIC_READ | platform::GENERIC_WRITE, 0,
                         nullptr, platform::OPEN_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL, 0);
  ASSERT_NE(held, platform::INVALID_HANDLE_VALUE);

  ASSERT_EQ(session.Run(kRuns), 0) << session.Errors();
  const std::string text =
      "Error!!! Another station named S01 is on the line [P:\\LINE], each station needs a Station_name of "
      "its "
      "own in [DEVICE.TXT], program terminate";
  const std::vector<Box> boxes = session.Boxes();
  // The update data report, the start-up's box, each run's.
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[1], (Box{"dialog", "Message Dialog", "stop", text}));
  EXPECT_EQ(boxes[2], (Box{"app", "updater", "stop", text}));
  EXPECT_EQ(boxes[3], boxes[2]);
  for (const auto& request : session.Calls("DeviceIoControl")) EXPECT_LT(request.value("inLength", 0), 1000);
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ");
  EXPECT_FALSE(std::filesystem::exists(session.Dir() / "LINE" / "POOL.CSV"));

  // The first S01 has gone: this one takes its place on the line.
  first->CloseHandle(held);
  ASSERT_EQ(session.Run(kRuns), 0) << session.Errors();
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x102 0x103 ");
}

// At each lease the station makes sure of its lock with one call on the
// handle it holds: where the file server has lost that handle (it
// restarted), the lock is taken again, so that a second station of the name
// that came up meanwhile is found then; where the handle answers, it is kept.
TEST(StationLockSession, EachLeaseMakesSureOfTheStationLockAndTakesItAgainWhereItWasLost) {
  struct Row {
    std::string name;
    nlohmann::json faults;
    std::size_t opens;  // of S01.LCK over the session
  };
  const Row rows[] = {
      {"the handle answers", nlohmann::json::array(), 1},
      {"the server lost the handle",
       nlohmann::json::array({{{"call", "GetFileSize"}, {"path", "S01.LCK"}, {"error", 64}, {"count", 1}}}),
       2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Session session{kXpWorld};
    nlohmann::json world = nlohmann::json::parse(kXpWorld);
    world["shares"] = {{"P:", session.Dir().string()}};
    world["file_faults"] = row.faults;
    session.WriteFile("world.json", world.dump());
    std::filesystem::create_directory(session.Dir() / "LINE");
    session.WriteFile("LINE/POOL.TXT", "0x1 0x2 0x100 0x1ff ");
    session.WriteFile("DEVICE.TXT", session.ReadFile("DEVICE.TXT") +
                                        "\nHistory_file = \"HISTORY.CSV\";\nSerial_pool = \"P:\\LINE\";\n"
                                        "Serial_block = \"1\";\nStation_name = \"S01\";\n");
    ASSERT_EQ(session.Run(kRuns), 0) << session.Errors();
    EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x102 0x101 ");
    std::vector<unsigned> handles;
    for (const auto& open : session.FileCalls("CreateFileA"))
      if (open.value("path", "") == "P:\\LINE\\S01.LCK") handles.push_back(open["result"].get<unsigned>());
    ASSERT_EQ(handles.size(), row.opens);
    std::size_t sizes = 0;
    std::size_t closes = 0;
    for (const auto& call : session.FileCalls("GetFileSize")) sizes += call.value("handle", 0u) == handles[0];
    for (const auto& call : session.FileCalls("CloseHandle"))
      closes += call.value("handle", 0u) == handles[0];
    // One look at the handle per lease, two leases.
    EXPECT_EQ(sizes, 2u - (row.opens - 1));
    // Closed once: where it was lost, or at the session's end.
    EXPECT_EQ(closes, 1u);
  }
}

}  // namespace
