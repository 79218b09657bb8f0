#include "platform/windows/fixed_pitch_font.h"

#include <cstring>

namespace win32 {
namespace {

// Installed with every Western Windows the tool runs on; the font mapper
// picks another fixed-pitch face where it is missing.
constexpr char kStandInFace[] = "Courier New";

bool IsFixedPitch(HWND window, HFONT font) {
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  // The bit's name says the opposite of its meaning: set, the pitch varies.
  return (metrics.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0;
}

}  // namespace

HFONT FixedPitchStandIn(HWND dialog) {
  auto dialogFont = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
  LOGFONTA font{};
  if (dialogFont == nullptr || GetObjectA(dialogFont, sizeof font, &font) != sizeof font) return nullptr;
  if (IsFixedPitch(dialog, dialogFont)) return nullptr;
  // Same height, weight and quality; only the face and pitch change, so the
  // lines keep their spacing in the dialog's layout.
  font.lfWidth = 0;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  std::memcpy(font.lfFaceName, kStandInFace, sizeof kStandInFace);
  return CreateFontIndirectA(&font);
}

}  // namespace win32
