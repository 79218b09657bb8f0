// The Windows kind from GetVersion, the driver device path and the settings reset.
#include "devicelink/settings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/fake_kernel.h"

namespace {

TEST(DetectOsKind, EveryWindowsVersion) {
  // GetVersion keeps the major version in the lowest byte, the minor in the next, and sets the top
  // bit for the Windows 95 family. 0xC0000A04 is therefore 4.10 of that family, kind 1. The last
  // four rows mix families and versions that do not belong together and must give 0.
  struct Case {
    const char* name;
    platform::DWORD version;
    int kind;
  } cases[] = {
      {"95", 0xC3B60004u, 1},
      {"98", 0xC0000A04u, 1},
      {"ME", 0xC0005A04u, 2},
      {"2000", 0x08930005u, 3},
      {"XP", 0x0A280105u, 4},
      {"NT 4.0", 0x05650004u, 0},
      {"Server 2003", 0x0ECE0205u, 0},
      {"Vista", 0x17700006u, 0},
      {"95 family 4.3", 0xC0000304u, 0},
      {"95 family 5.0", 0xC0000005u, 0},
      {"NT 5.90", 0x00005A05u, 0},
      {"NT 4.10", 0x00000A04u, 0},
  };
  testsupport::FakeKernel kernel;
  testsupport::ScopedKernel installed(kernel);
  for (const Case& c : cases) {
    // The fake kernel is already installed, so changing its answer is enough for the next row.
    kernel.SetVersion(c.version);
    EXPECT_EQ(DetectOsKind(), c.kind) << c.name;
  }
}

TEST(DriverDevicePath, NameBeforeTheFirstDot) {
  // Only the first dot counts, and a name without one yields no device name at all, leaving the
  // bare prefix.
  struct Case {
    const char* fileName;
    const char* path;
  } cases[] = {
      {"QN20DISK.PDR", "\\\\.\\QN20DISK"},
      {"HXPORT.SYS", "\\\\.\\HXPORT"},
      {"KB_MRDR.PDR", "\\\\.\\KB_MRDR"},
      {"QNDKPDRV", "\\\\.\\"},
      {"", "\\\\.\\"},
      {".PDR", "\\\\.\\"},
      {"A.B.C", "\\\\.\\A"},
      {"ABCDEFGHIJKLMN.P", "\\\\.\\ABCDEFGHIJKLMN"},  // kept as its first 15 characters
      {"ABCDEFGHIJKLMNO.SYS", "\\\\.\\"},             // the dot falls past the 15 kept
  };
  for (const Case& c : cases) {
    SetDriverFileName(c.fileName);
    EXPECT_EQ(DriverDevicePath(), c.path) << c.fileName;
  }
}

TEST(DriverDevicePath, NamePartOfFifteenCharactersIsNotTaken) {
  // A buffer filled to its last byte, with no terminator, as a 16-byte copy leaves it.
  std::memcpy(DriverFileName, "ABCDEFGHIJKLMNO.", sizeof DriverFileName);
  EXPECT_EQ(DriverDevicePath(), "\\\\.\\");
  // The name is a global shared by the tests, so it is put back to a terminated, empty string.
  SetDriverFileName("");
}

TEST(SetDriverFileName, KeepsAtMostFifteenCharacters) {
  SetDriverFileName("QNDKPDRV.PDR");
  EXPECT_STREQ(DriverFileName, "QNDKPDRV.PDR");
  SetDriverFileName("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  // Fifteen characters leave the sixteenth byte for the terminator.
  EXPECT_STREQ(DriverFileName, "ABCDEFGHIJKLMNO");
  SetDriverFileName("HX.SYS");
  // Six characters and ten zeros make up the whole buffer, so nothing of the longer name before it
  // remains.
  EXPECT_EQ(std::memcmp(DriverFileName, "HX.SYS\0\0\0\0\0\0\0\0\0\0", sizeof DriverFileName), 0);
  // A null pointer is accepted and clears the name like an empty string.
  SetDriverFileName(nullptr);
  EXPECT_STREQ(DriverFileName, "");
}

TEST(IsUsb20Driver, FirstTwelveCharacters) {
  // The comparison is case-sensitive and covers exactly the 12 characters of QN20DISK.PDR: a
  // longer name with that start matches, and one character fewer does not.
  struct Case {
    const char* fileName;
    int usb20;
  } cases[] = {
      {"QN20DISK.PDR", 1}, {"QN20DISK.PDR2", 1}, {"QN20DISK.PD", 0}, {"qn20disk.pdr", 0},
      {"QNDKPDRV.PDR", 0}, {"KB_MRDR.PDR", 0},   {"HXPORT.SYS", 0},  {"", 0},
  };
  for (const Case& c : cases) {
    SetDriverFileName(c.fileName);
    EXPECT_EQ(IsUsb20Driver(), c.usb20) << c.fileName;
  }
}

TEST(ResetOperatorSettings, StartValuesKeepTheDriverName) {
  // Every setting starts away from zero, so one that the reset left out would show.
  IspEnabled = 1;
  SelfDriverSelected = 1;
  MsMode = 1;
  Usb20DriverSelected = 1;
  LinkResult = 2;
  SetDriverFileName("QN20DISK.PDR");
  ResetOperatorSettings();
  EXPECT_EQ(IspEnabled, 0);
  EXPECT_EQ(SelfDriverSelected, 0);
  EXPECT_EQ(MsMode, 0);
  EXPECT_EQ(Usb20DriverSelected, 0);
  EXPECT_EQ(LinkResult, 0);
  EXPECT_STREQ(DriverFileName, "QN20DISK.PDR");
  SetDriverFileName("");
}

}  // namespace
