// updater.exe: the tool on the real Windows kernel services and dialogs.
// `updater.exe /trace FILE` records the session's kernel calls to FILE,
// unless FILE is one of the files the tool keeps or reads.
#include <cstdint>
#include <string>

#include "app/gang_dlg.h"
#include "app/process_state.h"
#include "app/templates.h"
#include "app/updater_app.h"
#include "platform/recording_kernel.h"
#include "platform/trace_option.h"
#include "platform/windows/app_name.h"
#include "platform/windows/box_text.h"
#include "platform/windows/dialog_win32.h"
#include "platform/windows/file_sink.h"
#include "platform/windows/kernel_win32.h"
#include "production/serial_pool.h"
#include "production/tool_files.h"
#include "update/gang_board.h"

// After our own headers: windows.h defines names that they declare as macros.
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string appName = win32::AppNameFromModulePath(path);
  // Never destroyed: windows that static destructors take down at exit still
  // reach their backend.
  auto* kernel = new win32::Win32Kernel;
  auto* backend = new win32::Win32Backend(instance, IDR_MAINFRAME);
  platform::KernelServices* installed = kernel;
  // A recording that cannot be written leaves the session as it would be
  // without the option; the engineer is told first, so that nobody waits
  // for a file that is not being made.
  std::string traceFile;
  if (platform::TraceOption(commandLine != nullptr ? commandLine : "", traceFile)) {
    // Compared with the tool's files before it is emptied: a recording over
    // the record or the counter would destroy it.
    platform::InstallKernel(kernel);
    LoadToolFileNames();
    std::string toolFile;
    const OutputCheck check = CheckOutputFile(traceFile, toolFile);
    ResetProcessState();
    if (check == OutputCheck::kToolFile) {
      const std::string text = "The recording [" + traceFile + "] would overwrite [" + toolFile +
                               "]: this session is not recorded.";
      MessageBoxA(nullptr, win32::PathsKeptWhole(text).c_str(), appName.c_str(), MB_OK | MB_ICONEXCLAMATION);
    } else {
      // A link to nothing would become a file the tool makes later.
      auto* trace = check == OutputCheck::kNoTarget ? nullptr : new win32::FileSink(traceFile.c_str());
      if (trace != nullptr && trace->Opened()) {
        installed = new platform::RecordingKernel(*kernel, *trace);
      } else {
        const std::string text =
            "Cannot write the recording [" + traceFile + "]: this session is not recorded.";
        MessageBoxA(nullptr, win32::PathsKeptWhole(text).c_str(), appName.c_str(),
                    MB_OK | MB_ICONEXCLAMATION);
      }
    }
  }
  platform::InstallKernel(installed);
  ui::InstallBackend(backend);
  // A lease that waits for another station (up to ten seconds) keeps the
  // window painted and says so in its caption, as the terminal's status bar
  // does; the system's wait itself is unchanged.
  SetSerialPoolWaitListener([backend](std::uint32_t waitedMs, const std::string& holder, bool over) {
    backend->ShowWaiting(over ? std::string() : PoolWaitText(static_cast<int>(waitedMs / 1000) + 1, holder));
  });
  // A gang press shows as a list, one row per reader.
  SetGangBoardListener(ShowGangList);
  return RunUpdaterApp(appName.c_str());
}
