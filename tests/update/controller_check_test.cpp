// The fifteen checks of image family against controller, in their order.
#include "update/controller_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/update/update_fixture.h"

namespace {

// Fifteen rows share these three texts, so a matching text alone does not prove which row refused.
// The cases marked "before row" use a pair whose later row has a different text, which makes the
// order visible.
constexpr const char* kHardware = "nError!!! HardWare version not correct!!!";
constexpr const char* kEncoding = "nError!!! Firmware encoding not correct!!!";
constexpr const char* kFirmware = "nError!!! This Firmware not correct!!!";

// The marker stands before the type here, the reverse of their places in the image. The third byte
// of hw is the revision letter in ASCII: 0x42 is B, 0x43 is C.
struct Case {
  const char* name;
  std::uint8_t marker;
  std::uint8_t type;
  std::uint8_t hw[3];
  const char* text;  // nullptr: the image passes
};

StepResult Check(const Case& c) {
  // The image is a global shared by all cases, so it is emptied first and nothing of the previous
  // case remains.
  FirmwareImage = FirmwareImageType{};
  // The type goes into byte 0 and the marker into byte 1.
  FirmwareImage.bytes[0] = c.type;
  FirmwareImage.bytes[1] = c.marker;
  FirmwareImage.length = 0x4000;
  // Six hex digits and the closing zero: {0x47, 0x35, 0x43} becomes "473543". The check receives
  // the same revision both as bytes and as this text.
  char code[7];
  std::snprintf(code, sizeof code, "%02x%02x%02x", c.hw[0], c.hw[1], c.hw[2]);
  return CheckImageForController(c.hw, code);
}

void ExpectOutcome(const Case& c) {
  // Adds the case's name to each failure below, since all cases of a test run through the same
  // lines.
  SCOPED_TRACE(c.name);
  const StepResult result = Check(c);
  if (c.text == nullptr) {
    // A pass needs both a true result and an empty message.
    EXPECT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.message, "");
  } else {
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, c.text);
  }
}

// Each case fails its own row first, though for some a later row fails too.
TEST(ControllerCheckTest, EachRowRefusesWithItsText) {
  // The high half of the type does not count everywhere. Row 1 refuses 0x12 just like 0x02, but
  // rows 5, 11 and 15 refuse 0x13 on 6837, 0x19 on 6939 and 0x16 on 6858, although types 3, 9 and
  // 6 pass on those controllers in the test below.
  const Case cases[] = {
      {"1: FE nibble 2 on 4713", 0xFE, 0x02, {0x47, 0x13, 0x41}, kHardware},
      {"1: FE nibble 2 on 4735 revision B", 0xFE, 0x02, {0x47, 0x35, 0x42}, kHardware},
      {"1: FE 0x12 on 6947 (before row 13)", 0xFE, 0x12, {0x69, 0x47, 0x41}, kHardware},
      {"2: 4735C with FE 1", 0xFE, 0x01, {0x47, 0x35, 0x43}, kEncoding},
      {"2: 4735C with FC 2", 0xFC, 0x02, {0x47, 0x35, 0x43}, kEncoding},
      {"3: 4778C with FC 4 (before row 6)", 0xFC, 0x04, {0x47, 0x78, 0x43}, kEncoding},
      {"4: FE 3 on 4713", 0xFE, 0x03, {0x47, 0x13, 0x41}, kHardware},
      {"5: 6849 with FE 1", 0xFE, 0x01, {0x68, 0x49, 0x41}, kFirmware},
      {"5: 6837 with FE 0x13", 0xFE, 0x13, {0x68, 0x37, 0x41}, kFirmware},
      {"6: FC 4 on 6823 (before row 15)", 0xFC, 0x04, {0x68, 0x23, 0x41}, kHardware},
      {"7: 6877 with FE 5 (before row 14)", 0xFE, 0x05, {0x68, 0x77, 0x41}, kFirmware},
      {"7: 6915 with FE 4", 0xFE, 0x04, {0x69, 0x15, 0x41}, kFirmware},
      {"8: FE 7 on 6947 (before row 13)", 0xFE, 0x07, {0x69, 0x47, 0x41}, kHardware},
      {"9: 6886 with FC 1", 0xFC, 0x01, {0x68, 0x86, 0x41}, kFirmware},
      {"10: FE 9 on 4759", 0xFE, 0x09, {0x47, 0x59, 0x41}, kHardware},
      {"11: 6939 with FE 0x19", 0xFE, 0x19, {0x69, 0x39, 0x41}, kFirmware},
      {"12: FE 8 on 4713", 0xFE, 0x08, {0x47, 0x13, 0x41}, kHardware},
      {"13: 6947 with FE 1", 0xFE, 0x01, {0x69, 0x47, 0x41}, kFirmware},
      {"14: FE 6 on 4735 revision B", 0xFE, 0x06, {0x47, 0x35, 0x42}, kHardware},
      {"14: FE 5 on 6811 is row 7 first", 0xFE, 0x05, {0x68, 0x11, 0x41}, kFirmware},
      {"15: 6858 with FE 0x16", 0xFE, 0x16, {0x68, 0x58, 0x41}, kEncoding},
      {"15: 6823 with FE 1", 0xFE, 0x01, {0x68, 0x23, 0x43}, kEncoding},
  };
  for (const Case& c : cases) ExpectOutcome(c);
}

