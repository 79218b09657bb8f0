// SERIAL.TXT, the serial descriptor built from it and the date, and the
// counter's save.
#include "production/serial_counter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/fake_kernel.h"
#include "tests/update/update_fixture.h"

namespace {

using SerialCounterTest = UpdateFilesTest;

// The 26 descriptor bytes for twelve serial characters.
SerialDescriptor DescriptorOf(const char (&characters)[13]) {
  SerialDescriptor descriptor{};
  descriptor[0] = 26;
  descriptor[1] = 3;
  for (std::size_t k = 0; k < 12; ++k) descriptor[2 + 2 * k] = static_cast<std::uint8_t>(characters[k]);
  return descriptor;
}

std::string SerialOf(const SerialDescriptor& descriptor) {
  std::string serial;
  for (std::size_t k = 0; k < 12; ++k) serial += static_cast<char>(descriptor[2 + 2 * k]);
  return serial;
}

void ExpectCounter(std::uint32_t cem, std::uint32_t pc, std::uint32_t cnt) {
  EXPECT_EQ(SerialCounter.CEM, cem);
  EXPECT_EQ(SerialCounter.PC, pc);
  EXPECT_EQ(SerialCounter.CNT, cnt);
}

TEST(NibbleToHexTest, LowFourBitsInUpperCase) {
  const std::string all = "0123456789ABCDEF";
  for (unsigned value = 0; value < 16; ++value) {
    EXPECT_EQ(NibbleToHex(value), all[value]);
    EXPECT_EQ(NibbleToHex(value | 0x70), all[value]);
  }
}

TEST_F(SerialCounterTest, ReadsThreeHexNumbersInTheirForms) {
  const std::pair<const char*, SerialCounterType> cases[] = {
      {"0x12 0x34 0x56 ", {0x12, 0x34, 0x56}},
      {"12 34 56", {0x12, 0x34, 0x56}},
      {"  0XfF\n\t0xff\r\n0xFFFF\n", {0xFF, 0xFF, 0xFFFF}},
      {"0x1 0x2 0x0000010", {1, 2, 0x10}},
  };
  for (const auto& [text, expected] : cases) {
    WriteText("SERIAL.TXT", text);
    ASSERT_TRUE(ReadSerialCounter().ok) << text;
    ExpectCounter(expected.CEM, expected.PC, expected.CNT);
  }
}

TEST_F(SerialCounterTest, RefusesOutOfRangeAndFewerThanThreeNumbers) {
  for (const char* text : {"0x100 0x34 0x56", "0x12 0x100 0x56", "0x12 0x34 0x10000", "0x12 0x34",
                           "0x12 0x34 zz", "", "0x12,0x34,0x56", "-1 0 0", "0x12 0x34 0xFFFFFFFFFFFFFFFFFF",
                           // A field that is no whole number, and a fifth field (the fourth is
                           // a line station's END): "%x" would read 0 or 1 from the first three
                           // and the counter would jump back.
                           "0x1 0x2 0x 10", "0x1 0x2 0x", "0x1 0x2 1g", "0x1g 0x2 0x10",
                           "0 0 0 trailing text", "0x1 0x2 0x10 0x1g", "0x1 0x2 0x10 0x11 0x12"}) {
    SerialCounter = {1, 2, 3};
    WriteText("SERIAL.TXT", text);
    const StepResult result = ReadSerialCounter();
    EXPECT_FALSE(result.ok) << text;
    EXPECT_EQ(result.message, "Error!!! CEM,PC,SERIAL Not Correct !!!");
    ExpectCounter(1, 2, 3);
    EXPECT_EQ(ReadText("SERIAL.TXT"), text);
  }
}

TEST_F(SerialCounterTest, MissingFile) {
  const StepResult result = ReadSerialCounter();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "Error!!!  Can Not Open Serial.txt !!!");
  EXPECT_EQ(result.logText, "Error!!!  Can Not Open Serial.txt !!!");
}

TEST(SerialDescriptorTest, WorkedExample) {
  SerialDescriptor descriptor;
  descriptor.fill(0xEE);
  ASSERT_TRUE(BuildSerialDescriptor({0x12, 0x34, 0x0056}, {2004, 11, 23}, descriptor).ok);
  EXPECT_EQ(descriptor, DescriptorOf("124B17340056"));
}

