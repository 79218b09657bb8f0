// Compares the firmware a reader holds with FirmwareImage without writing
// anything: the firmware jumps into its ISP loader and the image goes to the
// loader in verify mode only, up to three times.
#pragma once

#include <cstdint>

#include "devicelink/device_link.h"
#include "devicelink/settings.h"
#include "update/program_sequence.h"

// Verifies the first `length` bytes of FirmwareImage through `member`. The
// outcome shows in the ActivityLog and the boxes only; no counter changes.
void IspVerifySequence(TransportKind member, std::uint32_t length);

// The verify's steps on a prepared link, for `image`'s first `length` bytes,
// told to `watcher` (LoaderRuns counts nothing here: a verify moves no
// counter).
void RunVerifySteps(DeviceLink& link, const std::uint8_t* image, std::uint32_t length,
                    ProgramWatcher& watcher);
