// Dialog templates as data: what the resource compiler would hold for a
// dialog, so every backend builds the same window from the same numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

enum class ControlKind {
  PushButton,
  CheckBox,  // an auto check box: a click flips it, then notifies
  StaticText,
  EditBox,
  ComboBox,  // drop-down list
  GroupBox,
  ProgressBar,
};

// Style flags of a control or a dialog, as the template carries them.
enum Style : std::uint32_t {
  kHidden = 1u << 0,
  kTabStop = 1u << 1,
  kBorder = 1u << 2,
  kSunken = 1u << 3,
  kReadOnly = 1u << 4,
  kAutoHScroll = 1u << 5,
  kCentre = 1u << 6,
  kRight = 1u << 7,
  kSorted = 1u << 8,
  kVScroll = 1u << 9,
  kDisableNoScroll = 1u << 10,
  // Reports whose columns line up only in a fixed-pitch font: where the
  // dialog's font is missing and its stand-in is proportional, a backend
  // shows them in a fixed-pitch font of the same size.
  kFixedPitch = 1u << 11,
  // A static text that gets a vertical scroll bar while its text does not
  // fit, instead of cutting the rest off.
  kScrollWhenLong = 1u << 12,
  // Dialog styles.
  kCaption = 1u << 16,
  kSysMenu = 1u << 17,
  kModalFrame = 1u << 18,
  kAppWindow = 1u << 19,
  kVisible = 1u << 20,
};

// A control with no id of its own (labels, group boxes) carries IDC_STATIC.
inline constexpr int IDC_STATIC = -1;

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct ControlTemplate {
  int id = IDC_STATIC;
  ControlKind kind = ControlKind::StaticText;
  std::string text;
  Rect rect;  // dialog units
  std::uint32_t style = 0;
};

struct DialogTemplate {
  int id = 0;
  std::string caption;
  std::string font;
  int pointSize = 0;
  int width = 0;  // dialog units
  int height = 0;
  std::uint32_t style = 0;
  std::vector<ControlTemplate> controls;  // in tab order
};

}  // namespace ui
