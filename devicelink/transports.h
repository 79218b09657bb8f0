// The five transports, one DeviceLink each.
#pragma once

#include <memory>

#include "devicelink/device_link.h"

// SCSI pass-through on the reader's drive letter (Windows 2000 and XP).
DeviceLink& PassThroughLink();
// A link of its own on the drive of `letter`, with its own handle and request
// buffer: the readers of a gang press each take one and run at once.
std::unique_ptr<DeviceLink> PassThroughLinkOn(char letter);
// The maker's Windows 2000 driver for the ISP requests.
DeviceLink& OwnDriverNtLink();
// The maker's Windows 98 and ME port driver, numbered requests.
DeviceLink& PortDriverLink();
// The maker's USB 2.0 port driver on Windows 98, command blocks.
DeviceLink& Usb20PortDriverLink();
// ASPI for Win32 on Windows ME. Its OpenLink prepares an update run and
// shows every text of its failures itself: 1 = the library did not load,
// 2 = no host adapter or support status, 3 = the selected reader is not at
// its adapter and target. CloseLink unloads the library.
DeviceLink& AspiLink();
