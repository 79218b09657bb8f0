// dialog-check.exe: the Win32 backend and kernel services on their own, for
// the UI-automation scenarios. It runs the tool's main dialog template and
// its real status dialog with handlers that show every kind of message box,
// and reports what the kernel services answer, so a scenario can see each
// path through the backend without the rest of the system.
//
// Start-up mirrors the tool's: on anything but Windows XP a refusal box is
// the only window and the program ends; on XP a report box owned by the
// dialog comes first, then the dialog. When the dialog has ended, a last box
// says how ("closed with OK" or "closed with Cancel"). With "/wait",
// GetInfo waits as a lease of the serial pool does.
#include <cstdio>
#include <string>

#include "app/gang_dlg.h"
#include "app/status_dlg.h"
#include "app/templates.h"
#include "platform/dialog.h"
#include "platform/kernel.h"
#include "platform/windows/app_name.h"
#include "platform/windows/dialog_win32.h"
#include "platform/windows/kernel_win32.h"

namespace {

constexpr int kClose = 8;
constexpr int kIsp = 3;
constexpr int kVerify = 4;
constexpr int kGetInfo = 5;
constexpr int kUserIspInfo = 1010;
constexpr int kDriverSelect = 1027;
constexpr int kDriverLabel = 1028;
constexpr int kSelfDriver = 1035;
constexpr int kIspEnable = 1031;
constexpr int kMsMode = 1032;
constexpr int kLog = 1021;
constexpr int kDeviceName = 1024;

// A click on the control queued while its command still runs, as an
// operator's second press during a long update arrives (after windows.h).
void QueueClick(int control);

// "/wait" on the command line: GetInfo waits as a lease waits for the serial
// pool, through the backend's ShowWaiting, instead of showing its box.
bool waitMode = false;
win32::Win32Backend* theBackend = nullptr;

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// Major.minor from GetVersion's low word.
std::string VersionOf(platform::DWORD version) {
  return std::to_string(version & 0xFF) + "." + std::to_string((version >> 8) & 0xFF);
}

bool IsWindowsXp() {
  return (platform::Kernel().GetVersion() & 0xFFFF) == 0x0105;
}

// One line per kernel service, each from the real call.
std::string KernelReport() {
  platform::KernelServices& k = platform::Kernel();
  std::string report = "Windows " + VersionOf(k.GetVersion());

  platform::HKEY key = 0;
  std::string registry = "none";
  if (k.RegOpenKeyExA(platform::HKEY_LOCAL_MACHINE,
                      "System\\CurrentControlSet\\Control\\Session Manager\\Environment", 0,
                      platform::KEY_READ, &key) == platform::ERROR_SUCCESS) {
    char value[32] = {};
    platform::DWORD size = sizeof value - 1;
    platform::DWORD type = 0;
    if (k.RegQueryValueExA(key, "OS", nullptr, &type, reinterpret_cast<std::uint8_t*>(value), &size) ==
            platform::ERROR_SUCCESS &&
        type == platform::REG_SZ)
      registry = value + std::string(" ") + std::to_string(size);
    // Too small a buffer: the call says so and gives the size it needs.
    char small[4] = {};
    platform::DWORD smallSize = sizeof small;
    platform::LONG status =
        k.RegQueryValueExA(key, "OS", nullptr, nullptr, reinterpret_cast<std::uint8_t*>(small), &smallSize);
    registry += ", short buffer " + std::to_string(status) + " " + std::to_string(smallSize);
    k.RegCloseKey(key);
  }
  report += "\nregistry " + registry;

  std::string library = "missing";
  platform::HMODULE kernel32 = k.LoadLibraryA("kernel32.dll");
  if (kernel32 != 0) {
    using GetVersionFn = platform::DWORD(__stdcall*)();
    auto routine = reinterpret_cast<GetVersionFn>(k.GetProcAddress(kernel32, "GetVersion"));
    if (routine != nullptr) library = VersionOf(routine());
    if (k.GetProcAddress(kernel32, "NoSuchRoutine") != nullptr) library += " and a routine that is not there";
    k.FreeLibrary(kernel32);
  }
  report += "\nlibrary " + library;

  platform::HANDLE device =
      k.CreateFileA("\\\\.\\NOSUCHDEV", platform::GENERIC_READ | platform::GENERIC_WRITE, 0, nullptr,
                    platform::OPEN_EXISTING, 0, 0);
  if (device == platform::INVALID_HANDLE_VALUE) {
    report += "\ndevice refused";
  } else {
    report += "\ndevice opened";
    k.CloseHandle(device);
  }
  platform::DWORD returned = 7;
  platform::BOOL sent = k.DeviceIoControl(platform::INVALID_HANDLE_VALUE, platform::IOCTL_SCSI_PASS_THROUGH,
                                          nullptr, 0, nullptr, 0, &returned, nullptr);
  report += std::string("\ncontrol ") + (sent != 0 ? "sent" : "refused") + " " + Hex(returned);

  std::string drives;
  platform::DWORD mask = k.GetLogicalDrives();
  for (int letter = 0; letter < 26; ++letter)
    if ((mask & (1u << letter)) != 0) drives += static_cast<char>('A' + letter);
  report += "\ndrives " + drives;

  k.Sleep(10);
  platform::LocalDate today = k.GetLocalDate();
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", today.year, today.month, today.day);
  report += std::string("\ndate ") + date;
  return report;
}

GangBoard TwoReaders() {
  GangBoard board;
  board.press = 1;
  board.tiles.resize(2);
  board.tiles[0] = {1, "E: F:", TileState::kPass, kGangProgressHigh, "018B37020010", ""};
  board.tiles[1] = {2, "G:",           TileState::kFail,
                    6, "018B37020011", "Error!!! ISP Data Verify Error, Program Fail!!!"};
  board.pass = 1;
  board.fail = 1;
  board.day = "2024-11-23";
  return board;
}

class CheckDialog : public ui::CDialog {
 public:
  CheckDialog() : CDialog(MainDialogTemplate()) {
    OnNotify(kClose, ui::Notify::Clicked, [this] { EndDialog(ui::IDOK); });
    // The list of a gang press of two readers stands while the box is up.
    OnNotify(kGetInfo, ui::Notify::Clicked, [this] {
      if (waitMode) return WaitLikeALease();
      ShowGangList(TwoReaders());
      ui::AfxMessageBox("GetInfo & refusal", ui::MB_OK);
      EndGangList();
    });
    OnNotify(kVerify, ui::Notify::Clicked,
             [] { ui::AfxMessageBox("Verify notice", ui::MB_OK | ui::MB_ICONINFORMATION); });
    OnNotify(kUserIspInfo, ui::Notify::Clicked,
             [this] { MessageBox("Dialog error", "Message Dialog", ui::MB_OK | ui::MB_ICONSTOP); });
    OnNotify(kIsp, ui::Notify::Clicked, [this] { RunStatus(); });
    OnNotify(kIspEnable, ui::Notify::Clicked, [this] {
      SetDlgItemText(kLog, std::string("\nISP_Ena ") + (IsDlgButtonChecked(kIspEnable) ? "1" : "0"));
    });
    // A command during which the operator clicks the same control again:
    // the backend drops that click when the command returns.
    OnNotify(kMsMode, ui::Notify::Clicked, [this] {
      ++msClicks_;
      QueueClick(kMsMode);
      SetDlgItemText(kLog, "\nISP_MS clicks " + std::to_string(msClicks_));
    });
    OnNotify(kSelfDriver, ui::Notify::Clicked, [this] {
      ui::WriteStandardOutput(std::string("SelfDriverSel ") + (IsDlgButtonChecked(kSelfDriver) ? "1" : "0") +
                              "\n");
    });
    OnNotify(kDriverSelect, ui::Notify::SelectionChanged, [this] {
      SetDlgItemText(kLog, "\ndriver " + ComboGetLBText(kDriverSelect, ComboGetCurSel(kDriverSelect)));
    });
  }

