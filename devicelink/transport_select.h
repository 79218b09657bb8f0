// Which of the five transports serves, decided afresh at every command from
// the Windows kind and the operator's driver settings, and the command-level
// driver operations of the transport that serves.
//
//   OsKind  SelfDriverSelected  Usb20DriverSelected  transport
//   1       any                 1                    Usb20PortDriver
//   1       any                 0                    PortDriver
//   2       1                   any                  PortDriver
//   2       0                   any                  Aspi
//   3       1                   any                  OwnDriverNt
//   3       0                   any                  PassThrough
//   4       any                 any                  PassThrough
//   other   -                   -                    none
#pragma once

#include <optional>

#include "devicelink/device_link.h"
#include "devicelink/settings.h"

std::optional<TransportKind> SelectTransport();

// The link of a transport kind.
DeviceLink& LinkOf(TransportKind kind);

// The link of the transport that serves now; nullptr when none does.
DeviceLink* CurrentLink();

// 0 = the driver opened (port drivers) or is present (the Windows 2000
// driver); 1 = it failed, or the transport has no driver to open.
int OpenDriver();

// Closes what the serving transport keeps open between commands.
void CloseDriver();
