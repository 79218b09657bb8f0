#include "platform/windows/fixed_pitch_font.h"

#include <cstring>

namespace win32 {
namespace {

// Installed with every Western Windows the tool runs on; the font mapper
// picks another fixed-pitch face where it is missing.
constexpr char kStandInFace[] = "Courier New";
// The report area (232 dialog units) in cells of 4, and its longest line.
constexpr int kReportCells = 58;
constexpr int kLongestReportLine = 57;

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
  // Same height, weight and quality, so the lines keep their spacing in the
  // dialog's layout; the face, pitch and width change.
  // Narrow enough for the report's longest lines (57 characters,
  // "USB20 F/W Revision" with its OEM and CEM codes) to fit its area of 58
  // cells of 4 dialog units beside the scroll bar and the sunken edge, where
  // the face's own, wider characters break them.
  RECT cell = {0, 0, 4, 8};
  MapDialogRect(dialog, &cell);
  font.lfWidth =
      (kReportCells * cell.right - GetSystemMetrics(SM_CXVSCROLL) - 2 * GetSystemMetrics(SM_CXEDGE)) /
      kLongestReportLine;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  std::memcpy(font.lfFaceName, kStandInFace, sizeof kStandInFace);
  return CreateFontIndirectA(&font);
}

}  // namespace win32
