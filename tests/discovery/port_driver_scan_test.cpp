// The two port-driver scans of Windows 98 and ME on simulated machines: the
// driver's reader count and its corrections, the slot-count limits, the
// registry drive letters, the information-block failures and what each scan
// leaves of the driver's handle.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "devicelink/info_block.h"
#include "devicelink/port_driver.h"
#include "devicelink/settings.h"
#include "devicelink/transport_select.h"
#include "discovery/device_table.h"
#include "discovery/discover.h"
#include "platform/bytes.h"
#include "tests/discovery/scan_helpers.h"
#include "tests/support/sim_world.h"

namespace {

using discoverytest::Letters;
using discoverytest::ReaderOn;
using discoverytest::Serial;
using discoverytest::SerialOf;
using nlohmann::json;
using testsupport::SimWorld;

struct PortPath {
  const char* name;
  const char* driver;     // the world's drivers entry
  const char* fileName;   // DriverFileName
  unsigned slotRequest;   // the request number of GetSlotCount
  const char* keyPrefix;  // the letter key of the default reader up to its serial
};

void PrintTo(const PortPath& path, std::ostream* out) {
  *out << path.name;
}

const PortPath kPortDriver{"PortDriver", "qndkpdrv", "QNDKPDRV.PDR", 11,
                           "Enum\\SCSI\\________USB_DISK_DRIVER_0\\QNSYSDRV&DISK&0000USB&VID_1234&PID_5678&"};
// The default reader: vendor 8 blanks, product "USB Reader", revision "01.A".
const PortPath kUsb20PortDriver{
    "Usb20PortDriver", "qn20disk", "QN20DISK.PDR", 2,
    "Enum\\SCSI\\________USB_Reader______0\\QN20SYSD&DISK&0000USB&VID_1234&PID_5678&"};

struct Request {
  std::uint32_t number;
  std::uint32_t reader;
};

class PortDriverScanTest : public ::testing::TestWithParam<PortPath> {
 protected:
  // A Windows 98 machine with the path's driver, opened as the
  // device-information command opens it.
  std::unique_ptr<SimWorld> Start(json world, json driver = true) {
    world["windows"] = "98";
    world["drivers"] = {{GetParam().driver, driver}};
    auto scenario = std::make_unique<SimWorld>(world.dump());
    SetDriverFileName(GetParam().fileName);
    Usb20DriverSelected = IsUsb20Driver();
    EXPECT_EQ(OpenDriver(), 0);
    return scenario;
  }

  bool IsUsb20() const { return GetParam().slotRequest == 2; }

  // Every request to the driver: its number and the reader it names.
  static std::vector<Request> Requests(const SimWorld& scenario) {
    std::vector<Request> requests;
    for (const json& call : scenario.Calls("DeviceIoControl")) {
      const std::string hex = call["in"];
      std::vector<std::uint8_t> block;
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        block.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
      // The 40-byte command request names the reader at 4, the 16-byte
      // requests in the top byte of parameter 2.
      const std::uint32_t reader = block.size() == 40 ? bytes::GetLe32(&block[4]) : block[11];
      requests.push_back({bytes::GetLe32(&block[0]), reader});
    }
    return requests;
  }

  static std::vector<std::uint32_t> ReadersAskedFor(const SimWorld& scenario, std::uint32_t number) {
    std::vector<std::uint32_t> readers;
    for (const Request& request : Requests(scenario))
      if (request.number == number) readers.push_back(request.reader);
    return readers;
  }

  static std::vector<std::string> KeysOpened(const SimWorld& scenario) {
    std::vector<std::string> keys;
    for (const json& call : scenario.Calls("RegOpenKeyExA")) keys.push_back(call["subKey"]);
    return keys;
  }

