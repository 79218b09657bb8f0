// The Windows kind and the operator settings every command decides from.
// Plain globals, reached only from the user-interface thread.
#pragma once

#include <cstdint>
#include <string>

// The Windows kinds OsKind takes; the numbers are the ones the drivers' and
// the dialog's tables are written for.
inline constexpr int kOsUnsupported = 0;
inline constexpr int kOsWin98 = 1;  // Windows 95 or 98
inline constexpr int kOsWinMe = 2;
inline constexpr int kOsWin2000 = 3;
inline constexpr int kOsWinXp = 4;

extern int OsKind;

enum class TransportKind { PortDriver, Usb20PortDriver, Aspi, OwnDriverNt, PassThrough };

extern int IspEnabled;
extern int SelfDriverSelected;
extern int MsMode;
// At most 15 characters and a terminating zero.
extern char DriverFileName[16];
extern int Usb20DriverSelected;
extern std::uint8_t LinkResult;

// Sets DriverFileName from text, keeping at most 15 characters.
void SetDriverFileName(const char* text);

// Windows 98, ME, 2000 or XP: the kinds the tool runs on.
inline bool SupportedOsKind() {
  return OsKind >= kOsWin98 && OsKind <= kOsWinXp;
}

// Detects the Windows kind from GetVersion.
int DetectOsKind();

// "\\.\" followed by the part of DriverFileName before its first "."; "\\.\"
// alone when there is no "." or that part is 15 characters or longer.
std::string DriverDevicePath();

// 1 when the first 12 characters of DriverFileName are "QN20DISK.PDR".
int IsUsb20Driver();

// The start values the main dialog's initialisation sets.
void ResetOperatorSettings();
