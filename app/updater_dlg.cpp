#include "app/updater_dlg.h"

#include <cstring>

#include "app/activity_log.h"
#include "app/messages.h"
#include "app/templates.h"
#include "config/config_report.h"
#include "config/device_file.h"
#include "devicelink/settings.h"
#include "devicelink/transport_select.h"
#include "discovery/device_table.h"
#include "discovery/get_info.h"
#include "production/production_record.h"
#include "production/record_name.h"
#include "production/run_guards.h"
#include "update/commands.h"
#include "update/guard_report.h"

namespace {

constexpr const char* kUnsupportedWindows = "This program must run under win9x or WinMe or Win2K or WinXP";
constexpr const char* kDeviceSelectRefused = "AP must run under win98 or WinMe with self-driver";
constexpr const char* kDriverLabelDrivers = "Driver Select";
constexpr const char* kDriverLabelNoDrivers = "Inq.ProductName";

// True when the session cannot go on.
bool UserIspInfo() {
  LoadUpdateConfig();
  if (ShowGuardResult(GuardsAfterConfig(), GuardMoment::kStartUp)) return true;
  LoadProductionRecord();
  ShowUpdateConfigReport();
  // Program runs stop with the same text until DEVICE.TXT names a usable record.
  ShowGuardResult(CheckRecordName(), GuardMoment::kStartUp);
  return false;
}

}  // namespace

CUpdaterDlg::CUpdaterDlg() : CDialog(MainDialogTemplate()) {
  OnNotify(idc::kClose, ui::Notify::Clicked, [this] { OnClose(); });
  OnNotify(idc::kDriverSelect, ui::Notify::SelectionChanged, [this] { OnDriverSelectChange(); });
  OnNotify(idc::kSelfDriver, ui::Notify::Clicked, [this] { OnSelfDriverToggle(); });
  OnNotify(idc::kGetInfo, ui::Notify::Clicked, [] { GetInfo(); });
  OnNotify(idc::kIspEnable, ui::Notify::Clicked, [] { IspEnabled = 1 - IspEnabled; });
  OnNotify(idc::kIsp, ui::Notify::Clicked, [] { IspCommand(); });
  OnNotify(idc::kVerify, ui::Notify::Clicked, [] { VerifyCommand(); });
  OnNotify(idc::kDeviceSelect, ui::Notify::SelectionChanged, [this] { OnDeviceSelectChange(); });
  OnNotify(idc::kUserIspInfo, ui::Notify::Clicked, [] { UserIspInfo(); });
  OnNotify(idc::kMsMode, ui::Notify::Clicked, [] { MsMode = 1 - MsMode; });
}

bool CUpdaterDlg::OnInitDialog() {
  OsKind = DetectOsKind();
  if (!SupportedOsKind()) {
    ShowRefusal(kUnsupportedWindows);
    EndDialog(ui::IDCANCEL);
    return true;
  }
  // Before the first file is read or anything is sent: a second copy on
  // this counter ends here.
  if (ShowGuardResult(OpenSession(), GuardMoment::kStartUp)) {
    EndDialog(ui::IDCANCEL);
    return true;
  }
  if (UserIspInfo()) {
    EndDialog(ui::IDCANCEL);
    return true;
  }
  // A run cut off in an earlier session: its serial is set aside now, once.
  // A SERIAL.TXT copied from another station is found before the first run.
  const StartUpFindings found = GuardsAtStartUp();
  ShowGuardResult(found.journal, GuardMoment::kStartUp);
  ShowGuardResult(found.block, GuardMoment::kStartUp);
  ResetOperatorSettings();
  ClearDeviceTable();  // the readers, the selection and the ActivityLog
  HardwareCode.clear();
  ResetIspCounters();
  FillDriverList(*this);
  GetInfo();
  CDialog::OnInitDialog();
  return true;
}

void FillDriverList(ui::CDialog& dialog) {
  bool portDrivers = OsKind == kOsWin98 || (OsKind == kOsWinMe && SelfDriverSelected == 1);
  bool ntDriver = OsKind == kOsWin2000 && SelfDriverSelected == 1;
  if (portDrivers) {
    dialog.SetDlgItemText(idc::kDriverLabel, kDriverLabelDrivers);
    for (const char* name : {"KB_MRDR.PDR", "QNDKPDRV.PDR", "QN20DISK.PDR"})
      dialog.ComboAddString(idc::kDriverSelect, name);
    SetDriverFileName("QNDKPDRV.PDR");
  } else if (ntDriver) {
    dialog.SetDlgItemText(idc::kDriverLabel, kDriverLabelDrivers);
    dialog.ComboAddString(idc::kDriverSelect, "HXPORT.SYS");
    SetDriverFileName("HXPORT.SYS");
  } else {
    dialog.SetDlgItemText(idc::kDriverLabel, kDriverLabelNoDrivers);
    return;
  }
  // The combo sorts its rows: select the default by its text, not its position.
  dialog.ComboSelectString(idc::kDriverSelect, DriverFileName);
}

void CUpdaterDlg::OnClose() {
  CloseDriver();
  EndDialog(ui::IDOK);
}

void CUpdaterDlg::OnSelfDriverToggle() {
  SelfDriverSelected = 1 - SelfDriverSelected;
  ComboResetContent(idc::kDriverSelect);
  FillDriverList(*this);
  ClearActivityLog();
  ShowDeviceReport();
}

void CUpdaterDlg::OnDriverSelectChange() {
  std::string text = ComboGetLBText(idc::kDriverSelect, ComboGetCurSel(idc::kDriverSelect));
  if (OsKind == kOsWin98 || ((OsKind == kOsWinMe || OsKind == kOsWin2000) && SelfDriverSelected == 1))
    SetDriverFileName(text.c_str());
  GetInfo();
}

void CUpdaterDlg::OnDeviceSelectChange() {
  if (OsKind < kOsWin98 || OsKind > kOsWin2000) {
    ShowRefusal(kDeviceSelectRefused);
    return;
  }
  if (DeviceTable.count < 2) {
    DeviceTable.selected = 0;
  } else {
    // The rows are single characters from "1" on, one per reader.
    std::string row = ComboGetLBText(idc::kDeviceSelect, ComboGetCurSel(idc::kDeviceSelect));
    DeviceTable.selected = row.empty() ? 0u : static_cast<std::uint32_t>(row[0] - '1');
  }
  ShowDeviceReport();
}
