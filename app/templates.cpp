#include "app/templates.h"

namespace {

using ui::ControlKind;
using ui::IDC_STATIC;

ui::DialogTemplate MakeMainDialog() {
  ui::DialogTemplate t;
  t.id = IDD_UPDATER_DIALOG;
  // UPDATER_CAPTION_VERSION is VERSION's first two numbers, through the
  // build: the caption names the release, the version resource the build.
  t.caption = "[ Tavrel ] USB Device upgrade F/W  AP  Version " UPDATER_CAPTION_VERSION;
  t.font = "MS Gothic";
  t.pointSize = 10;
  t.width = 309;
  t.height = 255;
  t.style = ui::kCaption | ui::kSysMenu | ui::kModalFrame | ui::kAppWindow;
  // In tab order. The hidden controls are inert: nothing reads or writes them.
  constexpr auto combo = ui::kSorted | ui::kVScroll | ui::kDisableNoScroll | ui::kTabStop;
  t.controls = {
      {8, ControlKind::PushButton, "Close", {255, 235, 47, 13}, ui::kTabStop},
      {IDC_STATIC, ControlKind::StaticText, "PassWD Exist:", {151, 233, 53, 8}, ui::kHidden},
      {1003, ControlKind::EditBox, "", {163, 233, 43, 12}, ui::kHidden | ui::kReadOnly | ui::kCentre},
      {IDC_STATIC, ControlKind::StaticText, "Device Lock :", {161, 236, 54, 8}, ui::kHidden},
      {1024,
       ControlKind::EditBox,
       "",
       {61, 22, 144, 12},
       ui::kReadOnly | ui::kAutoHScroll | ui::kBorder | ui::kFixedPitch},
      // The report area: its columns need a fixed pitch, and a long report
      // (several readers, or the log above it) must stay readable to its end.
      {1021,
       ControlKind::StaticText,
       "",
       {7, 48, 232, 171},
       ui::kBorder | ui::kSunken | ui::kFixedPitch | ui::kScrollWhenLong},
      {1023, ControlKind::StaticText, "Device Name :", {7, 23, 53, 8}, 0},
      {1005, ControlKind::EditBox, "", {181, 233, 43, 12}, ui::kHidden | ui::kReadOnly | ui::kCentre},
      {3, ControlKind::PushButton, "WIN9xISP", {245, 85, 47, 13}, ui::kTabStop},
      {1027, ControlKind::ComboBox, "", {223, 22, 79, 30}, combo},
      {1028, ControlKind::StaticText, "Driver Select", {222, 6, 80, 15}, ui::kCentre | ui::kSunken},
      {1035, ControlKind::CheckBox, "SelfDriverSel", {218, 36, 62, 12}, ui::kTabStop},
      {1031, ControlKind::CheckBox, "ISP_Ena", {246, 58, 44, 14}, ui::kTabStop},
      {1033, ControlKind::CheckBox, "Test_Ena", {248, 101, 44, 12}, ui::kHidden},
      {1034, ControlKind::CheckBox, "Slot 1", {248, 112, 44, 11}, ui::kHidden},
      {1036, ControlKind::CheckBox, "Slot 2", {248, 121, 44, 11}, ui::kHidden},
      {1038, ControlKind::CheckBox, "Slot 3", {248, 131, 44, 10}, ui::kHidden},
      {6, ControlKind::PushButton, "TESTCard", {255, 189, 47, 13}, ui::kHidden},
      {4, ControlKind::PushButton, "WIN9xVER", {245, 166, 47, 15}, ui::kTabStop},
      {5, ControlKind::PushButton, "GetInfo", {13, 233, 49, 14}, ui::kTabStop},
      {1007, ControlKind::PushButton, "FDISK", {255, 211, 47, 12}, ui::kHidden},
      {1029, ControlKind::StaticText, "Device Sel  :", {7, 6, 54, 13}, 0},
      {1030, ControlKind::ComboBox, "", {61, 6, 45, 30}, combo},
      {IDC_STATIC, ControlKind::GroupBox, "Manufacture", {243, 48, 59, 136}, 0},
      {1008, ControlKind::PushButton, "F/W Version", {171, 233, 50, 14}, ui::kHidden},
      {1010, ControlKind::PushButton, "UserISPInfo", {79, 233, 49, 15}, ui::kTabStop},
      {IDC_STATIC, ControlKind::GroupBox, "Static", {7, 223, 232, 27}, 0},
      {1032, ControlKind::CheckBox, "ISP_MS F/W", {246, 69, 56, 14}, ui::kTabStop},
      {1039, ControlKind::CheckBox, "Slot 4", {248, 140, 44, 11}, ui::kHidden},
      {1040, ControlKind::CheckBox, "Slot 5", {248, 150, 44, 11}, ui::kHidden},
  };
  return t;
}

ui::DialogTemplate MakeStatusDialog() {
  ui::DialogTemplate t;
  t.id = IDD_STATUS_DIALOG;
  t.caption = "PROCESS STATUS DIALOG";
  t.font = "BatangChe";
  t.pointSize = 10;
  t.width = 255;
  t.height = 148;
  // A pop-up with caption and modal frame, no system menu, hidden when made.
  t.style = ui::kCaption | ui::kModalFrame;
  // SetText and the progress bar rely on these three numbers, which app/status_dlg.cpp repeats.
  // The label ends at 7 + 92 = 99, five units before the bar at 104, and both end at 140, below
  // the text area, which ends at 121.
  t.controls = {
      {1014, ControlKind::StaticText, "Static", {7, 131, 92, 9}, ui::kRight},
      // A bordered placeholder: its rectangle places the live progress bar.
      {1015, ControlKind::ProgressBar, "Progress1", {104, 129, 132, 11}, ui::kBorder},
      {1019, ControlKind::StaticText, "TEXT", {7, 7, 241, 114}, ui::kSunken},
  };
  return t;
}

// The list of a gang press: a row per reader, the press's count below. In
// the main dialog's font, with the fixed pitch its report keeps, so that
// the rows' columns line up.
ui::DialogTemplate MakeGangDialog() {
  ui::DialogTemplate t;
  t.id = IDD_GANG_DIALOG;
  t.caption = "GANG PRESS";
  t.font = "MS Gothic";
  t.pointSize = 10;
  t.width = 255;
  t.height = 142;
  t.style = ui::kCaption | ui::kModalFrame;
  for (int row = 0; row < 10; ++row) {
    t.controls.push_back(
        {1101 + row, ControlKind::StaticText, "", {7, 7 + 11 * row, 241, 9}, ui::kFixedPitch});
  }
  t.controls.push_back({1120, ControlKind::StaticText, "", {7, 124, 241, 9}, ui::kSunken | ui::kFixedPitch});
  return t;
}

}  // namespace

const ui::DialogTemplate& GangDialogTemplate() {
  static const ui::DialogTemplate t = MakeGangDialog();
  return t;
}

// The function-local static is built at the first call and lives until the process ends, so the
// returned reference stays valid for every dialog made from it.
const ui::DialogTemplate& MainDialogTemplate() {
  static const ui::DialogTemplate t = MakeMainDialog();
  return t;
}

// Each StartStatusDlg makes a new dialog, but all of them read this one template.
const ui::DialogTemplate& StatusDialogTemplate() {
  static const ui::DialogTemplate t = MakeStatusDialog();
  return t;
}
