// The start of both port-driver scans: how many readers to walk and whether
// their slot count is assumed rather than asked.
#pragma once

#include <cstdint>

// Sets the table's count from the driver's reader count. A count of 0 (the
// request failed) or above 127 is not believed: the driver is then taken to
// serve one reader with one slot (currentSlots 1). The table holds at most
// 10 readers.
void StartReaderCount(std::uint8_t reported);

// Whether the reader's slot count was assumed by StartReaderCount, so that
// the driver is not asked for it.
bool SlotCountAssumed();

// Whether currentSlots is a slot count a reader can have (1 to 5).
bool UsableSlotCount();
