// The image scrambler: every decode undoes its encode, for any state, byte
// and plain window.
#include "update/image_scrambler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ImageScramblerTest, DecodeInvertsEncodeForEverySlotByteAndRandomStates) {
  // The fixed seed gives the same states on each run, so a failure can be repeated. The braces
  // below also evaluate the two calls from left to right, which keeps the pair of bytes the same.
  std::mt19937 random(20041123);
  for (int round = 0; round < 2000; ++round) {
    const ScramblerState start{static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())};
    for (std::size_t slot = 0; slot < kScramblerSlots; ++slot) {
      for (unsigned value = 0; value < 256; ++value) {
        const auto plain = static_cast<std::uint8_t>(value);
        // Each side works on its own copy, since the call moves the state on. Sharing one would
        // let the decoder start from the state after the byte.
        ScramblerState encoder = start;
        ScramblerState decoder = start;
        const std::uint8_t scrambled = EncodeByte(slot, encoder, plain);
        ASSERT_EQ(DecodeByte(slot, decoder, scrambled), plain) << "slot " << slot << " byte " << value;
        // Both sides move on to the same state.
        ASSERT_EQ(encoder.previousPlain, plain);
        ASSERT_EQ(encoder.previousScrambled, scrambled);
        ASSERT_EQ(decoder.previousPlain, plain);
        ASSERT_EQ(decoder.previousScrambled, scrambled);
      }
    }
  }
}

TEST(ImageScramblerTest, SlotIsThePositionModulo16) {
  for (std::size_t slot = 0; slot < kScramblerSlots; ++slot) {
    ScramblerState a{0x12, 0x34};
    ScramblerState b{0x12, 0x34};
    // Adding 16 * 37 = 592 moves the position by whole rounds of 16. Two equal states are needed
    // because the first call changes the one it is given.
    EXPECT_EQ(EncodeByte(slot, a, 0x5C), EncodeByte(slot + 16 * 37, b, 0x5C)) << slot;
  }
}

TEST(ImageScramblerTest, PayloadRoundTripWithRandomDataAndWindows) {
  std::mt19937 random(65536);
  for (int round = 0; round < 200; ++round) {
    // The size runs from 1 to 4096. It must not be 0, because the window start below is taken
    // modulo the size.
    Bytes plain(1 + random() % 4096);
    for (std::uint8_t& byte : plain) byte = static_cast<std::uint8_t>(random());
    // Windows inside, at the edges of, past the end of, and wrapping 32 bits.
    const std::uint32_t starts[] = {0, static_cast<std::uint32_t>(random() % plain.size()), 0xFFFFFF00u};
    // The start repeats every 3 rounds and the longest length every 5, so each start meets it
    // within 15 rounds. A start of 0xFFFFFF00 with a length of 600 wraps to an end of 344.
    const std::uint32_t start = starts[round % 3];
    const std::uint32_t length = round % 5 == 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(random() % 600);
    Bytes scrambled(plain.size());
    EncodePayload(plain.data(), scrambled.data(), plain.size(), start, length);
    Bytes decoded(plain.size());
    DecodePayload(scrambled.data(), decoded.data(), plain.size(), start, length);
    ASSERT_EQ(decoded, plain) << "round " << round;
    // In place, as the insertion of the bitmap map does it.
    DecodePayload(scrambled.data(), scrambled.data(), plain.size(), start, length);
    ASSERT_EQ(scrambled, plain) << "round " << round;
  }
}

TEST(ImageScramblerTest, PlainWindowPassesUnchangedAndLeavesTheChainAlone) {
  Bytes plain(256, 0);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 3);
  Bytes once(plain.size());
  // Start 100 and length 40 cover bytes 100 to 139, so byte 140 is scrambled again and chains on
  // from byte 99.
  EncodePayload(plain.data(), once.data(), plain.size(), 100, 40);
  EXPECT_EQ(Bytes(once.begin() + 100, once.begin() + 140), Bytes(plain.begin() + 100, plain.begin() + 140));

  // Other bytes in the window change nothing outside it.
  Bytes changed = plain;
  for (std::size_t i = 100; i < 140; ++i) changed[i] = 0xA5;
  Bytes twice(plain.size());
  EncodePayload(changed.data(), twice.data(), plain.size(), 100, 40);
  EXPECT_EQ(Bytes(twice.begin(), twice.begin() + 100), Bytes(once.begin(), once.begin() + 100));
  EXPECT_EQ(Bytes(twice.begin() + 140, twice.end()), Bytes(once.begin() + 140, once.end()));
}

TEST(ImageScramblerTest, ScramblesAndChains) {
  Bytes zeros(64, 0);
  Bytes scrambled(zeros.size());
  EncodePayload(zeros.data(), scrambled.data(), zeros.size(), 0, 0);
  std::size_t unchanged = 0;
  // The input is all zeros, so a zero in the output is a byte that did not change. A few may do so
  // by chance, hence a limit and not a demand for none.
  for (std::uint8_t byte : scrambled) unchanged += byte == 0;
  EXPECT_LT(unchanged, 8u);
  // A changed byte changes what follows it, not only itself.
  Bytes one = zeros;
  // Bytes 0 to 2 come before the change and must stay equal. Byte 4 has the same plain value in
  // both runs, so a difference there can come only from the chained state.
  one[3] = 1;
  Bytes other(zeros.size());
  EncodePayload(one.data(), other.data(), one.size(), 0, 0);
  EXPECT_EQ(Bytes(other.begin(), other.begin() + 3), Bytes(scrambled.begin(), scrambled.begin() + 3));
  EXPECT_NE(other[4], scrambled[4]);
}

}  // namespace
