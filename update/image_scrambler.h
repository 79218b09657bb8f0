// The ImageScrambler: the chained byte scrambler over the payload of 0xFE
// images. Payload position p uses the transform of slot p mod 16; a
// transform maps one byte with the help of the previous plain byte and the
// previous scrambled byte, which start at 0 on each pass. Bytes of the plain
// window pass unchanged and leave that state alone.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kScramblerSlots = 16;

struct ScramblerState {
  std::uint8_t previousPlain = 0;
  std::uint8_t previousScrambled = 0;
};

// One byte through the transform of `slot` (taken mod 16); both update the
// state with the plain and the scrambled byte.
std::uint8_t EncodeByte(std::size_t slot, ScramblerState& state, std::uint8_t plain);
std::uint8_t DecodeByte(std::size_t slot, ScramblerState& state, std::uint8_t scrambled);

// A whole pass over `length` payload bytes from `in` to `out` (which may be
// the same buffer), starting from a fresh state; positions p with
// plainStart <= p < plainStart + plainLength are copied.
void EncodePayload(const std::uint8_t* in, std::uint8_t* out, std::size_t length, std::uint32_t plainStart,
                   std::uint32_t plainLength);
void DecodePayload(const std::uint8_t* in, std::uint8_t* out, std::size_t length, std::uint32_t plainStart,
                   std::uint32_t plainLength);
