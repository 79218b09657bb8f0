// The ASPI scan of Windows ME on simulated machines: which targets are read,
// how the targets of one reader merge, the registry drive letters, and the
// messages and library handling of its failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/update_config.h"
#include "devicelink/settings.h"
#include "discovery/device_table.h"
#include "discovery/discover.h"
#include "tests/discovery/scan_helpers.h"
#include "tests/support/sim_world.h"

namespace {

using discoverytest::Letters;
using discoverytest::ReaderOn;
using discoverytest::Serial;
using discoverytest::SerialOf;
using nlohmann::json;
using testsupport::SimWorld;

// Runs DiscoverDevices on simulated Windows ME machines and checks the device table, the requests
// sent through ASPI, the registry keys opened and the message boxes. Start builds the world and
// sets the identity that the scan looks for; the small helpers turn the recorded calls into lists
// that can be compared whole. The successful scans come first, with their merging and limits, then
// the failures. The failures differ in whether a box appears and whether that depends on the
// argument of DiscoverDevices.
const char kNoAspi[] = " No ASPI for WIN32 support detected.\n This program need ASPI in WinMe system.";

// One request as the tests compare it. The defaulted comparison lets whole vectors be checked with
// EXPECT_EQ, so the order of the requests counts too.
struct Sent {
  int adapter;
  int target;
  int operation;  // command block byte 0
  bool operator==(const Sent&) const = default;
};

// Lets a failed comparison print "0:3 6" instead of raw bytes. The stream goes back to decimal, or
// the next adapter and target would come out in hex.
std::ostream& operator<<(std::ostream& out, const Sent& sent) {
  return out << sent.adapter << ":" << sent.target << " " << std::hex << sent.operation << std::dec;
}

// Takes the world by value, so setting the Windows version leaves the caller's JSON alone. The
// caller owns the simulation and has to keep it for as long as it scans and looks at the recorded
// calls.
std::unique_ptr<SimWorld> Start(json world) {
  world["windows"] = "me";
  auto scenario = std::make_unique<SimWorld>(world.dump());
  testsupport::SetIdentity(UpdateConfig.IdentityA, "", "USB Reader", "01.A");
  return scenario;
}

// Every request block ASPI was handed: adapter, target and operation code.
std::vector<Sent> Requests(const SimWorld& scenario) {
  std::vector<Sent> sent;
  for (const json& call : scenario.Calls("SendASPI32Command")) {
    const std::string hex = call["in"];
    // Two hex digits make a byte, so offset 8 is read from characters 16 and 17.
    const auto byte = [&](std::size_t offset) { return std::stoi(hex.substr(2 * offset, 2), nullptr, 16); };
    // In the ASPI request block the adapter is byte 2, the target byte 8, and the command block
    // starts at byte 48.
    sent.push_back({byte(2), byte(8), byte(48)});
  }
  return sent;
}

// Keeps the vendor reads and drops the INQUIRY requests, whose operation code is 0x12. The
// sub-code is not looked at.
std::vector<Sent> Reads(const SimWorld& scenario) {
  std::vector<Sent> reads;
  for (const Sent& sent : Requests(scenario))
    if (sent.operation == 0x06) reads.push_back(sent);
  return reads;
}

std::vector<std::string> KeysOpened(const SimWorld& scenario) {
  std::vector<std::string> keys;
  for (const json& call : scenario.Calls("RegOpenKeyExA")) keys.push_back(call["subKey"]);
  return keys;
}

// Checks the owner, caption and icon of each box on the way, so the tests need to compare only the
// texts.
std::vector<std::string> Boxes(const SimWorld& scenario) {
  std::vector<std::string> texts;
  for (const json& box : scenario.EventsOf("msgbox")) {
    EXPECT_EQ(box["owner"], "app");
    EXPECT_EQ(box["caption"], testsupport::kSimAppName);
    EXPECT_EQ(box["icon"], "exclamation");
    texts.push_back(box["text"]);
  }
  return texts;
}

TEST(AspiScanTest, ThreeSlotsOnEFGAreOneRecordReadFromTheExactKeys) {
  // Blanks inside and after the INQUIRY fields: "_" in the device name,
  // trimmed in the VEN_, PROD_ and REV_ parts.
  json reader = ReaderOn(7, {"E:", "F:", "G:"});
  reader["inquiry"] = {{"vendor", "MY CO"}, {"product", "Card  Reader X"}, {"revision", "1.0 "}};
  auto scenario = Start({{"readers", {reader}}});
  // The names of this reader are set as identity B, while identity A keeps the values from Start:
  // a match with either is enough.
  testsupport::SetIdentity(UpdateConfig.IdentityB, "MY CO", "Card  Reader X", "");
  EXPECT_EQ(DiscoverDevices(false), kScanFound);

  EXPECT_EQ(DeviceTable.count, 1u);
  EXPECT_EQ(DeviceTable.selected, 0u);
  const DeviceRecord& record = DeviceTable.records[0];
  EXPECT_EQ(record.slotCount, 3);
  EXPECT_EQ(record.aspiAdapter, 0);
  EXPECT_EQ(record.aspiTarget, 0);
  // The length is given because the text holds zero bytes; without it the string would end after
  // "EFG". Slots that do not exist stay zero.
  EXPECT_EQ(Letters(record), std::string("EFG\0\0", 5));
  // The first part keeps the full field widths, 8 and 16 characters, with "_" for each blank, and
  // ends in the first character of the revision. The digits after the last "&" begin with the
  // slot: 000, 100, 200.
  const std::string key =
      "Enum\\SCSI\\MY_CO___Card__Reader_X__1\\USBSTOR&DISK&VEN_MY_CO&PROD_Card__Reader_X&REV_1.0&"
      "000000000007&";
  EXPECT_EQ(KeysOpened(*scenario), (std::vector<std::string>{key + "000", key + "100", key + "200"}));
  // Every target is asked; each slot's block is read where it answered.
  EXPECT_EQ(Reads(*scenario), (std::vector<Sent>{{0, 0, 0x06}, {0, 1, 0x06}, {0, 2, 0x06}}));
  // Three of the requests are the block reads above; the other eight ask the targets.
  EXPECT_EQ(Requests(*scenario).size(), 8u + 3u);
  EXPECT_TRUE(Boxes(*scenario).empty());
}

// The slots take targets 0 to 6 in order. Target 5 has the serial of the first five, whose record
// is full, so "J:" is dropped and does not open a record of its own. The next record therefore
// starts at target 6.
TEST(AspiScanTest, SharedSerialMergesAndASixthSlotIsIgnored) {
  auto scenario = Start(
      {{"readers", {ReaderOn(1, {"E:", "F:", "G:", "H:", "I:"}), ReaderOn(1, {"J:"}), ReaderOn(2, {"K:"})}}});
  EXPECT_EQ(DiscoverDevices(false), kScanFound);
  EXPECT_EQ(DeviceTable.count, 2u);
  EXPECT_EQ(DeviceTable.records[0].slotCount, 5);
  EXPECT_EQ(DeviceTable.records[1].slotCount, 1);
  EXPECT_EQ(SerialOf(DeviceTable.records[1]), Serial(2));
  EXPECT_EQ(DeviceTable.records[1].aspiTarget, 6);
  EXPECT_EQ(DeviceTable.records[1].driveLetters[0], 'K');
}

TEST(AspiScanTest, AnEleventhReaderIsIgnored) {
  json readers = json::array();
  for (int i = 0; i < 11; ++i)
    readers.push_back(ReaderOn(i + 1, {std::string(1, static_cast<char>('E' + i))}));
  auto scenario = Start({{"readers", readers}});
  EXPECT_EQ(DiscoverDevices(false), kScanFound);

  EXPECT_EQ(DeviceTable.count, 10u);
  for (int i = 0; i < kMaxReaders; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(SerialOf(DeviceTable.records[i]), Serial(i + 1));
    // With eight targets to an adapter, the tenth reader, i = 9, is at adapter 1, target 1 with
    // letter N.
    EXPECT_EQ(DeviceTable.records[i].aspiAdapter, i / 8);
    EXPECT_EQ(DeviceTable.records[i].aspiTarget, i % 8);
    EXPECT_EQ(DeviceTable.records[i].driveLetters[0], 'E' + i);
  }
}

// A device of another identity at target 0 is never read; the reader at
// target 3 is read at target 3, not at target 0.
TEST(AspiScanTest, AForeignTargetIsNeverReadAndAReaderIsReadWhereItAnswered) {
  json foreign = ReaderOn(1, {"E:"});
  foreign["inquiry"] = {{"vendor", "OTHER"}, {"product", "Flash Disk"}};
  // The targets are placed by hand so that the record index, 0, and the target, 3, differ; a
  // mix-up of the two would show.
  auto scenario = Start({{"readers", {foreign, ReaderOn(2, {"F:"})}},
                         {"aspi",
                          {{"targets",
                            {{{"adapter", 0}, {"target", 0}, {"reader", 0}},
                             {{"adapter", 0}, {"target", 3}, {"reader", 1}}}}}}});
  EXPECT_EQ(DiscoverDevices(false), kScanFound);

  EXPECT_EQ(DeviceTable.count, 1u);
  EXPECT_EQ(SerialOf(DeviceTable.records[0]), Serial(2));
  EXPECT_EQ(DeviceTable.records[0].aspiTarget, 3);
  EXPECT_EQ(Reads(*scenario), (std::vector<Sent>{{0, 3, 0x06}}));
  EXPECT_TRUE(Boxes(*scenario).empty());
}

// The healthy second reader is not recorded either, because the scan stops at the first failed
// read. The box appears although the argument is false, and no registry key is opened, since that
// comes after the read.
TEST(AspiScanTest, AnUnreadableReaderEndsTheScanWithTheStatusBox) {
  json unreadable = ReaderOn(1, {"E:"});
  unreadable["faults"] = {{{"command", "read_info"}, {"kind", "check_condition"}}};
  auto scenario = Start({{"readers", {unreadable, ReaderOn(2, {"F:"})}}});
  EXPECT_EQ(DiscoverDevices(false), kScanNothing);
  EXPECT_EQ(Boxes(*scenario), std::vector<std::string>{"Windows ASPI status Error"});
  EXPECT_EQ(DeviceTable.count, 0u);
  EXPECT_TRUE(KeysOpened(*scenario).empty());
}

// Slot 1 lacks its key and slot 2 only the value in it. Both cases end in a zero letter and
// neither stops the scan.
TEST(AspiScanTest, AMissingKeyOrValueLeavesTheLetterZero) {
  auto scenario = Start({{"readers", {ReaderOn(4, {"E:", "F:", "G:"})}},
                         {"registry",
                          {{"leave_out",
                            {{{"reader", 0}, {"slot", 1}, {"part", "key"}},
                             {{"reader", 0}, {"slot", 2}, {"part", "value"}}}}}}});
  EXPECT_EQ(DiscoverDevices(false), kScanFound);
  EXPECT_EQ(Letters(DeviceTable.records[0]), std::string("E\0\0\0\0", 5));
}

TEST(AspiScanTest, NoReaderFindsNothingSilently) {
  auto scenario = Start(json::object());
  // Even with ASPI messages asked for, an empty bus is not reported as a failure.
  EXPECT_EQ(DiscoverDevices(true), kScanNothing);
  EXPECT_TRUE(Boxes(*scenario).empty());
}

// A library that is missing, or lacks an entry point: the standard-output
// line and the box, whatever the caller asked.
TEST(AspiScanTest, ALibraryThatDoesNotLoadIsReported) {
  // The first case has no library at all, the second one that exports GetASPI32SupportInfo but not
  // SendASPI32Command.
  for (const json& aspi : {json(false), json({{"exports", {"GetASPI32SupportInfo"}}})}) {
    SCOPED_TRACE(aspi.dump());
    auto scenario = Start({{"readers", {json::object()}}, {"aspi", aspi}});
    EXPECT_EQ(DiscoverDevices(false), kScanNothing);
    const std::vector<json> lines = scenario->EventsOf("stdout");
    // An ASSERT, because the next line indexes the first element.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["text"], "Load WNASPI32.DLL or Get Function Address Fail \n");
    EXPECT_EQ(Boxes(*scenario), std::vector<std::string>{kNoAspi});
  }
}

// No host adapter, or a support status other than SS_COMP: the box only
// when the caller asks for ASPI messages.
TEST(AspiScanTest, NoUsableAdapterShowsTheBoxOnlyWhenAsked) {
  for (const json& aspi : {json({{"adapters", 0}}), json({{"support_status", 4}})}) {
    for (bool showAspiMessage : {false, true}) {
      SCOPED_TRACE(aspi.dump() + (showAspiMessage ? " shown" : " silent"));
      auto scenario = Start({{"readers", {json::object()}}, {"aspi", aspi}});
      EXPECT_EQ(DiscoverDevices(showAspiMessage), kScanNothing);
      EXPECT_EQ(Boxes(*scenario),
                showAspiMessage ? std::vector<std::string>{kNoAspi} : std::vector<std::string>{});
      // The support information is enough to give up, so no target is asked.
      EXPECT_TRUE(Requests(*scenario).empty());
    }
  }
}

}  // namespace
