// The "GetInfo" command and the device report.
#pragma once

// Opens the driver where the path uses one, discovers the readers, refills
// the device-select list and shows the device report.
void GetInfo();

// Control 1021 := ActivityLog + the report of the selected reader; control
// 1024 := its INQUIRY product name and drive letters.
void ShowDeviceReport();
