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

}  // namespace
