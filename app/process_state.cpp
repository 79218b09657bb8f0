#include "app/process_state.h"

#include "app/activity_log.h"
#include "app/gang_dlg.h"
#include "devicelink/nt_driver.h"
#include "devicelink/pass_through.h"
#include "devicelink/port_driver.h"
#include "devicelink/settings.h"
#include "devicelink/transport_select.h"
#include "discovery/device_table.h"
#include "production/run_guards.h"
#include "production/serial_counter.h"
#include "update/firmware_image.h"
#include "update/gang_board.h"
#include "update/run_outcome.h"

void ResetProcessState() {
  OsKind = kOsUnsupported;
  ResetOperatorSettings();
  SetDriverFileName("");
  ClearDeviceTable();
  HardwareCode.clear();
  ClearActivityLog();
  ResetIspCounters();
  // A new process holds no handle; what an earlier run in this process left
  // open belonged to that run's machine.
  DriveHandle = 0;
  NtDriverHandle = 0;
  PortDriverHandle = 0;
  SerialCounter = SerialCounterType{};
  SerialSavePending = false;
  LastRunOutcome = RunOutcome{};
  FirmwareImage = FirmwareImageType{};
  GangPressBoard = GangBoard{};
  EndGangList();
  ResetStationState();
}
