// The last stage of a firmware update: the reader's firmware jumps into its
// ISP loader, the image is written in program mode and read back in verify
// mode, up to three times, and the loader's status byte is judged after
// every stage.
#pragma once

#include <cstdint>

#include "devicelink/settings.h"

// Programs the first `length` bytes of FirmwareImage through `member`. The
// outcome shows only in the IspCounters (success rises by exactly one when
// the reader verified the image), the ActivityLog and the boxes shown.
void IspProgramSequence(TransportKind member, std::uint32_t length);
