// Command blocks byte for byte, and the reader's length rule.
#include "devicelink/vendor_command.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Compares the 12-byte command blocks that the builder functions return with literal bytes, and
// checks how a transfer length is padded. The blocks without a length come first, then the image
// transfer over a grid of lengths and modes, and last the padding to whole 512-byte blocks.
// Lengths around 512 and 65536 are in the tables because the block count steps at the one and the
// 16-bit fields wrap at the other.
TEST(VendorCommand, FixedBlocks) {
  struct Case {
    const char* name;
    VendorCommand actual;
    VendorCommand expected;
  } cases[] = {
      {"INQUIRY", InquiryCommand(0), {0x12, 0, 0, 0, 0x24, 0, 0, 0, 0, 0, 0, 0}},
      {"INQUIRY lun 1", InquiryCommand(1), {0x12, 0x20, 0, 0, 0x24, 0, 0, 0, 0, 0, 0, 0}},
      {"INQUIRY ASPI", AspiInquiryCommand(), {0x12, 0, 0, 0, 0x28, 0, 0, 0, 0, 0, 0, 0}},
      {"FF 13", ReadInfoBlockFirstCommand(), {0xFF, 0x13, 0x00, 0x07, 0xFF, 0x00, 0, 0, 0x01, 0, 0, 0}},
      {"FF 03", ReadInfoBlockSecondCommand(), {0xFF, 0x03, 0x00, 0x07, 0xFF, 0x00, 0, 0, 0x01, 0, 0, 0}},
      {"06 05", ReadInfoBlock06Command(), {0x06, 0x05, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0}},
      {"06 BF", EnterIspCommand(), {0x06, 0xBF, 0, 0, 0x08, 0x08, 0, 0, 0, 0, 0, 0}},
      {"06 BF pass-through", PassThroughEnterIspCommand(), {0x06, 0xBF, 0, 0, 0x08, 0x00, 0, 0, 0, 0, 0, 0}},
      {"06 B0", GetIspStatusCommand(), {0x06, 0xB0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
  // The ASPI INQUIRY counts as six bytes, although its array has twelve like the others.
  EXPECT_EQ(kAspiInquiryCommandLength, 6u);
}

// LL and LH are the low and high byte of the length, BB the number of 512-byte blocks rounded up.
// 40000 is 0x9C40, so LL is 40 and LH 9C, and 78.125 blocks become 79, or 4F. 65536 leaves zero in
// all three.
TEST(VendorCommand, TransferImageEveryModeAndLength) {
  struct Length {
    std::uint32_t length;
    std::uint8_t ll, lh, bb;
  } lengths[] = {
      {1, 0x01, 0x00, 0x01},     {512, 0x00, 0x02, 0x01},   {513, 0x01, 0x02, 0x02},
      {600, 0x58, 0x02, 0x02},   {40000, 0x40, 0x9C, 0x4F}, {65535, 0xFF, 0xFF, 0x80},
      {65536, 0x00, 0x00, 0x00},
  };
  // Mode 0 alone gives B1; the others give B2, and the mode itself goes into byte 2 unchanged.
  struct Mode {
    unsigned mode;
    std::uint8_t subCode;
  } modes[] = {{0, 0xB1}, {1, 0xB2}, {2, 0xB2}, {0xFF, 0xB2}};
  const std::uint8_t romSelect = 0x5C;
  for (const Length& l : lengths) {
    for (const Mode& m : modes) {
      const VendorCommand expected = {
          0x06, m.subCode, static_cast<std::uint8_t>(m.mode), romSelect, l.ll, l.lh, l.bb, 0, 0, 0, 0, 0};
      EXPECT_EQ(TransferImageCommand(m.mode, romSelect, l.length), expected)
          << "length " << l.length << " mode " << m.mode;
    }
  }
}

TEST(VendorCommand, TransferImageWithoutRomSelect) {
  const VendorCommand expected = {0x06, 0xB1, 0x00, 0x00, 0x00, 0x04, 0x02, 0, 0, 0, 0, 0};
  EXPECT_EQ(TransferImageCommand(0, 0, 1024), expected);
}

// The length is cut to 16 bits before it is rounded up, not after: 65025 becomes 128 blocks or
// 65536, while 65537 is cut to 1 and gives 512.
TEST(VendorCommand, PaddedLengthKeepsSixteenBits) {
  struct Case {
    std::uint32_t length, padded;
  } cases[] = {
      {0, 0},       {1, 512},       {511, 512},     {512, 512},     {513, 1024}, {600, 1024},
      {1000, 1024}, {65024, 65024}, {65025, 65536}, {65535, 65536}, {65536, 0},  {65537, 512},
  };
  for (const Case& c : cases) EXPECT_EQ(PaddedLength(c.length), c.padded) << "length " << c.length;
}

}  // namespace
