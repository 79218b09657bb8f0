// The drive-letter scans of Windows 2000 and XP on simulated machines: which
// drives are probed, which are taken as readers, and how the slots of one
// reader merge into one record.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "config/update_config.h"
#include "devicelink/pass_through.h"
#include "devicelink/settings.h"
#include "discovery/device_table.h"
#include "discovery/discover.h"
#include "tests/discovery/scan_helpers.h"
#include "tests/support/sim_world.h"

namespace {

using discoverytest::Letters;
using discoverytest::ReaderOn;
using discoverytest::SerialOf;
using nlohmann::json;
using testsupport::SimWorld;

struct DrivePath {
  const char* name;
  const char* windows;
  int selfDriver;
};

// The Windows 2000 driver's scan accepts the readers' fixed identity and
// reads FF 13; the pass-through scan accepts IdentityA or IdentityB and
// reads 06 05.
const DrivePath kOwnDriverNt{"OwnDriverNt", "2000", 1};
const DrivePath kPassThrough{"PassThrough", "xp", 0};

void PrintTo(const DrivePath& path, std::ostream* out) {
  *out << path.name;
}

class DriveLetterScanTest : public ::testing::TestWithParam<DrivePath> {
 protected:
  std::unique_ptr<SimWorld> Start(json world) {
    world["windows"] = GetParam().windows;
    auto scenario = std::make_unique<SimWorld>(world.dump());
    SelfDriverSelected = GetParam().selfDriver;
    // The simulated readers' default identity: vendor blank, "USB Reader", "01.A".
    testsupport::SetIdentity(UpdateConfig.IdentityA, "", "USB Reader", "01.A");
    return scenario;
  }

  // The first two command-block bytes of every pass-through request, in order.
  static std::vector<std::string> Operations(const SimWorld& scenario) {
    std::vector<std::string> codes;
    for (const json& call : scenario.Calls("DeviceIoControl"))
      codes.push_back(call["in"].get<std::string>().substr(2 * pass_through::kCdb, 4));
    return codes;
  }
};

TEST_P(DriveLetterScanTest, ThreeSlotsOnEFGAreOneRecordAndEveryDriveFromCIsProbed) {
  auto scenario =
      Start({{"readers", {ReaderOn(7, {"E:", "F:", "G:"})}},
             {"drives", {{{"letter", "D:"}, {"type", "cdrom"}}, {{"letter", "Z:"}, {"type", "network"}}}}});
  EXPECT_EQ(DiscoverDevices(false), kScanFound);

  EXPECT_EQ(DeviceTable.count, 1u);
  EXPECT_EQ(DeviceTable.selected, 0u);
  const DeviceRecord& record = DeviceTable.records[0];
  EXPECT_EQ(record.inUse, 1u);
  EXPECT_EQ(record.slotCount, 3);
  EXPECT_EQ(Letters(record), std::string("EFG\0\0", 5));
  EXPECT_EQ(SerialOf(record), discoverytest::Serial(7));
  EXPECT_EQ(DeviceTable.records[1].inUse, 0u);
  EXPECT_EQ(DriveHandle, 0u);

  std::vector<std::string> paths;
  for (const json& call : scenario->Calls("CreateFileA")) paths.push_back(call["path"]);
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "\\\\.\\C:", "\\\\.\\D:", "\\\\.\\E:", "\\\\.\\F:", "\\\\.\\G:", "\\\\.\\Z:"}));
}

TEST_P(DriveLetterScanTest, SharedSerialMergesAndASixthLetterIsIgnored) {
  // The first two readers are one reader to the tool: five slots and a sixth.
  auto scenario = Start(
      {{"readers", {ReaderOn(1, {"E:", "F:", "G:", "H:", "I:"}), ReaderOn(1, {"J:"}), ReaderOn(2, {"K:"})}}});
  EXPECT_EQ(DiscoverDevices(false), kScanFound);

  EXPECT_EQ(DeviceTable.count, 2u);
  EXPECT_EQ(DeviceTable.records[0].slotCount, 5);
  EXPECT_EQ(Letters(DeviceTable.records[0]), "EFGHI");
  EXPECT_EQ(SerialOf(DeviceTable.records[1]), discoverytest::Serial(2));
  EXPECT_EQ(Letters(DeviceTable.records[1]), std::string("K\0\0\0\0", 5));
}

TEST_P(DriveLetterScanTest, AnEleventhReaderIsIgnored) {
  json readers = json::array();
  for (int i = 0; i < 11; ++i)
    readers.push_back(ReaderOn(i + 1, {std::string(1, static_cast<char>('E' + i))}));
  auto scenario = Start({{"readers", readers}});
  EXPECT_EQ(DiscoverDevices(false), kScanFound);

  EXPECT_EQ(DeviceTable.count, 10u);
  for (int i = 0; i < kMaxReaders; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(SerialOf(DeviceTable.records[i]), discoverytest::Serial(i + 1));
    EXPECT_EQ(DeviceTable.records[i].driveLetters[0], 'E' + i);
  }
}

TEST_P(DriveLetterScanTest, AForeignIdentityIsNeverReadAndAnUnreadableReaderIsSkipped) {
  json foreign = ReaderOn(1, {"E:"});
  foreign["inquiry"] = {{"vendor", "OTHER"}, {"product", "Flash Disk"}};
  json unreadable = ReaderOn(2, {"F:"});
  unreadable["faults"] = {{{"command", "read_info"}, {"kind", "transport_failure"}}};
  auto scenario = Start({{"readers", {foreign, unreadable}}});
  EXPECT_EQ(DiscoverDevices(false), kScanNothing);

  EXPECT_EQ(DeviceTable.count, 0u);
  EXPECT_EQ(DeviceTable.records[0].inUse, 0u);
  // C: and E: answer INQUIRY only; F: is asked for its block and fails.
  const std::vector<std::string> reads =
      GetParam().selfDriver != 0 ? std::vector<std::string>{"1200", "1200", "1200", "ff13", "ff03"}
                                 : std::vector<std::string>{"1200", "1200", "1200", "0605"};
  EXPECT_EQ(Operations(*scenario), reads);
}

TEST_P(DriveLetterScanTest, NoReaderFindsNothing) {
  auto scenario = Start(json::object());
  EXPECT_EQ(DiscoverDevices(false), kScanNothing);
  EXPECT_EQ(DeviceTable.count, 0u);
  EXPECT_EQ(DriveHandle, 0u);
}

INSTANTIATE_TEST_SUITE_P(Paths, DriveLetterScanTest, ::testing::Values(kOwnDriverNt, kPassThrough),
                         [](const ::testing::TestParamInfo<DrivePath>& param) { return param.param.name; });

// The pass-through scan compares vendor and product only, with either identity.
TEST(PassThroughIdentityTest, IdentityBOrAnotherRevisionStillMatches) {
  SimWorld scenario(
      R"({"windows":"xp","readers":[{"inquiry":{"vendor":"MAKER","product":"Card Rdr","revision":"2.00"},
                        "letters":["E:"]}]})");
  testsupport::SetIdentity(UpdateConfig.IdentityA, "", "USB Reader", "01.A");
  testsupport::SetIdentity(UpdateConfig.IdentityB, "MAKER", "Card Rdr", "9.99");
  EXPECT_EQ(DiscoverDevices(false), kScanFound);
  EXPECT_EQ(DeviceTable.count, 1u);
  EXPECT_EQ(DeviceTable.records[0].driveLetters[0], 'E');
}

}  // namespace
