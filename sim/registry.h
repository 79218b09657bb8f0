// The registry keys under HKEY_LOCAL_MACHINE in which the maker's Windows 98
// and ME drivers and the system's USB storage enumerator leave the drive
// letter of each card slot, as the value "CurrentDriveLetterAssignment" (a
// string whose first character is the letter). Built from the world's
// readers, their identities and their slots' drive letters:
//
//   qnsysdrv  the port drivers QNDKPDRV and KB_MRDR, and QN20DISK on Windows ME
//     Enum\SCSI\________USB_DISK_DRIVER_0\QNSYSDRV&DISK&0000USB&VID_vvvv&PID_pppp&<serial><slot, 2 digits>
//   qn20sysd  the USB 2.0 port driver QN20DISK on Windows 95 and 98
//     Enum\SCSI\<vendor><product><r>\QN20SYSD&DISK&0000USB&VID_vvvv&PID_pppp&<serial><slot, 2 digits>
//   usbstor   the system's USB storage enumerator on Windows ME
//     Enum\SCSI\<vendor><product><r>\USBSTOR&DISK&VEN_<v>&PROD_<p>&REV_<rev>&<serial>&<slot>00
//
// vvvv and pppp are the VID and PID in lower-case hex, high byte first;
// <vendor> (8) and <product> (16) are the INQUIRY fields with every blank
// as "_", <r> the revision's first character ("_" for a blank); <v>, <p>
// and <rev> the same fields without their trailing blanks, other blanks as
// "_". Which forms exist follows the installed drivers and the Windows
// version unless the world's "registry" section names them; it can also
// leave out single keys or only their letter value.
#pragma once

#include <string>

#include "sim/reader_config.h"

namespace sim {

inline constexpr const char* kDriveLetterValue = "CurrentDriveLetterAssignment";

enum class DriveLetterKeyForm { kQnSysDrv, kQn20SysD, kUsbStor };

// The key (below HKEY_LOCAL_MACHINE) of one slot of a reader with this identity.
std::string DriveLetterKey(DriveLetterKeyForm form, const ReaderIdentity& identity, unsigned slot);

}  // namespace sim
