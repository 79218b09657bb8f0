#include "config/config_report.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "app/messages.h"
#include "config/update_config.h"
#include "devicelink/settings.h"

namespace {

constexpr std::string_view kRule = "\n=====================================================";
// One line feed and 53 equals signs: the rule starts its own line, so text placed after it must
// bring its own line feed.
static_assert(kRule.size() == 1 + 53);

// A stored field up to its end or its first zero byte: the blank-padded
// strings show with their blanks, the zero-padded ones without the zeros.
template <std::size_t N>
std::string_view Field(const char (&field)[N]) {
  // The search stops at the array's end, so InquiryRevision, four characters without a terminator,
  // is read correctly. A three-character manufacturer shows as 25 characters, 22 of them blanks.
  return std::string_view(field, static_cast<std::size_t>(std::find(field, field + N, '\0') - field));
}

std::string Formatted(const char* format, unsigned number) {
  // The longest result here is a four-digit number such as "0x0012 ", seven characters and the
  // terminator.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, format, number);
  return buffer;
}

void AddLine(std::string& text, std::string_view label, std::string_view value = {}) {
  text += '\n';
  text += label;
  text += value;
}

// A value of the second section, or its "No Active" form.
void AddValueLine(std::string& text, std::string_view label, bool configured, std::string_view value) {
  // A Formatted temporary passed as value lives until the caller's statement ends, so the view is
  // still valid here.
  AddLine(text, label, configured ? value : "No Active");
}

std::string_view OsLine() {
  switch (OsKind) {
    case kOsWin98:
      return "OS            : Windows 98";
    case kOsWinMe:
      return "OS            : Windows ME";
    case kOsWin2000:
      return "OS            : Windows 2K";
    case kOsWinXp:
      return "OS            : Windows XP";
    default:
      return "OS            : Unknown";
  }
}

void AddSystemSection(std::string& text) {
  const UpdateConfigType& c = UpdateConfig;
  text += kRule;
  text += "\n==== SYSTEM Information For ISP";
  text += kRule;
  AddLine(text, OsLine());
  // Windows 98 always runs through the maker's own driver.
  if (OsKind == kOsWin98 || SelfDriverSelected) AddLine(text, "Device Driver : ", Field(DriverFileName));
  AddLine(text, "ISP USB ROMCODE: ", Field(c.RomCodeFile));
  AddLine(text, "ISP ADDRESS    : ", Field(c.AddressFile));
  AddLine(text, "ISP KM7420 ROM : ", Field(c.MsRomCodeFile));
  AddLine(text, "ISP BmpMap File: ", Field(c.BmpMapFile));
}

void AddDeviceSettings(std::string& text) {
  const std::uint8_t* bytes = UpdateConfig.DeviceSettings;
  struct Row {
    std::string_view label;
    int first;
    int end;
  };
  constexpr Row kRows[] = {
      {"         0 ~ 7 : ", 0, 8},
      {"         8 ~ 15: ", 8, 16},
      {"        16 ~ 23: ", 16, 24},
      {"        24 ~ 25: ", 24, 26},
  };
  // The rows are half-open ranges ending at 26. If the field's size changes, the table must
  // follow, or bytes would be left out or read past the end.
  static_assert(sizeof UpdateConfigType::DeviceSettings == 26);
  AddLine(text, "DEV_setting    : ");
  for (const Row& row : kRows) {
    AddLine(text, row.label);
    // All 26 bytes are printed even for a shorter entry, because ParseDeviceSettings fills the
    // rest with 0xff.
    for (int i = row.first; i < row.end; ++i) text += Formatted("0x%02x ", bytes[i]);
  }
}

void AddStringSection(std::string& text) {
  const UpdateConfigType& c = UpdateConfig;
  text += kRule;
  text += "\n====Update String Or Inquiry Information For ISP ";
  text += kRule;
  // The number is formatted even when the flag is off; it may then remain from an earlier load,
  // and the flag keeps it out of the report.
  AddValueLine(text, "VID            : ", c.VidActive, Formatted("0x%04x ", c.Vid));
  AddValueLine(text, "PID            : ", c.PidActive, Formatted("0x%04x ", c.Pid));
  // The two USB strings have a length instead of a flag; LoadUpdateConfig sets it to 0 when the
  // key is inactive.
  AddValueLine(text, "Str_Manufacture: ", c.ManufacturerLength > 0, Field(c.Manufacturer));
  AddValueLine(text, "Str_Product    : ", c.ProductLength > 0, Field(c.Product));
  AddValueLine(text, "Str_Serial     : ", c.SerialActive, Field(c.Serial));
  AddValueLine(text, "Inq_Manufacture: ", c.InquiryVendorActive, Field(c.InquiryVendor));
  AddValueLine(text, "Inq_Product    : ", c.InquiryProductActive, Field(c.InquiryProduct));
  AddValueLine(text, "Inq_Version    : ", c.InquiryRevisionActive, Field(c.InquiryRevision));
  if (c.DeviceSettingsActive) {
    AddDeviceSettings(text);
  } else {
    AddLine(text, "DEV_Setting    : No Active");
  }
  // This code has no active flag. LoadUpdateConfig resets it to 0, so a missing entry and a
  // configured zero both show "0x00 ".
  AddLine(text, "ROM SELECT CODE: ", Formatted("0x%02x ", c.RomSelectCode));
  text += kRule;
}

}  // namespace

std::string BuildUpdateConfigReport() {
  std::string text;
  AddSystemSection(text);
  AddStringSection(text);
  return text;
}

void ShowUpdateConfigReport() {
  ShowReport(BuildUpdateConfigReport());
}
