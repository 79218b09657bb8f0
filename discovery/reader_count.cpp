/*
 * Settles how many readers a port-driver scan walks, keeping an assumed slot count in the table
 * itself.
 */
#include "discovery/reader_count.h"

#include <algorithm>

#include "discovery/device_table.h"

namespace {
constexpr std::uint8_t kMostBelievableCount = 127;
}  // namespace

void StartReaderCount(std::uint8_t reported) {
  DeviceTable.count = 0;
  DeviceTable.currentSlots = 0;
  std::uint32_t readers = reported;
  if (readers == 0 || readers > kMostBelievableCount) {
    readers = 1;
    DeviceTable.currentSlots = 1;
  }
  DeviceTable.count = std::min(readers, static_cast<std::uint32_t>(kMaxReaders));
}

bool SlotCountAssumed() {
  // currentSlots can still be 1 from the previous reader, so the count must be 1 too.
  return DeviceTable.currentSlots == 1 && DeviceTable.count == 1;
}

bool UsableSlotCount() {
  return DeviceTable.currentSlots > 0 && DeviceTable.currentSlots <= kMaxSlots;
}
