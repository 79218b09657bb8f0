// SERIAL.TXT, the serial descriptor built from it and the date, and the
// counter's save.
#include "update/serial_counter.h"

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
      {"0 0 0 trailing text", {0, 0, 0}},
  };
  for (const auto& [text, expected] : cases) {
    WriteText("SERIAL.TXT", text);
    ASSERT_TRUE(ReadSerialCounter().ok) << text;
    ExpectCounter(expected.CEM, expected.PC, expected.CNT);
  }
}

TEST_F(SerialCounterTest, RefusesOutOfRangeAndFewerThanThreeNumbers) {
  for (const char* text :
       {"0x100 0x34 0x56", "0x12 0x100 0x56", "0x12 0x34 0x10000", "0x12 0x34", "0x12 0x34 zz", "",
        "0x12,0x34,0x56", "-1 0 0", "0x12 0x34 0xFFFFFFFFFFFFFFFFFF"}) {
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

}  // namespace
