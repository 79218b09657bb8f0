/*
 * Builds the registry key under which a slot's drive letter is stored, one builder per transport,
 * and reads the letter from it. The builders use only the record's identity fields and the slot
 * number, so the record must be filled before its keys are built. ReadDriveLetter then takes the
 * finished key and reports failure only through a zero letter.
 */
#include "discovery/registry_letters.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "discovery/text_fields.h"
#include "platform/kernel.h"

namespace {

constexpr char kLetterValue[] = "CurrentDriveLetterAssignment";
// Only the first character of the value counts: the letter.
constexpr platform::DWORD kLetterValueSize = 5;

template <std::size_t N>
void AppendBlanksAsUnderscores(std::string& key, const char (&field)[N]) {
  // Padding blanks count here: a vendor of "USB" and five blanks becomes "USB_____", still eight
  // characters.
  for (char c : field) AppendChar(key, c == ' ' ? '_' : c);
}

// Trailing blanks dropped, every other blank as "_".
template <std::size_t N>
void AppendTrimmed(std::string& key, const char (&field)[N]) {
  std::string text;
  AppendField(text, field);
  const std::size_t end = text.find_last_not_of(' ');
  // For "AB C" and two blanks, end is 3, so four characters stay and the result is "AB_C". An
  // all-blank field gives npos and is erased whole.
  text.erase(end == std::string::npos ? 0 : end + 1);
  for (char c : text) key += c == ' ' ? '_' : c;
}

// The SCSI enumerator's device name: vendor (8) and product (16) with blanks
// as "_", then the first revision character.
void AppendScsiDeviceName(std::string& key, const DeviceRecord& record) {
  AppendBlanksAsUnderscores(key, record.inqVendor);
  AppendBlanksAsUnderscores(key, record.inqProduct);
  AppendChar(key, record.inqRevision[0] == ' ' ? '_' : record.inqRevision[0]);
}

void AppendVidPid(std::string& key, const DeviceRecord& record) {
  char text[24];
  // Two digits per byte keep leading zeros: bytes 0x0a and 0x5f give "VID_0a5f". The text takes 18
  // characters and its terminator, which fits the buffer.
  std::snprintf(text, sizeof text, "VID_%02x%02x&PID_%02x%02x&", record.vid[0], record.vid[1], record.pid[0],
                record.pid[1]);
  key += text;
}

void AppendTwoDigitSlot(std::string& key, int slot) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", slot);
  key += text;
}

}  // namespace

std::string PortDriverLetterKey(const DeviceRecord& record, int slot) {
  std::string key = "Enum\\SCSI\\________USB_DISK_DRIVER_0\\QNSYSDRV&DISK&0000USB&";
  AppendVidPid(key, record);
  AppendField(key, record.serial);
  AppendTwoDigitSlot(key, slot);
  return key;
}

std::string Usb20LetterKey(const DeviceRecord& record, int slot) {
  std::string key = "Enum\\SCSI\\";
  AppendScsiDeviceName(key, record);
  key += "\\QN20SYSD&DISK&0000USB&";
  AppendVidPid(key, record);
  AppendField(key, record.serial);
  AppendTwoDigitSlot(key, slot);
  return key;
}

std::string AspiLetterKey(const DeviceRecord& record, int slot) {
  std::string key = "Enum\\SCSI\\";
  AppendScsiDeviceName(key, record);
  key += "\\USBSTOR&DISK&VEN_";
  AppendTrimmed(key, record.inqVendor);
  key += "&PROD_";
  AppendTrimmed(key, record.inqProduct);
  key += "&REV_";
  AppendTrimmed(key, record.inqRevision);
  key += '&';
  AppendField(key, record.serial);
  char text[8];
  // The slot comes before the two zeros, so slot 2 gives "&200".
  std::snprintf(text, sizeof text, "&%d00", slot);
  key += text;
  return key;
}

void ReadDriveLetter(const std::string& key, char& letter) {
  // The Memory Stick update rescans over the table: a letter from an
  // earlier scan must not stand for a key that is gone.
  letter = 0;
  platform::KernelServices& kernel = platform::Kernel();
  platform::HKEY handle = 0;
  if (kernel.RegOpenKeyExA(platform::HKEY_LOCAL_MACHINE, key.c_str(), 0, platform::KEY_ALL_ACCESS, &handle) !=
      platform::ERROR_SUCCESS)
    return;
  std::uint8_t value[kLetterValueSize] = {};
  platform::DWORD type = 0;
  platform::DWORD size = sizeof value;
  // size goes in as the buffer's capacity; a longer value fails with ERROR_MORE_DATA and the
  // letter stays 0.
  const platform::LONG status = kernel.RegQueryValueExA(handle, kLetterValue, nullptr, &type, value, &size);
  // Closed before the status is looked at, so a failed query does not leak the handle.
  kernel.RegCloseKey(handle);
  if (status == platform::ERROR_SUCCESS) letter = static_cast<char>(value[0]);
}
