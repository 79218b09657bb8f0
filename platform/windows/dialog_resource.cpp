#include "platform/windows/dialog_resource.h"

#include "platform/bytes.h"

namespace win32 {
namespace {

// Dialog header, at offset 0:
//   0  4  style            window and DS_ styles
//   4  4  extended style
//   8  2  item count
//  10  2  x, 12 2 y, 14 2 width, 16 2 height (dialog units)
//  18     menu (0: none), class (0: the dialog class), caption (UTF-16, NUL),
//         point size (2 bytes) and face name (UTF-16, NUL) because of DS_SETFONT
constexpr std::size_t kHeaderSize = 18;
// Each item, starting on a 4-byte boundary:
//   0  4  style
//   4  4  extended style
//   8  2  x, 10 2 y, 12 2 width, 14 2 height (dialog units)
//  16  2  id
//  18     class (0xFFFF then atom, or a UTF-16 name), text (UTF-16, NUL),
//         creation data size (2 bytes, 0)
constexpr std::size_t kItemSize = 18;
constexpr std::uint16_t kOrdinalFlag = 0xFFFF;
static_assert(kHeaderSize == 4 + 4 + 2 + 4 * 2);
static_assert(kItemSize == 4 + 4 + 4 * 2 + 2);

void PutWord(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.resize(out.size() + 2);
  bytes::PutLe16(out.data() + out.size() - 2, value);
}

void PutText(std::vector<std::uint8_t>& out, std::string_view text) {
  for (char ch : text) PutWord(out, static_cast<unsigned char>(ch));
  PutWord(out, 0);
}

void AlignToDword(std::vector<std::uint8_t>& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

std::uint16_t Unit(int value) {
  return static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
}

void PutFixedPart(std::vector<std::uint8_t>& out, std::size_t at, const Styles& styles, const ui::Rect& rect,
                  std::size_t rectAt) {
  bytes::PutLe32(out.data() + at, styles.style);
  bytes::PutLe32(out.data() + at + 4, styles.exStyle);
  bytes::PutLe16(out.data() + rectAt, Unit(rect.x));
  bytes::PutLe16(out.data() + rectAt + 2, Unit(rect.y));
  bytes::PutLe16(out.data() + rectAt + 4, Unit(rect.width));
  bytes::PutLe16(out.data() + rectAt + 6, Unit(rect.height));
}

void PutClass(std::vector<std::uint8_t>& out, ui::ControlKind kind) {
  std::uint16_t atom = 0;
  switch (kind) {
    case ui::ControlKind::PushButton:
    case ui::ControlKind::CheckBox:
    case ui::ControlKind::GroupBox:
      atom = kButtonAtom;
      break;
    case ui::ControlKind::StaticText:
      atom = kStaticAtom;
      break;
    case ui::ControlKind::EditBox:
      atom = kEditAtom;
      break;
    case ui::ControlKind::ComboBox:
      atom = kComboBoxAtom;
      break;
    case ui::ControlKind::ProgressBar:
      PutText(out, kProgressClass);
      return;
  }
  PutWord(out, kOrdinalFlag);
  PutWord(out, atom);
}

bool Has(std::uint32_t style, ui::Style flag) {
  return (style & flag) != 0;
}

}  // namespace

Styles DialogStyles(const ui::DialogTemplate& dialog) {
  // Always a pop-up with its font; the 3-D look is the one the tool switches
  // on, and centring stands in for the class library placing a dialog that
  // its template does not place.
  Styles s;
  s.style = kWsPopup | kDsSetFont | kDs3dLook | kDsCenter;
  if (Has(dialog.style, ui::kCaption)) s.style |= kWsCaption;
  if (Has(dialog.style, ui::kSysMenu)) s.style |= kWsSysMenu;
  if (Has(dialog.style, ui::kModalFrame)) s.style |= kDsModalFrame;
  if (Has(dialog.style, ui::kVisible)) s.style |= kWsVisible;
  if (Has(dialog.style, ui::kAppWindow)) s.exStyle |= kWsExAppWindow;
  return s;
}

Styles ControlStyles(const ui::ControlTemplate& control) {
  Styles s;
  s.style = kWsChild;
  if (!Has(control.style, ui::kHidden)) s.style |= kWsVisible;
  if (Has(control.style, ui::kTabStop)) s.style |= kWsTabStop;
  if (Has(control.style, ui::kBorder)) s.style |= kWsBorder;
  switch (control.kind) {
    case ui::ControlKind::PushButton:
      s.style |= kBsPushButton;
      break;
    case ui::ControlKind::CheckBox:
      // Not an auto check box: the library flips the state on a click and
      // the backend shows it, so the window never flips on its own.
      s.style |= kBsCheckBox;
      break;
    case ui::ControlKind::GroupBox:
      s.style |= kBsGroupBox;
      break;
    case ui::ControlKind::StaticText:
      // The texts shown are data (logs, reports): an "&" in them is a character.
      s.style |= kSsNoPrefix;
      if (Has(control.style, ui::kCentre)) s.style |= kSsCenter;
      if (Has(control.style, ui::kRight)) s.style |= kSsRight;
      if (Has(control.style, ui::kSunken)) s.style |= kSsSunken;
      break;
    case ui::ControlKind::EditBox:
      if (Has(control.style, ui::kCentre)) s.style |= kEsCenter;
      if (Has(control.style, ui::kRight)) s.style |= kEsRight;
      if (Has(control.style, ui::kAutoHScroll)) s.style |= kEsAutoHScroll;
      if (Has(control.style, ui::kReadOnly)) s.style |= kEsReadOnly;
      break;
    case ui::ControlKind::ComboBox:
      // No CBS_SORT: the library sorts the rows and the backend adds them in
      // its order, so a row's index is the same on both sides.
      s.style |= kCbsDropDownList;
      if (Has(control.style, ui::kVScroll)) s.style |= kWsVScroll;
      if (Has(control.style, ui::kDisableNoScroll)) s.style |= kCbsDisableNoScroll;
      break;
    case ui::ControlKind::ProgressBar:
      break;
  }
  return s;
}

std::vector<std::uint8_t> BuildDialogResource(const ui::DialogTemplate& dialog) {
  std::vector<std::uint8_t> out(kHeaderSize, 0);
  ui::Rect frame{0, 0, dialog.width, dialog.height};
  PutFixedPart(out, 0, DialogStyles(dialog), frame, 10);
  bytes::PutLe16(out.data() + 8, static_cast<std::uint16_t>(dialog.controls.size()));
  PutWord(out, 0);  // no menu
  PutWord(out, 0);  // the dialog class
  PutText(out, dialog.caption);
  PutWord(out, static_cast<std::uint16_t>(dialog.pointSize));
  PutText(out, dialog.font);
  for (const ui::ControlTemplate& control : dialog.controls) {
    AlignToDword(out);
    std::size_t at = out.size();
    out.resize(at + kItemSize, 0);
    PutFixedPart(out, at, ControlStyles(control), control.rect, at + 8);
    bytes::PutLe16(out.data() + at + 16, static_cast<std::uint16_t>(control.id));
    PutClass(out, control.kind);
    PutText(out, control.text);
    PutWord(out, 0);  // no creation data
  }
  return out;
}

}  // namespace win32
