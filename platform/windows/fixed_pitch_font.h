// The font for reports whose columns must line up. The dialogs ask for "MS
// Gothic", which has a fixed pitch; a Western Windows without East Asian
// fonts has no such font and the font mapper stands in a proportional one,
// so the columns of the device report would drift apart.
#pragma once

// windows.h is the caller's: this header only names its types.
#include <windows.h>

namespace win32 {

// A fixed-pitch font of the same height as the dialog's font, when the font
// the dialog got is proportional; nullptr when it has a fixed pitch already
// (the dialog's own font is then the right one). The caller deletes it.
HFONT FixedPitchStandIn(HWND dialog);

}  // namespace win32
