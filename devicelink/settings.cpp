#include "devicelink/settings.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/kernel.h"

int OsKind = kOsUnsupported;
int IspEnabled = 0;
int SelfDriverSelected = 0;
int MsMode = 0;
char DriverFileName[16] = {};
int Usb20DriverSelected = 0;
std::uint8_t LinkResult = 0;

namespace {
constexpr char kDevicePrefix[] = "\\\\.\\";
constexpr char kUsb20DriverName[] = "QN20DISK.PDR";
constexpr std::size_t kUsb20NameLength = sizeof kUsb20DriverName - 1;
static_assert(kUsb20NameLength == 12);
// A longer part before the "." is not taken: the path is then the bare
// prefix, which does not open, and the driver open fails as it should.
constexpr std::size_t kMaxDeviceNameLength = 14;
constexpr std::uint32_t kWindows95Family = 0x80000000u;

// DriverFileName up to its terminator, or all 16 bytes should it have none.
std::string_view StoredName() {
  const void* end = std::memchr(DriverFileName, '\0', sizeof DriverFileName);
  return {DriverFileName, end == nullptr
                              ? sizeof DriverFileName
                              : static_cast<std::size_t>(static_cast<const char*>(end) - DriverFileName)};
}
}  // namespace

void SetDriverFileName(const char* text) {
  std::memset(DriverFileName, 0, sizeof DriverFileName);
  if (text != nullptr) std::strncpy(DriverFileName, text, sizeof DriverFileName - 1);
}

int DetectOsKind() {
  const std::uint32_t version = platform::Kernel().GetVersion();
  const unsigned major = version & 0xFFu;
  const unsigned minor = (version >> 8) & 0xFFu;
  if ((version & kWindows95Family) == 0) {
    if (major == 5 && minor == 0) return kOsWin2000;
    if (major == 5 && minor == 1) return kOsWinXp;
    return kOsUnsupported;  // NT 4.0, Server 2003 and later
  }
  if (major == 4 && (minor == 0 || minor == 10)) return kOsWin98;  // Windows 95 too
  if (major == 4 && minor == 90) return kOsWinMe;
  return kOsUnsupported;
}

std::string DriverDevicePath() {
  std::string path = kDevicePrefix;
  const std::string_view name = StoredName();
  const std::size_t dot = name.find('.');
  if (dot != std::string_view::npos && dot <= kMaxDeviceNameLength) path.append(name.substr(0, dot));
  return path;
}

int IsUsb20Driver() {
  return std::strncmp(DriverFileName, kUsb20DriverName, kUsb20NameLength) == 0 ? 1 : 0;
}

void ResetOperatorSettings() {
  // DriverFileName is left alone: the driver list that the dialog fills next
  // sets it, and where that list stays empty it keeps its previous value.
  IspEnabled = 0;
  SelfDriverSelected = 0;
  MsMode = 0;
  Usb20DriverSelected = 0;
  LinkResult = 0;
}
