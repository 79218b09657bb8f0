// Drive letters on Windows 98 and ME: the maker's port drivers and the
// system's USB storage enumerator leave the letter of each slot in the
// registry, under a key named after the reader's identity, serial and slot.
//
// Keys are built one character at a time from the record's fields; a zero
// byte in a field adds nothing, the characters after it still follow.
#pragma once

#include <string>

#include "discovery/device_table.h"

// The maker's port driver:
// "Enum\SCSI\________USB_DISK_DRIVER_0\QNSYSDRV&DISK&0000USB&VID_vvvv&PID_pppp&"
// + serial + the slot as two decimal digits.
std::string PortDriverLetterKey(const DeviceRecord& record, int slot);

// The USB 2.0 port driver: "Enum\SCSI\" + vendor and product with blanks as
// "_" + the first revision character + "\QN20SYSD&DISK&0000USB&VID_vvvv&PID_pppp&"
// + serial + the slot as two decimal digits.
std::string Usb20LetterKey(const DeviceRecord& record, int slot);

// The USB storage enumerator seen through ASPI: "Enum\SCSI\" + vendor and
// product with blanks as "_" + the first revision character +
// "\USBSTOR&DISK&VEN_" + vendor + "&PROD_" + product + "&REV_" + revision
// (each without trailing blanks, inner blanks as "_") + "&" + serial + "&"
// + the slot digit + "00".
std::string AspiLetterKey(const DeviceRecord& record, int slot);

// Reads the key's "CurrentDriveLetterAssignment" into letter (its first
// character). A missing key or value leaves letter 0.
void ReadDriveLetter(const std::string& key, char& letter);
