#include "app/process_state.h"

#include "app/activity_log.h"
#include "devicelink/nt_driver.h"
#include "devicelink/pass_through.h"
#include "devicelink/port_driver.h"
#include "devicelink/settings.h"
#include "devicelink/transport_select.h"
#include "discovery/device_table.h"
#include "production/production_record.h"
#include "production/run_journal.h"
#include "production/serial_counter.h"
#include "production/workdir_lock.h"
#include "update/firmware_image.h"
#include "update/run_outcome.h"

void ResetProcessState() {
  OsKind = 0;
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
  ResetProductionRecord();
  FirmwareImage = FirmwareImageType{};
  ResetWorkdirLocks();
  ResetRunJournal();
}
