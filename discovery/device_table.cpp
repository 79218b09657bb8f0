#include "discovery/device_table.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/activity_log.h"
#include "devicelink/info_block.h"

DeviceTableType DeviceTable;
std::string HardwareCode;

namespace {
constexpr std::array<std::string_view, 14> kKnownControllerCodes = {
    "4778", "6837", "6849", "6811", "6862", "6877", "6915",
    "6823", "6858", "6886", "6928", "6939", "6898", "6947",
};
// Controllers known only in one revision: 4735 letter C and 4713 letter G.
constexpr std::uint8_t kMsRevision[3] = {0x47, 0x35, 0x43};
constexpr std::uint8_t kRevision4713G[3] = {0x47, 0x13, 0x47};

static_assert(sizeof(DeviceRecord::serial) == info::kSerialChars);
static_assert(sizeof(DeviceRecord::strManufacturer) == info::kManufacturerSize);
static_assert(sizeof(DeviceRecord::strProduct) == info::kProductSize);
static_assert(sizeof(DeviceRecord::inqVendor) == info::kInquiryVendorSize);
static_assert(sizeof(DeviceRecord::inqProduct) == info::kInquiryProductSize);
static_assert(sizeof(DeviceRecord::inqRevision) == info::kInquiryRevisionSize);
static_assert(sizeof(DeviceRecord::usbFwRevision) == info::kFirmwareRevisionSize);
static_assert(sizeof(DeviceRecord::usb20FwRevision) == info::kFirmwareRevisionSize);
static_assert(sizeof(DeviceRecord::msFwRevision) == 8);

// Out-of-range selections land here: a record not in use, which every
// command refuses to talk to.
DeviceRecord unselectable;

bool SameRevision(const std::uint8_t a[3], const std::uint8_t b[3]) {
  return std::memcmp(a, b, 3) == 0;
}

template <std::size_t N, typename T>
void CopyFromInfoBlock(T (&field)[N], std::size_t offset) {
  std::memcpy(field, InfoBlock + offset, N);
}

// The serial is 12 UTF-16LE characters; the reader uses only their low bytes.
void SerialFromInfoBlock(char serial[info::kSerialChars]) {
  for (std::size_t i = 0; i < info::kSerialChars; ++i)
    serial[i] = static_cast<char>(InfoBlock[info::kSerial + 2 * i]);
}

// The Memory Stick interface stores its revision as 16-bit words with their
// bytes swapped: characters 189, 188, 191, 190, ...
void MsRevisionFromInfoBlock(char revision[8]) {
  for (std::size_t i = 0; i < 8; i += 2) {
    revision[i] = static_cast<char>(InfoBlock[info::kMsFwRevision + i + 1]);
    revision[i + 1] = static_cast<char>(InfoBlock[info::kMsFwRevision + i]);
  }
}
}  // namespace

void BuildHardwareCode(const std::uint8_t hwRevision[3]) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x%02x%02x", hwRevision[0], hwRevision[1], hwRevision[2]);
  HardwareCode = text;
}

DeviceRecord& SelectedRecord() {
  if (DeviceTable.selected < static_cast<std::uint32_t>(kMaxReaders))
    return DeviceTable.records[DeviceTable.selected];
  unselectable = DeviceRecord{};
  return unselectable;
}

bool HasMsInterface(const std::uint8_t hwRevision[3]) {
  return SameRevision(hwRevision, kMsRevision);
}

void ClearDeviceTable() {
  DeviceTable = DeviceTableType{};
  ResetInfoBlock();
  ClearActivityLog();
}

bool IsKnownControllerCode(const std::string& code) {
  if (code.size() < 4) return false;
  const std::string_view controller = std::string_view(code).substr(0, 4);
  return std::find(kKnownControllerCodes.begin(), kKnownControllerCodes.end(), controller) !=
         kKnownControllerCodes.end();
}

void FillRecordFrom(DeviceRecord& record) {
  record.inUse = 1;
  CopyFromInfoBlock(record.strManufacturer, info::kManufacturer);
  CopyFromInfoBlock(record.strProduct, info::kProduct);
  SerialFromInfoBlock(record.serial);
  record.vid[0] = InfoBlock[info::kVidHigh];
  record.vid[1] = InfoBlock[info::kVidLow];
  record.pid[0] = InfoBlock[info::kPidHigh];
  record.pid[1] = InfoBlock[info::kPidLow];
  CopyFromInfoBlock(record.inqVendor, info::kInquiryVendor);
  CopyFromInfoBlock(record.inqProduct, info::kInquiryProduct);
  CopyFromInfoBlock(record.inqRevision, info::kInquiryRevision);
  CopyFromInfoBlock(record.usbFwRevision, info::kUsbFwRevision);
  CopyFromInfoBlock(record.auxInfo, info::kAuxInfo);
  CopyFromInfoBlock(record.hwRevision, info::kHwRevision);

  // HardwareCode keeps the digits read even when the revision is cleared below.
  BuildHardwareCode(record.hwRevision);
  if (!IsKnownControllerCode(HardwareCode) && !HasMsInterface(record.hwRevision) &&
      !SameRevision(record.hwRevision, kRevision4713G)) {
    std::memset(record.hwRevision, 0, sizeof record.hwRevision);
  }

  CopyFromInfoBlock(record.usb20FwRevision, info::kUsb20FwRevision);
  CopyFromInfoBlock(record.usbFwBaseRevision, info::kUsbFwBaseRevision);

  // Only the 4735 C controller has a Memory Stick interface. A record refilled
  // over an old one (the Memory Stick update rescans without clearing) must
  // not keep a revision from an earlier reader.
  if (HasMsInterface(record.hwRevision)) {
    MsRevisionFromInfoBlock(record.msFwRevision);
  } else {
    std::memset(record.msFwRevision, 0, sizeof record.msFwRevision);
  }
}

void FillDeviceRecord(int index) {
  if (index < 0 || index >= kMaxReaders) return;
  FillRecordFrom(DeviceTable.records[index]);
}

void MergeBySerial(char driveLetter) {
  char serial[info::kSerialChars];
  SerialFromInfoBlock(serial);
  for (DeviceRecord& record : DeviceTable.records) {
    if (record.inUse == 0 || std::memcmp(record.serial, serial, sizeof serial) != 0) continue;
    // Another slot of a reader already in the table; a sixth is ignored.
    if (record.slotCount < kMaxSlots) {
      ++record.slotCount;
      DeviceTable.currentSlots = record.slotCount;
      record.driveLetters[record.slotCount - 1] = driveLetter;
    }
    return;
  }
  for (int index = 0; index < kMaxReaders; ++index) {
    DeviceRecord& record = DeviceTable.records[index];
    if (record.inUse != 0) continue;
    record.slotCount = 1;
    record.driveLetters[0] = driveLetter;
    FillDeviceRecord(index);
    ++DeviceTable.count;
    return;
  }
  // All ten records hold a reader: an eleventh is ignored.
}
