// The ROM code file: the firmware image that the next update sends.
#pragma once

#include "update/step_result.h"

// Reads UpdateConfig.RomCodeFile (1 to 65536 bytes) into FirmwareImage and
// sets its length. The buffer beyond the image is cleared, so nothing of an
// earlier, longer image follows it. On failure the result holds the box
// text and, for a read that returns no data, a different log text.
StepResult LoadRomCode();
