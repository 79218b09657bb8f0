// Compares the firmware a reader holds with FirmwareImage without writing
// anything: the firmware jumps into its ISP loader and the image goes to the
// loader in verify mode only, up to three times.
#pragma once

#include <cstdint>

#include "devicelink/settings.h"

// Verifies the first `length` bytes of FirmwareImage through `member`. The
// outcome shows in the ActivityLog and the boxes only; no counter changes.
void IspVerifySequence(TransportKind member, std::uint32_t length);
