// The device report. Text fields are appended one character at a time, so
// a zero byte adds nothing and the characters after it still follow; only
// the Memory Stick revision is formatted as one text, which its first zero
// byte ends.
#include "discovery/device_report.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "app/activity_log.h"
#include "app/main_window.h"
#include "devicelink/info_block.h"
#include "devicelink/settings.h"
#include "discovery/device_table.h"
#include "discovery/get_info.h"
#include "discovery/text_fields.h"

namespace {

// Controllers without USB 2.0 firmware: their USB 2.0 revision is not shown.
constexpr std::array<std::string_view, 14> kNoUsb20Codes = {
    "4713", "6837", "6849", "6811", "6862", "6877", "6915",
    "6823", "6858", "6886", "6928", "6939", "6898", "6947",
};
// A line feed and 53 "=".
constexpr std::string_view kRule = "\n=====================================================";
// Counts the line feed plus the 53 signs, so a mistyped rule does not build.
static_assert(kRule.size() == 54);

// The serial as "%c " per character; a zero byte adds neither.
void AppendSerial(std::string& text, const char (&serial)[12]) {
  for (char c : serial) {
    if (c == '\0') continue;
    text += c;
    text += ' ';
  }
}

// Output beyond 95 characters is cut off, so this serves short numeric lines; the record's text
// fields are appended directly instead. The arguments pass through C varargs and must match the
// format's specifiers.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[96];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// Depends on the global HardwareCode, which ShowDeviceReport fills from the selected record before
// it builds the report. Only the first four characters are compared, so any suffix after them is
// ignored, and a shorter code matches no entry and counts as having a revision to show.
bool ShowsUsb20Revision() {
  const std::string_view code = std::string_view(HardwareCode).substr(0, 4);
  return std::find(kNoUsb20Codes.begin(), kNoUsb20Codes.end(), code) == kNoUsb20Codes.end();
}

std::string MsRevisionLine(const DeviceRecord& r) {
  if (!HasMsInterface(r.hwRevision)) return "\n MS F/W Revision      :N/A";
  // The search stops at the end of the array, so a revision that fills the field without a zero
  // byte is still read within bounds.
  const char* end = std::find(r.msFwRevision, r.msFwRevision + sizeof r.msFwRevision, '\0');
  return "\n MS F/W Revision      :" + std::string(r.msFwRevision, end);
}

std::string Sections(const DeviceRecord& r) {
  std::string text = "\n Str Manufacture Name :";
  AppendField(text, r.strManufacturer);
  text += "\n Str Product Name     :";
  AppendField(text, r.strProduct);
  text += "\n Str Serial Number    :";
  AppendSerial(text, r.serial);
  text += "\n Device VID-PID       :";
  text += Format("[%02x%02x]-[%02x%02x]", r.vid[0], r.vid[1], r.pid[0], r.pid[1]);
  text += "\n Inq Manufacture Name :";
  AppendField(text, r.inqVendor);
  text += "\n Inq Product Name     :";
  AppendField(text, r.inqProduct);
  text += "\n Inq Revision         :";
  AppendField(text, r.inqRevision);

  text += "\n USB F/W Revision :" + FormatFirmwareRevision(r.usbFwRevision);
  const std::uint8_t* base = r.usbFwBaseRevision;
  // Byte 2 holds two values: 0x35 prints as 2003 and 05, its high half completing the "200" and
  // its low half shown in decimal. Byte 3 is decimal as well, so 0x0C prints as 12, while bytes 0
  // and 1 print in hex.
  text += Format("\n USB F/W RevisionOrg  :%x.%02x-200%x-%02d-%02d", base[0], base[1], base[2] >> 4,
                 base[2] & 0x0F, base[3]);
  text += MsRevisionLine(r);
  // The first two bytes print as hex digits and the third as a character: 0x68, 0x37 and 'B' read
  // 6837B.
  text += Format("\n USB H/W Revision     :%02x%02x", r.hwRevision[0], r.hwRevision[1]);
  AppendChar(text, static_cast<char>(r.hwRevision[2]));
  text += "\n USB20 F/W Revision   :";
  text += ShowsUsb20Revision() ? FormatFirmwareRevision(r.usb20FwRevision) : "N/A";
  return text;
}

std::string Footer(const DeviceRecord& r) {
  std::string text = Format("\n Total Device Plug In : %x ", DeviceTable.count);
  text += Format("\n The Device Select Now is : %x with %x slot.", DeviceTable.selected + 1, r.slotCount);
  // Only ASPI addresses a reader by adapter and target.
  if (OsKind == kOsWinMe && SelfDriverSelected == 0)
    text += Format("\n Locate [Adapter:Target] : [%x:%x]", r.aspiAdapter, r.aspiTarget);
  return text;
}

}  // namespace

std::string BuildDeviceReport() {
  const DeviceRecord& r = SelectedRecord();
  std::string text(kRule);
  text += "\n====  Device String And Inquiry Information     =====";
  text += kRule;
  text += Sections(r);
  text += kRule;
  text += '\n';
  text += Footer(r);
  return text;
}

std::string BuildDeviceNameLine() {
  const DeviceRecord& r = SelectedRecord();
  std::string text;
  AppendField(text, r.inqProduct);
  // The clamp keeps the index inside driveLetters even if slotCount exceeds kMaxSlots. Two slots
  // with letters E and F add "[E:] [F:] " to the product name.
  for (int slot = 0; slot < std::min<int>(r.slotCount, kMaxSlots); ++slot) {
    text += '[';
    AppendChar(text, r.driveLetters[slot]);
    text += ":] ";
  }
  return text;
}

void ShowDeviceReport() {
  const DeviceRecord& r = SelectedRecord();
  // Must come before BuildDeviceReport, whose USB 2.0 line is decided from HardwareCode; in the
  // other order it could follow the code of a previously shown reader.
  BuildHardwareCode(r.hwRevision);
  const std::string report = BuildDeviceReport();
  DeviceTable.currentSlots = r.slotCount;
  ui::CDialog* main = MainWindow();
  // The hardware code and currentSlots are already updated by now, so they follow the selected
  // reader even when there is no window to show the report in.
  if (main == nullptr) return;
  // The report is joined to a copy of the log. ActivityLog itself does not grow, so showing
  // another reader replaces this report instead of stacking below it.
  main->SetDlgItemText(kLogControl, ActivityLog + report);
  main->SetDlgItemText(kDeviceNameControl, BuildDeviceNameLine());
}
