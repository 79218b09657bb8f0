// The DeviceTable: one record per attached reader, the slots of one reader
// merged by its serial number.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kMaxReaders = 10;
inline constexpr int kMaxSlots = 5;

struct DeviceRecord {
  std::uint32_t inUse = 0;
  std::uint8_t slotCount = 0;
  char driveLetters[kMaxSlots] = {};
  std::uint8_t auxInfo[8] = {};
  char strManufacturer[24] = {};
  char strProduct[16] = {};
  char serial[12] = {};
  char inqVendor[8] = {};
  char inqProduct[16] = {};
  char inqRevision[4] = {};
  std::uint8_t vid[2] = {};  // high byte first
  std::uint8_t pid[2] = {};  // high byte first
  std::uint8_t usbFwRevision[8] = {};
  char msFwRevision[8] = {};
  std::uint8_t hwRevision[3] = {};
  std::uint8_t aspiAdapter = 0;
  std::uint8_t aspiTarget = 0;
  std::uint8_t usb20FwRevision[8] = {};
  std::uint8_t usbFwBaseRevision[4] = {};
};

struct DeviceTableType {
  DeviceRecord records[kMaxReaders];
  std::uint32_t count = 0;
  std::uint32_t selected = 0;
  std::int32_t currentSlots = 0;
};

extern DeviceTableType DeviceTable;

// Six lower-case hex digits of the last record filled (or the selected one,
// once a command rebuilds it); its first four are the controller code.
extern std::string HardwareCode;

// Rebuilds HardwareCode from three hardware-revision bytes.
void BuildHardwareCode(const std::uint8_t hwRevision[3]);

// The selected record; a selection past the table gives an empty record that
// is not in use.
DeviceRecord& SelectedRecord();

void ClearDeviceTable();
void FillDeviceRecord(int index);
// Fills a record that is not part of the table from the current InfoBlock,
// exactly as FillDeviceRecord does (HardwareCode included).
void FillRecordFrom(DeviceRecord& record);
void MergeBySerial(char driveLetter);

// Whether the hardware revision is 47 35 43 (4735 letter C), the controller
// with a Memory Stick interface.
bool HasMsInterface(const std::uint8_t hwRevision[3]);

// Whether the first four characters of a HardwareCode are a known controller.
bool IsKnownControllerCode(const std::string& code);
