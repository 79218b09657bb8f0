// A dialog template as the Windows dialog manager reads it from memory: the
// bytes that DialogBoxIndirectParamA and CreateDialogIndirectParamA take, made
// from our own template data. Free of Windows headers, so the layout is
// checked byte for byte on any host.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/dialog_template.h"

namespace win32 {

// Window, dialog and control styles, with their documented Windows values.
inline constexpr std::uint32_t kWsPopup = 0x80000000u;
inline constexpr std::uint32_t kWsChild = 0x40000000u;
inline constexpr std::uint32_t kWsVisible = 0x10000000u;
inline constexpr std::uint32_t kWsCaption = 0x00C00000u;
inline constexpr std::uint32_t kWsBorder = 0x00800000u;
inline constexpr std::uint32_t kWsVScroll = 0x00200000u;
inline constexpr std::uint32_t kWsSysMenu = 0x00080000u;
inline constexpr std::uint32_t kWsTabStop = 0x00010000u;
inline constexpr std::uint32_t kWsExAppWindow = 0x00040000u;
inline constexpr std::uint32_t kDsSetFont = 0x0040u;
inline constexpr std::uint32_t kDsModalFrame = 0x0080u;
inline constexpr std::uint32_t kDs3dLook = 0x0004u;
inline constexpr std::uint32_t kDsCenter = 0x0800u;
inline constexpr std::uint32_t kBsPushButton = 0x0000u;
inline constexpr std::uint32_t kBsCheckBox = 0x0002u;
inline constexpr std::uint32_t kBsGroupBox = 0x0007u;
inline constexpr std::uint32_t kSsCenter = 0x0001u;
inline constexpr std::uint32_t kSsRight = 0x0002u;
inline constexpr std::uint32_t kSsNoPrefix = 0x0080u;
inline constexpr std::uint32_t kSsSunken = 0x1000u;
inline constexpr std::uint32_t kEsCenter = 0x0001u;
inline constexpr std::uint32_t kEsRight = 0x0002u;
inline constexpr std::uint32_t kEsAutoHScroll = 0x0080u;
inline constexpr std::uint32_t kEsReadOnly = 0x0800u;
inline constexpr std::uint32_t kCbsDropDownList = 0x0003u;
inline constexpr std::uint32_t kCbsDisableNoScroll = 0x0800u;

// The predefined control classes by atom, and the common-controls progress bar by name.
inline constexpr std::uint16_t kButtonAtom = 0x0080;
inline constexpr std::uint16_t kEditAtom = 0x0081;
inline constexpr std::uint16_t kStaticAtom = 0x0082;
inline constexpr std::uint16_t kComboBoxAtom = 0x0085;
inline constexpr std::string_view kProgressClass = "msctls_progress32";

// The window style and extended style a dialog or control gets.
struct Styles {
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
};
Styles DialogStyles(const ui::DialogTemplate& dialog);
Styles ControlStyles(const ui::ControlTemplate& control);

// The in-memory template: header, font, then one item per control in tab
// order. Texts are widened byte for byte; the backend sets every text again
// through the ANSI calls once the window exists, so only the ASCII font name
// depends on it. The vector's storage is suitably aligned for the dialog
// manager (DWORD alignment of the items is relative to its start).
std::vector<std::uint8_t> BuildDialogResource(const ui::DialogTemplate& dialog);

}  // namespace win32