  bool OnInitDialog() override {
    if (!IsWindowsXp()) {
      ui::AfxMessageBox("This check must run under WinXP", ui::MB_OK);
      EndDialog(ui::IDCANCEL);
      return true;
    }
    MessageBox(KernelReport(), "User ISP Update Data Dialog", ui::MB_OK);
    SetDlgItemText(kDeviceName, "dialog check");
    SetDlgItemText(kDriverLabel, "Driver Select");
    for (const char* name : {"QNDKPDRV.PDR", "KB_MRDR.PDR", "QN20DISK.PDR"})
      ComboAddString(kDriverSelect, name);
    ComboSelectString(kDriverSelect, "QNDKPDRV.PDR");
    SetDlgItemText(kLog, "\nDevice Not Ready & waiting\n  second line");
    return true;
  }

 private:
  int msClicks_ = 0;
  int getInfoClicks_ = 0;

  // Eight seconds counted in the caption while the window repaints and
  // answers; a click given meanwhile is dropped, so the command ran once.
  void WaitLikeALease() {
    ++getInfoClicks_;
    for (int waited = 0; waited < 8000; waited += 200) {
      if (waited == 1000) QueueClick(kGetInfo);
      theBackend->ShowWaiting("waiting " + std::to_string(waited / 1000 + 1) + " s");
      platform::Kernel().Sleep(200);
    }
    theBackend->ShowWaiting("");
    SetDlgItemText(kLog, "\nwaited, GetInfo clicks " + std::to_string(getInfoClicks_));
  }

  // The status dialog as a sequence drives it: the bar passes its upper end
  // and starts again; a failure box comes up while the window is still shown
  // so that a scenario can read it, then the window is hidden.
  void RunStatus() {
    CStatusDlg& status = StartStatusDlg();
    status.SetRange(0, 15);
    status.Show();
    status.SetText("    ISP status : ", 1);
    status.SetText("\nstage one", 0);
    status.SetStep(10);
    status.StepIt();
    status.StepIt();
    ui::AfxMessageBox("Status failure", ui::MB_OK | ui::MB_ICONSTOP);
    HideStatusDlg();
    SetDlgItemText(kLog, "\nstatus position " + std::to_string(status.Position()));
  }
};

class CheckApp : public ui::CWinApp {
 public:
  bool InitInstance() override {
    CheckDialog dialog;
    m_pMainWnd = &dialog;
    int result = dialog.DoModal();
    dialog.DestroyWindow();
    m_pMainWnd = nullptr;
    EndStatusDlg();
    if (IsWindowsXp())
      ui::AfxMessageBox(result == ui::IDOK ? "closed with OK" : "closed with Cancel",
                        ui::MB_OK | ui::MB_ICONINFORMATION);
    return false;
  }
};

}  // namespace

// After our own code: windows.h defines names that the platform layer
// declares as macros.
#include <windows.h>

namespace {

void QueueClick(int control) {
  HWND button = GetDlgItem(GetActiveWindow(), control);
  PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  PostMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  win32::Win32Kernel kernel;
  win32::Win32Backend backend(instance, IDR_MAINFRAME);
  theBackend = &backend;
  waitMode = commandLine != nullptr && std::string(commandLine).find("/wait") != std::string::npos;
  platform::InstallKernel(&kernel);
  ui::InstallBackend(&backend);
  CheckApp app;
  app.SetAppName(win32::AppNameFromModulePath(path));
  return app.Run();
}
