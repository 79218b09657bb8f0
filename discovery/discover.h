// Finding the attached readers: one scan per transport fills the DeviceTable,
// one record per physical reader, with the drive letter of each of its slots.
// Every scan leaves the table's selected index at 0.
#pragma once

#include "devicelink/settings.h"

// Results of DiscoverDevices and of the scans.
inline constexpr int kScanFound = 0;             // a reader found; the port-driver scans: the scan completed
inline constexpr int kScanNothing = 1;           // no reader, or the transport failed
inline constexpr int kScanPortDriverFailed = 2;  // the port driver failed (PortDriver only)

// ClearDeviceTable, then the scan of the transport that serves now. With no
// transport (an unsupported Windows) the result is kScanNothing.
// showAspiMessage: the ASPI scan shows its "No ASPI" box also when the
// library loaded but reports no usable host adapter.
int DiscoverDevices(bool showAspiMessage);

// The scans, each over the table as it stands (the Memory Stick update runs
// the port-driver scan without clearing the table first).

// Windows 2000 and XP: every drive letter from C: to Z: is opened and asked
// for its INQUIRY identity. kind OwnDriverNt accepts the identity of the
// maker's Windows 2000 driver, kind PassThrough IdentityA or IdentityB of
// UpdateConfig.
int ScanDriveLetters(TransportKind kind);

// The maker's Windows 98 and ME port driver. Leaves PortDriverHandle open,
// except when the driver fails: it is then closed and the result is
// kScanPortDriverFailed.
int ScanPortDriver();

// The USB 2.0 port driver on Windows 98. Closes PortDriverHandle at its end,
// whatever the result.
int ScanUsb20PortDriver();

// ASPI for Win32 on Windows ME: every target of every host adapter. Loads
// the library afresh and unloads it at its end.
int ScanAspi(bool showAspiMessage);
