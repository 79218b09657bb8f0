// The information block's reset and the firmware-revision text.
#include "devicelink/info_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

TEST(InfoBlock, ResetZeroesAllButTheOemAndCemCodes) {
  // The filler differs from both 0x00 and 0xFF, so a byte that the reset skips cannot pass for a
  // reset one.
  std::memset(InfoBlock, 0xA5, sizeof InfoBlock);
  ResetInfoBlock();
  std::array<std::uint8_t, kInfoBlockSize> expected{};
  expected[154] = 0xFF;
  expected[155] = 0xFF;
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), InfoBlock));
}

TEST(FormatFirmwareRevision, EveryField) {
  // The first byte is hex without padding, the next two are padded to two digits. The year is
  // "200" followed by the byte in hex, so 0x04 gives 2004 and 0x0A gives 200a, while month and day
  // are decimal.
  struct Case {
    std::uint8_t revision[8];
    const char* text;
  } cases[] = {
      {{0x01, 0x23, 0x05, 0x04, 12, 31, 0x07, 0x1A}, "1.23.05-2004-12-31[OEM-07][CEM-1a]"},
      {{0x00, 0x00, 0x00, 0x00, 0, 0, 0x00, 0x00}, "0.00.00-2000-00-00[OEM-00][CEM-00]"},
      {{0x1B, 0x0A, 0xC0, 0x0A, 1, 9, 0xFF, 0xFF}, "1b.0a.c0-200a-01-09[OEM-ff][CEM-ff]"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 255, 255, 0xFF, 0xFF}, "ff.ff.ff-200ff-255-255[OEM-ff][CEM-ff]"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFirmwareRevision(c.revision), c.text);
}

}  // namespace