TEST(SerialDescriptorTest, DayAndYearBitsOfTheFifthCharacter) {
  struct Case {
    platform::LocalDate date;
    const char* serial;
  };
  const Case cases[] = {
      {{2004, 11, 15}, "AB4B0FCDBEEF"},  // day 15: bit 4 clear
      {{2004, 11, 16}, "AB4B10CDBEEF"},  // day 16 sets the low bit
      {{2004, 1, 31}, "AB411FCDBEEF"},  {{2001, 12, 1}, "AB1C01CDBEEF"},
      {{2015, 10, 9}, "ABFA09CDBEEF"},  {{2016, 10, 9}, "AB0A29CDBEEF"},  // Y 16..31 adds 2
      {{2031, 10, 16}, "ABFA30CDBEEF"}, {{2032, 10, 16}, "AB0A50CDBEEF"},
      {{2127, 6, 30}, "ABF6FECDBEEF"},  // Y 127: three high bits 7
      {{2128, 6, 30}, "AB061ECDBEEF"},  // only three bits of Y's high nibble are kept
  };
  for (const Case& c : cases) {
    SerialDescriptor descriptor;
    ASSERT_TRUE(BuildSerialDescriptor({0xAB, 0xCD, 0xBEEF}, c.date, descriptor).ok) << c.date.year;
    EXPECT_EQ(SerialOf(descriptor), c.serial) << c.date.year << "-" << c.date.month << "-" << c.date.day;
  }
}

TEST(SerialDescriptorTest, YearTwoThousandOrEarlierIsRefused) {
  for (int year : {2000, 1999, 0}) {
    SerialDescriptor descriptor;
    const StepResult result = BuildSerialDescriptor({0x12, 0x34, 0x56}, {year, 6, 1}, descriptor);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Error!!! Year too small, " + std::to_string(year));
  }
}

TEST(SerialDescriptorTest, TakesTheCounterInMemoryAndTheKernelsDate) {
  testsupport::FakeKernel kernel;
  testsupport::ScopedKernel installed(kernel);
  kernel.SetLocalDate({2004, 11, 23});
  SerialCounter = {0x12, 0x34, 0x0056};
  SerialDescriptor descriptor;
  ASSERT_TRUE(BuildSerialDescriptor(descriptor).ok);
  EXPECT_EQ(descriptor, DescriptorOf("124B17340056"));
  kernel.SetLocalDate({2000, 12, 31});
  EXPECT_EQ(BuildSerialDescriptor(descriptor).message, "Error!!! Year too small, 2000");
}

TEST_F(SerialCounterTest, SaveAdvancesAndWritesTheExactFormat) {
  WriteText("SERIAL.TXT", "0x12 0x34 0x56");
  ASSERT_TRUE(ReadSerialCounter().ok);
  ASSERT_TRUE(SaveSerialCounter().ok);
  EXPECT_EQ(ReadText("SERIAL.TXT"), "0x12 0x34 0x57 ");
  ExpectCounter(0x12, 0x34, 0x57);
  EXPECT_FALSE(std::filesystem::exists(kSerialTempFileName));
  ASSERT_TRUE(ReadSerialCounter().ok);
  ExpectCounter(0x12, 0x34, 0x57);
}

TEST_F(SerialCounterTest, CountWrapsAt0xFFFF) {
  SerialCounter = {0xAB, 0x0C, 0xFFFE};
  ASSERT_TRUE(SaveSerialCounter().ok);
  EXPECT_EQ(ReadText("SERIAL.TXT"), "0xab 0xc 0xffff ");
  ASSERT_TRUE(SaveSerialCounter().ok);
  EXPECT_EQ(ReadText("SERIAL.TXT"), "0xab 0xc 0x0 ");
  ExpectCounter(0xAB, 0x0C, 0);
}

TEST_F(SerialCounterTest, AFullDiskLeavesTheOldFile) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to fill the disk with";
  WriteText("SERIAL.TXT", "0x12 0x34 0x56 ");
  SerialCounter = {0x12, 0x34, 0x56};
  // Every write to the new file then fails as on a full disk.
  std::filesystem::create_symlink("/dev/full", kSerialTempFileName);
  const StepResult result = SaveSerialCounter();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "nError!!! Cannot save [SERIAL.TXT], program terminate");
  EXPECT_EQ(ReadText("SERIAL.TXT"), "0x12 0x34 0x56 ");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(kSerialTempFileName)));
  ExpectCounter(0x12, 0x34, 0x57);  // memory keeps the new value
}

TEST_F(SerialCounterTest, AReplaceThatFailsLeavesTheOldFileAndNoNewOne) {
  // SERIAL.TXT as a directory with an entry: the new file cannot take its place.
  std::filesystem::create_directory("SERIAL.TXT");
  WriteText("SERIAL.TXT/keep", "old");
  SerialCounter = {1, 2, 3};
  EXPECT_EQ(SaveSerialCounter().message, "nError!!! Cannot save [SERIAL.TXT], program terminate");
  EXPECT_EQ(ReadText("SERIAL.TXT/keep"), "old");
  EXPECT_FALSE(std::filesystem::exists(kSerialTempFileName));
}

