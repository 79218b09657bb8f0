/*
 * Routes the two dialog commands by system kind, SelfDriverSelected and MsMode to a refusal, a
 * Memory Stick run, a gang press or a single-reader run, loading the driver first where the path
 * needs it. Refusals leave at once with their own box. The other paths end by showing the activity
 * log, to which the program command first adds the counter summary. LinkResult takes the outcome
 * of each driver load and of the Windows 2000 discovery.
 */
#include "update/commands.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "app/activity_log.h"
#include "app/messages.h"
#include "devicelink/settings.h"
#include "devicelink/transport_select.h"
#include "discovery/device_table.h"
#include "discovery/discover.h"
#include "update/gang_press.h"
#include "update/ms_isp.h"
#include "update/runs.h"

namespace {

// Without the maker's driver the system's own paths serve only the readers
// whose firmware takes the vendor commands over them.
constexpr std::array<std::string_view, 15> kAcceptedControllers = {
    "4735", "4778", "6837", "6849", "6811", "6862", "6877", "6915",
    "6823", "6858", "6886", "6928", "6939", "6898", "6947",
};

constexpr std::string_view kMeDriverNotLoaded = "ISP_E4: Can't Load the Driver : ";
constexpr const char* kVerifyMsRefused = "ISP_E9: ISP must run under win98 or WinMe with DRIVER Install.";

// Needs HardwareCode built beforehand. A code shorter than four characters matches no entry.
bool AcceptedController() {
  const std::string code = HardwareCode.substr(0, 4);
  return std::find(kAcceptedControllers.begin(), kAcceptedControllers.end(), code) !=
         kAcceptedControllers.end();
}

// OpenDriver into LinkResult. A failure replaces the log with the line and
// the driver's name, which the command shows at its end; no box.
bool DriverLoaded(std::string_view failureLine) {
  LinkResult = static_cast<std::uint8_t>(OpenDriver());
  if (LinkResult == 0) return true;
  ReplaceActivityLog("\n" + std::string(failureLine) + DriverFileName);
  return false;
}

void ShowWithSummary() {
  AppendCounterSummary();
  ShowActivityLog();
}

// Windows 2000 without MsMode: only a single attached reader is programmed.
// false: the command ends without the summary.
bool ProgramOnWindows2000() {
  if (SelfDriverSelected == 1 && !DriverLoaded("ISP_E6: Can't Load the Driver : ")) {
    // Returning false makes IspCommand skip its closing log display, so the driver's failure line
    // has to be shown here.
    ShowActivityLog();
    return false;
  }
  LinkResult = static_cast<std::uint8_t>(DiscoverDevices(false));
  // A gang press takes every reader the discovery found, or says why not.
  if (GangModeSet()) {
    RunGangProgram();
    return true;
  }
  // Without gang mode, one reader is programmed, none gets the refusal and two or more get the
  // notice. The gang test comes earlier because a press with several readers would otherwise end
  // in that notice.
  if (DeviceTable.count == 1) {
    RunProgram();
    return true;
  }
  if (DeviceTable.count == 0) {
    ShowRefusal("Error: Unknow error happen!!!");
  } else {
    ShowNotice(std::string("ISP_E7: There are more then one USB device were detected!!!") + "\n" +
               "        ISP can't process normally!!! ");
  }
  return false;
}

// With Gang_readers every reader the discovery found goes in one press.
void RunProgramOrPress() {
  if (GangModeSet()) {
    RunGangProgram();
  } else {
    RunProgram();
  }
}

void RunVerifyOrPress() {
  if (GangModeSet()) {
    RunGangVerify();
  } else {
    RunVerify();
  }
}

}  // namespace

void IspCommand() {
  // Paths that load no driver would otherwise start with an earlier command's result.
  LinkResult = 0;
  if (!SupportedOsKind()) return ShowRefusal("ISP_E1: ISP must run under win98 or WinMe or Win2K or WinXP");
  if (IspEnabled == 0) return ShowRefusal("ISP_E2: Before ISP, Please select the [ISP_ena] first!!!");
  // AcceptedController and a gang press's image check both read HardwareCode, so it is built
  // before either can run.
  BuildHardwareCode(SelectedRecord().hwRevision);

  if (OsKind == kOsWin98) {
    // Windows 98 loads the driver whatever SelfDriverSelected says. After a failed load nothing
    // runs, but the summary still follows the failure line.
    if (DriverLoaded("ISP_E3: Can't Load the Driver : ")) {
      if (MsMode == 1) {
        RunMsIsp(kProgramMode);
      } else {
        RunProgramOrPress();
      }
    }
    return ShowWithSummary();
  }
  // The list matters only without the self-driver: a code starting 1234 is refused when
  // SelfDriverSelected is 0 and passes when it is 1.
  if (SelfDriverSelected == 0 && !AcceptedController()) {
    return ShowRefusal("ISP_E5: ISP must run under win98 or WinMe or WIN2K with DRIVER Install.");
  }
  if (MsMode == 1) {
    if (OsKind != kOsWinMe || SelfDriverSelected == 0) {
      return ShowRefusal("ISP_E9: MS ISP must run under win98 or WinMe with DRIVER Install.");
    }
    if (DriverLoaded(kMeDriverNotLoaded)) RunMsIsp(kProgramMode);
    return ShowWithSummary();
  }
  switch (OsKind) {
    case kOsWinMe:
      // With SelfDriverSelected 0 the load is not even tried and the run goes ahead; otherwise a
      // failed load skips the run.
      if (SelfDriverSelected == 0 || DriverLoaded(kMeDriverNotLoaded)) RunProgramOrPress();
      break;
    case kOsWin2000:
      // On false the operator has already seen a box or the log, so nothing more is shown.
      if (!ProgramOnWindows2000()) return;
      break;
    default:
      RunProgramOrPress();
      break;
  }
  ShowWithSummary();
}

// Unlike IspCommand, this tests no controller code and adds no counter summary.
void VerifyCommand() {
  if (!SupportedOsKind()) {
    return ShowRefusal("Verify must run under win98 or WinMe or Win2K Oor WinXP with self-driver");
  }
  if (IspEnabled == 0) return ShowRefusal("Before Verify Firmware, Please select the [ISP_ena] first!!!");

  constexpr std::string_view kNotLoaded = "Can't Load the Driver : ";
  switch (OsKind) {
    case kOsWin98:
      if (DriverLoaded(kNotLoaded)) {
        if (MsMode != 0) {
          RunMsIsp(kVerifyMode);
        } else {
          RunVerifyOrPress();
        }
      }
      break;
    case kOsWinMe:
      LinkResult = 0;
      // Leaving the switch instead of returning lets the closing ShowActivityLog show the failure
      // line.
      if (SelfDriverSelected == 1 && !DriverLoaded(kNotLoaded)) break;
      if (MsMode == 1) {
        if (SelfDriverSelected == 0) return ShowRefusal(kVerifyMsRefused);
        RunMsIsp(kVerifyMode);
      } else {
        RunVerifyOrPress();
      }
      break;
    default:
      if (MsMode == 1) return ShowRefusal(kVerifyMsRefused);
      // Of the systems handled here, only Windows 2000 loads the driver.
      if (OsKind == kOsWin2000 && SelfDriverSelected == 1 && !DriverLoaded(kNotLoaded)) break;
      RunVerifyOrPress();
      break;
  }
  ShowActivityLog();
}