  // The port-driver scan leaves the handle open, the USB 2.0 scan closes it.
  void ExpectHandleAsTheScanLeavesIt() {
    if (IsUsb20()) {
      EXPECT_EQ(PortDriverHandle, 0u);
    } else {
      EXPECT_NE(PortDriverHandle, 0u);
      ClosePortDriver();
    }
  }
};

TEST_P(PortDriverScanTest, ThreeSlotsOnEFGAreOneRecordReadFromTheExactKeys) {
  auto scenario = Start({{"readers", {ReaderOn(7, {"E:", "F:", "G:"})}}});
  EXPECT_EQ(DiscoverDevices(false), kScanFound);

  EXPECT_EQ(DeviceTable.count, 1u);
  EXPECT_EQ(DeviceTable.selected, 0u);
  const DeviceRecord& record = DeviceTable.records[0];
  EXPECT_EQ(record.inUse, 1u);
  EXPECT_EQ(record.slotCount, 3);
  EXPECT_EQ(Letters(record), std::string("EFG\0\0", 5));
  const std::string prefix = std::string(GetParam().keyPrefix) + Serial(7);
  EXPECT_EQ(KeysOpened(*scenario), (std::vector<std::string>{prefix + "00", prefix + "01", prefix + "02"}));
  EXPECT_EQ(ReadersAskedFor(*scenario, GetParam().slotRequest), std::vector<std::uint32_t>{0});
  ExpectHandleAsTheScanLeavesIt();
}

// The driver addresses readers by index: two readers with one serial are two
// readers to it, each with its own record.
TEST_P(PortDriverScanTest, ReadersThatShareASerialKeepTheirOwnRecords) {
  auto scenario = Start({{"readers", {ReaderOn(1, {"E:"}), ReaderOn(1, {"F:"})}}});
  EXPECT_EQ(DiscoverDevices(false), kScanFound);
  EXPECT_EQ(DeviceTable.count, 2u);
  EXPECT_EQ(DeviceTable.records[0].inUse, 1u);
  EXPECT_EQ(DeviceTable.records[1].inUse, 1u);
  EXPECT_EQ(SerialOf(DeviceTable.records[0]), Serial(1));
  EXPECT_EQ(SerialOf(DeviceTable.records[1]), Serial(1));
  ExpectHandleAsTheScanLeavesIt();
}

TEST_P(PortDriverScanTest, TwelveReadersCountAsTenAndTheEleventhIsNeverAsked) {
  json readers = json::array();
  for (int i = 0; i < 12; ++i)
    readers.push_back(ReaderOn(i + 1, {std::string(1, static_cast<char>('E' + i))}));
  auto scenario = Start({{"readers", readers}});
  EXPECT_EQ(DiscoverDevices(false), kScanFound);

  EXPECT_EQ(DeviceTable.count, 10u);
  EXPECT_EQ(DeviceTable.selected, 0u);
  for (int i = 0; i < kMaxReaders; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(SerialOf(DeviceTable.records[i]), Serial(i + 1));
    EXPECT_EQ(DeviceTable.records[i].driveLetters[0], 'E' + i);
  }
  EXPECT_EQ(ReadersAskedFor(*scenario, GetParam().slotRequest),
            (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  ExpectHandleAsTheScanLeavesIt();
}

// A count of 0 (or beyond 127) is one reader with one slot, not asked for.
TEST_P(PortDriverScanTest, AnUnbelievableCountIsOneReaderWithOneSlot) {
  for (int reported : {0, 128, 255}) {
    SCOPED_TRACE(reported);
    auto scenario = Start({{"readers", {ReaderOn(3, {"E:", "F:", "G:"})}}}, {{"device_count", reported}});
    EXPECT_EQ(DiscoverDevices(false), kScanFound);
    EXPECT_EQ(DeviceTable.count, 1u);
    EXPECT_EQ(DeviceTable.records[0].slotCount, 1);
    EXPECT_EQ(Letters(DeviceTable.records[0]), std::string("E\0\0\0\0", 5));
    EXPECT_TRUE(ReadersAskedFor(*scenario, GetParam().slotRequest).empty());
    ExpectHandleAsTheScanLeavesIt();
  }
}

TEST_P(PortDriverScanTest, ACountOf127IsBelievedAndLimitedToTen) {
  auto scenario = Start({{"readers", {ReaderOn(1, {"E:"})}}}, {{"device_count", 127}});
  EXPECT_EQ(DiscoverDevices(false), kScanFound);
  // Only reader 0 exists; the others fail their slot count (0) and are skipped.
  EXPECT_EQ(DeviceTable.count, 10u);
  EXPECT_EQ(DeviceTable.records[0].inUse, 1u);
  EXPECT_EQ(DeviceTable.records[1].inUse, 0u);
  EXPECT_EQ(ReadersAskedFor(*scenario, GetParam().slotRequest).size(), 10u);
  ExpectHandleAsTheScanLeavesIt();
}

// A slot count of 0 or above 5 skips the reader: its record stays empty and
// its block is never read.
TEST_P(PortDriverScanTest, ASlotCountOfSixOrZeroSkipsTheReader) {
  auto scenario = Start({{"readers", {ReaderOn(1, {"E:"}), ReaderOn(2, {"F:"}), ReaderOn(3, {"G:", "H:"})}}},
                        {{"slot_counts", {6, 0, 5}}});
  EXPECT_EQ(DiscoverDevices(false), kScanFound);

  EXPECT_EQ(DeviceTable.count, 3u);
  EXPECT_EQ(DeviceTable.records[0].inUse, 0u);
  EXPECT_EQ(DeviceTable.records[0].slotCount, 0);
  EXPECT_EQ(DeviceTable.records[1].inUse, 0u);
  // Five slots reported, two of them with a letter in the registry.
  EXPECT_EQ(DeviceTable.records[2].slotCount, 5);
  EXPECT_EQ(Letters(DeviceTable.records[2]), std::string("GH\0\0\0", 5));
  const std::uint32_t read = IsUsb20() ? 3 : 31;
  EXPECT_EQ(ReadersAskedFor(*scenario, read), std::vector<std::uint32_t>{2});
  ExpectHandleAsTheScanLeavesIt();
}

TEST_P(PortDriverScanTest, AMissingKeyOrValueLeavesTheLetterZero) {
  const char* form = IsUsb20() ? "qn20sysd" : "qnsysdrv";
  auto scenario = Start({{"readers", {ReaderOn(4, {"E:", "F:", "G:"})}},
                         {"registry",
                          {{"leave_out",
                            {{{"reader", 0}, {"slot", 0}, {"form", form}, {"part", "key"}},
                             {{"reader", 0}, {"slot", 2}, {"form", form}, {"part", "value"}}}}}}});
  EXPECT_EQ(DiscoverDevices(false), kScanFound);
  EXPECT_EQ(Letters(DeviceTable.records[0]), std::string("\0F\0\0\0", 5));

  // The Memory Stick update rescans over the table as it stands: a letter
  // of an earlier scan must not outlive its key or value.
  std::memcpy(DeviceTable.records[0].driveLetters, "QRS", 3);
  if (IsUsb20()) {
    ASSERT_EQ(OpenDriver(), 0);
  }
  EXPECT_EQ(IsUsb20() ? ScanUsb20PortDriver() : ScanPortDriver(), kScanFound);
  EXPECT_EQ(Letters(DeviceTable.records[0]), std::string("\0F\0\0\0", 5));
  ExpectHandleAsTheScanLeavesIt();
}

INSTANTIATE_TEST_SUITE_P(Drivers, PortDriverScanTest, ::testing::Values(kPortDriver, kUsb20PortDriver),
                         [](const ::testing::TestParamInfo<PortPath>& param) { return param.param.name; });

class PortDriverOnlyTest : public PortDriverScanTest {};

// The firmware-revision request answers the USB 2.0 revision; the record
// takes it only from readers of OEM code 7.
TEST_P(PortDriverOnlyTest, TheFirmwareRevisionIsTakenForOemCodeSevenOnly) {
  auto scenario =
      Start({{"readers",
              {{{"usb20_fw_revision", "02 01 00 05 06 0f 07 00"}, {"usb", {{"serial", Serial(1)}}}},
               {{"usb20_fw_revision", "02 01 00 05 06 0f 08 00"}, {"usb", {{"serial", Serial(2)}}}}}}});
  EXPECT_EQ(DiscoverDevices(false), kScanFound);
  const std::uint8_t oem7[8] = {0x02, 0x01, 0x00, 0x05, 0x06, 0x0f, 0x07, 0x00};
  const std::uint8_t none[8] = {};
  EXPECT_EQ(std::memcmp(DeviceTable.records[0].usb20FwRevision, oem7, 8), 0);
  EXPECT_EQ(std::memcmp(DeviceTable.records[1].usb20FwRevision, none, 8), 0);
  EXPECT_EQ(ReadersAskedFor(*scenario, 26), (std::vector<std::uint32_t>{0, 1}));
  ClosePortDriver();
}

// A reader whose block cannot be read keeps its slot count and gets no
// record while the driver still answers the revision request.
TEST_P(PortDriverOnlyTest, AnUnreadableReaderIsSkippedWhileTheDriverAnswers) {
  json unreadable = ReaderOn(1, {"E:", "F:"});
  unreadable["faults"] = {{{"command", "read_info"}, {"kind", "transport_failure"}}};
  unreadable["usb20_fw_revision"] = "02 01 00 05 06 0f 08 00";
  auto scenario = Start({{"readers", {unreadable, ReaderOn(2, {"G:"})}}});
  EXPECT_EQ(DiscoverDevices(false), kScanFound);

  EXPECT_EQ(DeviceTable.count, 2u);
  EXPECT_EQ(DeviceTable.records[0].inUse, 0u);
  EXPECT_EQ(DeviceTable.records[0].slotCount, 2);
  EXPECT_EQ(DeviceTable.records[1].inUse, 1u);
  // The first try, the second, then the revision for reader 0.
  std::vector<std::uint32_t> forReader0;
  for (const Request& request : Requests(*scenario))
    if (request.reader == 0 && request.number != 10) forReader0.push_back(request.number);
  EXPECT_EQ(forReader0, (std::vector<std::uint32_t>{11, 31, 1, 26}));
  EXPECT_EQ(DeviceTable.selected, 0u);
  ClosePortDriver();
}

TEST_P(PortDriverOnlyTest, ADriverThatFailsTheRevisionTooIsClosedWithResultTwo) {
  json broken = ReaderOn(1, {"E:"});
  broken["faults"] = {{{"command", "read_info"}, {"kind", "transport_failure"}},
                      {{"command", "fw_revision"}, {"kind", "transport_failure"}}};
  auto scenario = Start({{"readers", {ReaderOn(2, {"F:"}), broken, ReaderOn(3, {"G:"})}}});
  EXPECT_EQ(DiscoverDevices(false), kScanPortDriverFailed);

  EXPECT_EQ(PortDriverHandle, 0u);
  EXPECT_EQ(DeviceTable.selected, 0u);
  EXPECT_EQ(DeviceTable.records[0].inUse, 1u);
  // The scan ends at the broken reader: reader 2 is never asked.
  EXPECT_EQ(ReadersAskedFor(*scenario, 11), (std::vector<std::uint32_t>{0, 1}));
}

INSTANTIATE_TEST_SUITE_P(Drivers, PortDriverOnlyTest, ::testing::Values(kPortDriver),
                         [](const ::testing::TestParamInfo<PortPath>& param) { return param.param.name; });

class Usb20OnlyTest : public PortDriverScanTest {};

TEST_P(Usb20OnlyTest, AnUnreadableReaderEndsTheScanAndClosesTheDriver) {
  json unreadable = ReaderOn(2, {"F:"});
  unreadable["faults"] = {{{"command", "read_info"}, {"kind", "transport_failure"}}};
  auto scenario = Start({{"readers", {ReaderOn(1, {"E:"}), unreadable, ReaderOn(3, {"G:"})}}});
  EXPECT_EQ(DiscoverDevices(false), kScanNothing);

  EXPECT_EQ(PortDriverHandle, 0u);
  EXPECT_EQ(DeviceTable.selected, 0u);
  EXPECT_EQ(ReadersAskedFor(*scenario, 2), (std::vector<std::uint32_t>{0, 1}));
  // No firmware-revision request exists on this driver: only counts and 06 05.
  for (const Request& request : Requests(*scenario)) EXPECT_TRUE(request.number <= 3) << request.number;
}

INSTANTIATE_TEST_SUITE_P(Drivers, Usb20OnlyTest, ::testing::Values(kUsb20PortDriver),
                         [](const ::testing::TestParamInfo<PortPath>& param) { return param.param.name; });

}  // namespace
