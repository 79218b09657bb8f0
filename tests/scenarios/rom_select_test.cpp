// The ROM select code that DEVICE.TXT configures is the one the transfer
// blocks carry, on each path that carries the block (pass-through, the USB
// 2.0 port driver, ASPI); the maker's port driver and Windows 2000 driver
// frame the block themselves from the length and mode alone.
#include <gtest/gtest.h>

#include "tests/scenarios/session.h"

namespace {

using nlohmann::json;
using scenario::Session;

struct PathCase {
  const char* name;
  const char* windows;
  json drivers;
  const char* choose;  // script lines that pick the path
};

TEST(RomSelectSession, TransferBlocksCarryTheConfiguredCode) {
  const PathCase cases[] = {
      {"PassThrough", "xp", json::object(), ""},
      {"Usb20PortDriver", "98", {{"qndkpdrv", true}, {"qn20disk", true}}, "select 1027 QN20DISK.PDR\n"},
      {"Aspi", "me", json::object(), ""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    json world = scenario::World(c.windows);
    world["readers"] = json::array({scenario::DemoReader()});
    world["drivers"] = c.drivers;
    Session session(world.dump());
    ASSERT_TRUE(session.EditFile("DEVICE.TXT", "ROM_setting = \"0x5A\";", "ROM_setting = \"0x3C\";"));
    ASSERT_EQ(session.Run(std::string(c.choose) + "click 1031\nclick 3\nclick 8\n"), 0) << session.Errors();

    // One program and one verify transfer.
    EXPECT_EQ(session.TransferRomSelects(), (std::vector<int>{0x3C, 0x3C}));
    EXPECT_EQ(session.Violations(), std::vector<std::string>{});
  }
}

}  // namespace