TEST_F(SerialCounterTest, ANewFileThatCannotBeCreatedLeavesTheOldFile) {
  WriteText("SERIAL.TXT", "0x1 0x2 0x3 ");
  std::filesystem::create_directory(kSerialTempFileName);
  SerialCounter = {1, 2, 3};
  EXPECT_EQ(SaveSerialCounter().message, "nError!!! Cannot save [SERIAL.TXT], program terminate");
  EXPECT_EQ(ReadText("SERIAL.TXT"), "0x1 0x2 0x3 ");
}

TEST_F(SerialCounterTest, ALeftoverNewFileFromACrashIsReplaced) {
  WriteText("SERIAL.TXT", "0x1 0x2 0x3 ");
  WriteText(kSerialTempFileName, "0x1 0x2 0x");  // a write cut short before its rename
  SerialCounter = {1, 2, 3};
  ASSERT_TRUE(SaveSerialCounter().ok);
  EXPECT_EQ(ReadText("SERIAL.TXT"), "0x1 0x2 0x4 ");
  EXPECT_FALSE(std::filesystem::exists(kSerialTempFileName));
}

// Each step of the save fails in turn, on both Windows families: the file
// then holds the old or the new counter (or, between the remove and the
// rename of the Windows 95 family, only a complete SERIAL.NEW that the next
// read puts in place), never a part of one, and the session's next save puts
// the new counter on the disk.
// A power cut just after the save must not bring the old counter back:
// the rename is on the disk when the save returns, on both families.
TEST_F(SerialCounterTest, TheReplaceIsOnTheDiskWhenTheSaveReturns) {
  for (const platform::DWORD version : {0x0A280105u, 0xC0000A04u}) {
    SCOPED_TRACE(version);
    WriteText("SERIAL.TXT", "0x12 0x34 0x56");
    kernel_.SetVersion(version);
    ASSERT_TRUE(ReadSerialCounter().ok);
    ASSERT_TRUE(SaveSerialCounter().ok);
    EXPECT_TRUE(kernel_.Files().RenameOnDisk("SERIAL.TXT"));
  }
}

TEST_F(SerialCounterTest, EveryStepOfTheSaveCanFailAndNothingIsLost) {
  const std::string kOld = "0x12 0x34 0x56 ";
  const std::string kNew = "0x12 0x34 0x57 ";
  constexpr platform::DWORD kNt = 0x0A280105u;
  constexpr platform::DWORD k98 = 0xC0000A04u;
  struct Case {
    const char* call;
    const char* path;
    platform::DWORD version;
    const std::string& left;  // what the next session reads
  };
  const Case cases[] = {
      {"CreateFileA", "SERIAL.NEW", kNt, kOld},      {"WriteFile", "SERIAL.NEW", kNt, kOld},
      {"FlushFileBuffers", "SERIAL.NEW", kNt, kOld}, {"CloseHandle", "SERIAL.NEW", kNt, kOld},
      {"MoveFileExA", "SERIAL.TXT", kNt, kOld},      {"CreateFileA", "SERIAL.NEW", k98, kOld},
      {"WriteFile", "SERIAL.NEW", k98, kOld},        {"FlushFileBuffers", "SERIAL.NEW", k98, kOld},
      {"CloseHandle", "SERIAL.NEW", k98, kOld},      {"DeleteFileA", "SERIAL.TXT", k98, kOld},
      {"MoveFileA", "SERIAL.TXT", k98, kNew},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + (c.version == k98 ? " on 98" : " on XP"));
    std::filesystem::remove(kSerialTempFileName);
    WriteText("SERIAL.TXT", kOld);
    kernel_.SetVersion(c.version);
    SerialSavePending = false;
    ASSERT_TRUE(ReadSerialCounter().ok);
    kernel_.Files().FailNext(c.call, c.path, platform::ERROR_DISK_FULL);
    EXPECT_EQ(SaveSerialCounter().message, "nError!!! Cannot save [SERIAL.TXT], program terminate");
    EXPECT_FALSE(kernel_.Files().FailurePending());
    EXPECT_TRUE(SerialSavePending);
    ExpectCounter(0x12, 0x34, 0x57);
    // A crash now: the next session reads what the disk holds.
    SerialCounter = SerialCounterType{};
    ASSERT_TRUE(ReadSerialCounter().ok);
    EXPECT_EQ(ReadText("SERIAL.TXT"), c.left);
    EXPECT_FALSE(std::filesystem::exists(kSerialTempFileName));
    // Without the crash the session holds the new counter and saves it again.
    SerialCounter = {0x12, 0x34, 0x57};
    EXPECT_TRUE(SettlePendingSave().ok);
    EXPECT_FALSE(SerialSavePending);
    SerialCounter = SerialCounterType{};
    ASSERT_TRUE(ReadSerialCounter().ok);
    ExpectCounter(0x12, 0x34, 0x57);
    EXPECT_FALSE(std::filesystem::exists(kSerialTempFileName));
  }
}

