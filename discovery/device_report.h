// The device report of the selected reader: the text below the ActivityLog
// in control 1021 and the device name line of control 1024.
#pragma once

#include <string>

// The report for the selected record: rule, heading, rule, the string,
// identity and revision lines, rule, an empty line and the footer with the
// reader count and selection. HardwareCode must already describe the
// selected record: its controller code decides the USB 2.0 line.
std::string BuildDeviceReport();

// The selected record's INQUIRY product name, then "[X:] " for the drive
// letter of each of its slots.
std::string BuildDeviceNameLine();
