// DiscoverDevices: the table is cleared first, and an unsupported Windows
// has no scan.
#include "discovery/discover.h"

#include <gtest/gtest.h>

#include "app/activity_log.h"
#include "discovery/device_table.h"
#include "tests/support/sim_world.h"

namespace {

TEST(DiscoverDevicesTest, AnUnsupportedWindowsClearsTheTableAndFindsNothing) {
  for (const char* windows : {"nt4", "2003"}) {
    SCOPED_TRACE(windows);
    // The machine has one simulated reader, so finding nothing comes from the Windows version and
    // not from a lack of devices.
    testsupport::SimWorld scenario(std::string(R"({"readers":[{}],"windows":")") + windows + "\"}");
    // Leftovers of an earlier scan are planted so that the clearing shows.
    DeviceTable.records[3].inUse = 1;
    DeviceTable.count = 4;
    DeviceTable.selected = 3;
    ReplaceActivityLog("\nold");
    EXPECT_EQ(DiscoverDevices(false), kScanNothing);
    EXPECT_EQ(DeviceTable.records[3].inUse, 0u);
    EXPECT_EQ(DeviceTable.count, 0u);
    EXPECT_EQ(DeviceTable.selected, 0u);
    EXPECT_EQ(ActivityLog, "");
    // No drive is listed or opened, so the refusal comes before any probing.
    EXPECT_TRUE(scenario.Calls("CreateFileA").empty());
    EXPECT_TRUE(scenario.Calls("GetLogicalDrives").empty());
  }
}

}  // namespace