// The Windows 95 family stopped between removing SERIAL.TXT and renaming
// SERIAL.NEW: a complete new file is put in place; a part of one never is.
TEST_F(SerialCounterTest, OnlyACompleteNewFileReplacesAMissingCounter) {
  const std::pair<std::string, bool> cases[] = {
      {"0x12 0x34 0x57 ", true},
      {"0x12 0x34 0x5", false},
      {"0x12 0x34 0x57", false},
      {"", false},
  };
  for (const auto& [text, used] : cases) {
    SCOPED_TRACE(text);
    std::filesystem::remove("SERIAL.TXT");
    WriteText(kSerialTempFileName, text);
    const StepResult read = ReadSerialCounter();
    EXPECT_EQ(read.ok, used);
    if (used) {
      ExpectCounter(0x12, 0x34, 0x57);
      EXPECT_EQ(ReadText("SERIAL.TXT"), text);
    } else {
      EXPECT_EQ(read.message, "Error!!!  Can Not Open Serial.txt !!!");
      EXPECT_FALSE(std::filesystem::exists("SERIAL.TXT"));
    }
  }
}

// A counter shared through a link is rewritten where the link points; the
// link stays a link.
TEST_F(SerialCounterTest, ALinkedCounterIsReplacedAtItsTarget) {
  std::filesystem::create_directory("shared");
  WriteText("shared/COUNTER.TXT", "0x1 0x2 0x3 ");
  std::filesystem::create_symlink("shared/COUNTER.TXT", "SERIAL.TXT");
  ASSERT_TRUE(ReadSerialCounter().ok);
  ASSERT_TRUE(CheckSerialCounterSavable().ok);
  ASSERT_TRUE(SaveSerialCounter().ok);
  EXPECT_TRUE(std::filesystem::is_symlink("SERIAL.TXT"));
  EXPECT_EQ(ReadText("shared/COUNTER.TXT"), "0x1 0x2 0x4 ");
  EXPECT_FALSE(std::filesystem::exists("shared/SERIAL.NEW"));
  EXPECT_FALSE(std::filesystem::exists(kSerialTempFileName));
}

// What must hold before a run sends the serial that the save will need.
TEST_F(SerialCounterTest, ACounterThatCannotBeSavedIsFoundBeforehand) {
  const std::string kFailed = "nError!!! Cannot save [SERIAL.TXT], program terminate";
  WriteText("SERIAL.TXT", "0x1 0x2 0x3 ");
  EXPECT_TRUE(CheckSerialCounterSavable().ok);
  EXPECT_FALSE(std::filesystem::exists(kSerialTempFileName)) << "the probe leaves nothing behind";

  std::filesystem::permissions("SERIAL.TXT", std::filesystem::perms::owner_read);
  EXPECT_EQ(CheckSerialCounterSavable().message, kFailed);
  // Replacing it anyway is what a write-protected counter must never see.
  SerialCounter = {1, 2, 3};
  EXPECT_FALSE(SaveSerialCounter().ok);
  EXPECT_EQ(ReadText("SERIAL.TXT"), "0x1 0x2 0x3 ");
  std::filesystem::permissions("SERIAL.TXT", std::filesystem::perms::owner_all);

  std::filesystem::create_directory(kSerialTempFileName);
  EXPECT_EQ(CheckSerialCounterSavable().message, kFailed);
  std::filesystem::remove(kSerialTempFileName);

  std::filesystem::remove("SERIAL.TXT");
  std::filesystem::create_directory("SERIAL.TXT");
  EXPECT_EQ(CheckSerialCounterSavable().message, kFailed);
}

TEST_F(SerialCounterTest, PeekingTheNextSerialWritesNothing) {
  kernel_.SetLocalDate({2004, 11, 23});
  WriteText("SERIAL.TXT", "0x12 0x34 0x56");
  std::string serial;
  ASSERT_TRUE(PeekNextSerial(serial));
  EXPECT_EQ(serial, "124B17340056");
  EXPECT_EQ(ReadText("SERIAL.TXT"), "0x12 0x34 0x56");
  ExpectCounter(0, 0, 0);
  // A save that failed: the counter in memory is the next one.
  SerialCounter = {0x12, 0x34, 0x57};
  SerialSavePending = true;
  ASSERT_TRUE(PeekNextSerial(serial));
  EXPECT_EQ(serial, "124B17340057");
  SerialSavePending = false;
  std::filesystem::remove("SERIAL.TXT");
  EXPECT_FALSE(PeekNextSerial(serial));
}

}  // namespace
