// The USB 2.0 port-driver scan of Windows 98: the driver counts the readers
// and their slots, each reader's information block is read with 06 05, and
// the drive letters come from the registry. The driver is unloaded at the
// end: it was opened to unload when its handle closes.
#include <cstdint>
#include <cstring>

#include "devicelink/info_block.h"
#include "devicelink/port_driver.h"
#include "devicelink/usb20_port_driver.h"
#include "discovery/device_table.h"
#include "discovery/discover.h"
#include "discovery/reader_count.h"
#include "discovery/registry_letters.h"

int ScanUsb20PortDriver() {
  StartReaderCount(usb20_port_driver::GetDeviceCount());
  for (std::uint32_t reader = 0; reader < DeviceTable.count; ++reader) {
    DeviceTable.selected = reader;
    if (!SlotCountAssumed()) DeviceTable.currentSlots = usb20_port_driver::GetSlotCount(reader);
    if (!UsableSlotCount()) continue;
    DeviceRecord& record = DeviceTable.records[reader];
    record.slotCount = static_cast<std::uint8_t>(DeviceTable.currentSlots);
    // The 06 05 read fills all 528 bytes; nothing needs presetting.
    std::memset(InfoBlock, 0, sizeof InfoBlock);
    if (!usb20_port_driver::ReadInfoBlock(reader, InfoBlock)) {
      ClosePortDriver();
      DeviceTable.selected = 0;
      return kScanNothing;
    }
    FillDeviceRecord(static_cast<int>(reader));
    for (int slot = 0; slot < DeviceTable.currentSlots; ++slot)
      ReadDriveLetter(Usb20LetterKey(record, slot), record.driveLetters[slot]);
  }
  DeviceTable.selected = 0;
  ClosePortDriver();
  return kScanFound;
}