TEST(ControllerCheckTest, EachFamilyPassesForItsControllers) {
  // The cases called unlisted pass because neither the image nor the controller is tied to a
  // family there. The same images fail on a controller with a family of its own: FC 1 on 6886 is
  // refused by row 9, FE 4 on 6915 by row 7.
  const Case cases[] = {
      {"FE 1 on 4713", 0xFE, 0x01, {0x47, 0x13, 0x41}, nullptr},
      {"FE 1 on 4759", 0xFE, 0x01, {0x47, 0x59, 0x43}, nullptr},
      {"FE 1 on 4735 revision B", 0xFE, 0x01, {0x47, 0x35, 0x42}, nullptr},
      {"FE 1 on an unnamed controller", 0xFE, 0x01, {0x12, 0x34, 0x43}, nullptr},
      {"FE 2 on 4735C", 0xFE, 0x02, {0x47, 0x35, 0x43}, nullptr},
      {"FE 0x12 on 4778C", 0xFE, 0x12, {0x47, 0x78, 0x43}, nullptr},
      {"FE 3 on 6837", 0xFE, 0x03, {0x68, 0x37, 0x41}, nullptr},
      {"FE 3 on 6849", 0xFE, 0x03, {0x68, 0x49, 0x41}, nullptr},
      {"FC 4 on 6811", 0xFC, 0x04, {0x68, 0x11, 0x41}, nullptr},
      {"FC 4 on 6862", 0xFC, 0x04, {0x68, 0x62, 0x41}, nullptr},
      {"FC 4 on 6877", 0xFC, 0x04, {0x68, 0x77, 0x41}, nullptr},
      {"FC 4 on 6915", 0xFC, 0x04, {0x69, 0x15, 0x41}, nullptr},
      {"FE 5 on 6823", 0xFE, 0x05, {0x68, 0x23, 0x41}, nullptr},
      {"FE 6 on 6858", 0xFE, 0x06, {0x68, 0x58, 0x41}, nullptr},
      {"FE 7 on 6886", 0xFE, 0x07, {0x68, 0x86, 0x41}, nullptr},
      {"FE 7 on 6928", 0xFE, 0x07, {0x69, 0x28, 0x41}, nullptr},
      {"FE 8 on 6947", 0xFE, 0x08, {0x69, 0x47, 0x41}, nullptr},
      {"FE 9 on 6898", 0xFE, 0x09, {0x68, 0x98, 0x41}, nullptr},
      {"FE 9 on 6939", 0xFE, 0x09, {0x69, 0x39, 0x41}, nullptr},
      {"FC 1 (unlisted) on 4713", 0xFC, 0x01, {0x47, 0x13, 0x41}, nullptr},
      {"FE 4 (unlisted) on 4735 revision D", 0xFE, 0x04, {0x47, 0x35, 0x44}, nullptr},
  };
  // With no text in any row, ExpectOutcome() takes its passing branch for each case.
  for (const Case& c : cases) ExpectOutcome(c);
}

}  // namespace
