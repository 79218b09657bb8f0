// The "GetInfo" command: opens the driver where the path uses one, finds the
// readers, refills the device-select list and shows the device report.
#include "discovery/get_info.h"

#include <cstdint>
#include <string>

#include "app/activity_log.h"
#include "app/control_ids.h"
#include "app/main_window.h"
#include "app/messages.h"
#include "devicelink/port_driver.h"
#include "devicelink/settings.h"
#include "devicelink/transport_select.h"
#include "discovery/device_table.h"
#include "discovery/discover.h"

namespace {

// Windows 98, and ME or 2000 with the maker's own driver: a driver is opened
// before the scan.
bool UsesOwnDriver() {
  return OsKind == kOsWin98 || ((OsKind == kOsWinMe || OsKind == kOsWin2000) && SelfDriverSelected == 1);
}

// One row per reader counted: "1", "2", ... the tenth is ":".
void FillDeviceSelectList() {
  ui::CDialog* main = MainWindow();
  if (main == nullptr) return;
  main->ComboResetContent(idc::kDeviceSelect);
  for (std::uint32_t i = 0; i < DeviceTable.count; ++i)
    main->ComboAddString(idc::kDeviceSelect, std::string(1, static_cast<char>('1' + i)));
  main->ComboSetCurSel(idc::kDeviceSelect, static_cast<int>(DeviceTable.selected));
}

// Opens the driver; false after showing and building the messages of a
// driver that did not open.
bool OpenDriverFor(std::string& message) {
  Usb20DriverSelected = IsUsb20Driver();
  LinkResult = static_cast<std::uint8_t>(OpenDriver());
  if (LinkResult == 0) return true;
  message = std::string("\n") + "Error: Can't Load the Driver " + DriverFileName + "\n" +
            "  P/S: Device Not Ready Or Error Driver select.";
  ShowDialogError("Error!!! Device not ready Or Error Driver select");
  return false;
}

void Discover(std::string& message) {
  LinkResult = static_cast<std::uint8_t>(DiscoverDevices(false));
  if (LinkResult == kScanNothing || LinkResult == kScanPortDriverFailed) {
    message = std::string("\n") + "ERROR: Device Not Ready when GET DEVICE VERSION!! " + "\n" +
              "  P/S: After ISP/Verify Device must plug-out first!";
    // The next command opens the driver afresh; the 2000 driver keeps no handle here.
    if (UsesOwnDriver()) ClosePortDriver();
    return;
  }
  FillDeviceSelectList();
}

}  // namespace

void GetInfo() {
  ClearDeviceTable();
  LinkResult = 0;
  std::string message;
  if (!UsesOwnDriver() || OpenDriverFor(message)) Discover(message);
  ReplaceActivityLog(message);
  ShowDeviceReport();
}
