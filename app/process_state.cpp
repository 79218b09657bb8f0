#include "app/process_state.h"

#include "app/activity_log.h"
#include "devicelink/settings.h"
#include "devicelink/transport_select.h"
#include "discovery/device_table.h"

void ResetProcessState() {
  OsKind = 0;
  ResetOperatorSettings();
  SetDriverFileName("");
  ClearDeviceTable();
  HardwareCode.clear();
  ClearActivityLog();
  ResetIspCounters();
}
