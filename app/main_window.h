// The main dialog as the rest of the system reaches it: the owner of the
// dialog's own message boxes and the place the log and the report are shown.
#pragma once

#include "platform/dialog.h"

// The large text area that shows the ActivityLog and the device report.
inline constexpr int kLogControl = 1021;
// The device name line above it.
inline constexpr int kDeviceNameControl = 1024;

// The application's main window, or nullptr before it exists.
inline ui::CDialog* MainWindow() {
  return ui::AfxGetMainWnd();
}
