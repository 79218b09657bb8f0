// updater.exe: the tool on the real Windows kernel services and dialogs.
#include <string>

#include "app/templates.h"
#include "app/updater_app.h"
#include "platform/windows/app_name.h"
#include "platform/windows/dialog_win32.h"
#include "platform/windows/kernel_win32.h"

// After our own headers: windows.h defines names that they declare as macros.
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string appName = win32::AppNameFromModulePath(path);
  // Never destroyed: windows that static destructors take down at exit still
  // reach their backend.
  auto* kernel = new win32::Win32Kernel;
  auto* backend = new win32::Win32Backend(instance, IDR_MAINFRAME);
  platform::InstallKernel(kernel);
  ui::InstallBackend(backend);
  return RunUpdaterApp(appName.c_str());
}
