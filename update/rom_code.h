// The ROM code file: the firmware image that the next update sends.
#pragma once

#include <string>

#include "platform/kernel.h"
#include "production/step_result.h"

// Reads UpdateConfig.RomCodeFile (1 to 65536 bytes) into FirmwareImage and
// sets its length. The buffer beyond the image is cleared, so nothing of an
// earlier, longer image follows it. On failure the result holds the box
// text and, for a read that returns no data, a different log text.
StepResult LoadRomCode();

// Reads a whole image file of at most limit bytes into FirmwareImage, with
// the texts of LoadRomCode. On success the file stays open in *opened when
// that is given (the Memory Stick flow closes it after its transfers);
// otherwise, and on every failure, it is closed.
StepResult LoadImageFile(const std::string& fileName, long limit, platform::HANDLE* opened);
