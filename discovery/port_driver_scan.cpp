// The port-driver scan of Windows 98 and ME: the driver counts the readers
// and their slots and reads each reader's information block; the drive
// letters come from the registry.
#include <cstdint>
#include <cstring>

#include "devicelink/info_block.h"
#include "devicelink/port_driver.h"
#include "discovery/device_table.h"
#include "discovery/discover.h"
#include "discovery/reader_count.h"
#include "discovery/registry_letters.h"

namespace {

constexpr std::size_t kRevisionOemCode = 6;
// The revision request answers for the USB 2.0 firmware; the block takes it
// as its USB 2.0 revision only from readers of this OEM code.
constexpr std::uint8_t kUsb20RevisionOem = 0x07;

}  // namespace

int ScanPortDriver() {
  StartReaderCount(port_driver::GetDeviceCount());
  for (std::uint32_t reader = 0; reader < DeviceTable.count; ++reader) {
    DeviceTable.selected = reader;
    if (!SlotCountAssumed()) DeviceTable.currentSlots = port_driver::GetSlotCount(reader);
    if (!UsableSlotCount()) continue;
    DeviceRecord& record = DeviceTable.records[reader];
    record.slotCount = static_cast<std::uint8_t>(DeviceTable.currentSlots);
    ResetInfoBlock();
    std::uint8_t revision[info::kFirmwareRevisionSize] = {};
    if (port_driver::ReadInfoBlock(reader, InfoBlock)) {
      if (port_driver::GetFirmwareRevision(reader, revision) &&
          revision[kRevisionOemCode] == kUsb20RevisionOem)
        std::memcpy(InfoBlock + info::kUsb20FwRevision, revision, sizeof revision);
      FillDeviceRecord(static_cast<int>(reader));
      for (int slot = 0; slot < DeviceTable.currentSlots; ++slot)
        ReadDriveLetter(PortDriverLetterKey(record, slot), record.driveLetters[slot]);
      continue;
    }
    // A reader that cannot give its information block still answers the
    // revision request while the driver works; when that fails too, the
    // driver itself is gone.
    ResetInfoBlock();
    if (!port_driver::GetFirmwareRevision(reader, revision)) {
      ClosePortDriver();
      DeviceTable.selected = 0;
      return kScanPortDriverFailed;
    }
    std::memcpy(InfoBlock + info::kUsbFwRevision, revision, sizeof revision);
  }
  DeviceTable.selected = 0;
  return kScanFound;
}
