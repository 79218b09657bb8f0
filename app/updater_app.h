// The application object: runs the main dialog modally and ends the process
// when it closes.
#pragma once

#include "platform/dialog.h"

class CUpdaterApp : public ui::CWinApp {
 public:
  bool InitInstance() override;
};

// Runs the tool with the installed kernel services and dialog backend; the
// application name is the executable's file name without its extension.
int RunUpdaterApp(const char* appName);
