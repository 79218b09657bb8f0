// A static text control that gets a vertical scroll bar while its text does
// not fit. A plain static control cuts off what does not fit; this one keeps
// the static's class, text, border and painting while the text fits, and
// past that paints the same lines itself from the scroll position, one text
// line per scroll step. The scroll bar comes and goes with each new text or
// font, and a new text is shown from its top.
#pragma once

// windows.h is the caller's: this header only names its types.
#include <windows.h>

namespace win32 {

// Subclasses the static text control; call once, after it is made.
void MakeScrollingText(HWND control);

}  // namespace win32
