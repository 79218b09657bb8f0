// The ASPI scan of Windows ME: every target of every host adapter is asked
// for its INQUIRY identity; a reader's information block is read at the
// target that answered, and targets with the same serial are the slots of
// one reader. The drive letters come from the registry keys of the system's
// USB storage enumerator.
#include <cstddef>
#include <cstdint>

#include "devicelink/aspi.h"
#include "devicelink/info_block.h"
#include "discovery/device_table.h"
#include "discovery/discover.h"
#include "discovery/registry_letters.h"

namespace {

constexpr std::uint8_t kTargetsPerAdapter = 8;

bool SameSerial(const DeviceRecord& record) {
  for (std::size_t i = 0; i < info::kSerialChars; ++i)
    if (record.serial[i] != static_cast<char>(InfoBlock[info::kSerial + 2 * i])) return false;
  return true;
}

// The merge by serial without drive letters: ASPI knows none; the registry
// gives them after the scan.
void MergeTarget(std::uint8_t adapter, std::uint8_t target) {
  for (DeviceRecord& record : DeviceTable.records) {
    if (record.inUse == 0 || !SameSerial(record)) continue;
    // Another slot of a reader already in the table; a sixth is ignored.
    if (record.slotCount < kMaxSlots) {
      ++record.slotCount;
      DeviceTable.currentSlots = record.slotCount;
    }
    return;
  }
  for (int index = 0; index < kMaxReaders; ++index) {
    DeviceRecord& record = DeviceTable.records[index];
    if (record.inUse != 0) continue;
    record.slotCount = 1;
    FillDeviceRecord(index);
    ++DeviceTable.count;
    record.aspiAdapter = adapter;
    record.aspiTarget = target;
    return;
  }
}

void ReadDriveLetters() {
  for (std::uint32_t index = 0; index < DeviceTable.count; ++index) {
    DeviceRecord& record = DeviceTable.records[index];
    for (int slot = 0; slot < record.slotCount; ++slot)
      ReadDriveLetter(AspiLetterKey(record, slot), record.driveLetters[slot]);
  }
}

}  // namespace

int ScanAspi(bool showAspiMessage) {
  aspi::ForgetEntryPoints();
  if (aspi::LoadAspi() != 0) {
    aspi::ReportLoadFailure();
    return kScanNothing;
  }
  const platform::DWORD support = aspi::SupportInfo();
  const std::uint8_t adapters = static_cast<std::uint8_t>(support);
  const std::uint8_t status = static_cast<std::uint8_t>(support >> 8);
  if (adapters == 0 || status != aspi_code::SS_COMP) {
    if (showAspiMessage) aspi::ShowNoAspiSupport();
    aspi::UnloadAspi();
    return kScanNothing;
  }
  DeviceTable.selected = 0;
  for (std::uint8_t adapter = 0; adapter < adapters; ++adapter) {
    for (std::uint8_t target = 0; target < kTargetsPerAdapter; ++target) {
      if (!aspi::Inquiry(adapter, target)) continue;
      // The block is read where the identity answered: a reader at another
      // target than 0 is not another device's block.
      if (!aspi::ReadInfoBlock(adapter, target)) {
        aspi::ShowStatusError();
        aspi::UnloadAspi();
        return kScanNothing;
      }
      MergeTarget(adapter, target);
    }
  }
  ReadDriveLetters();
  aspi::UnloadAspi();
  DeviceTable.selected = 0;
  return DeviceTable.count > 0 ? kScanFound : kScanNothing;
}
