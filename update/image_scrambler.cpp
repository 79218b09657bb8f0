/*
 * Scrambles and unscrambles payload bytes with a table of sixteen transform and key pairs. A pass
 * walks the payload in order, picks the slot from the position and carries the last plain and
 * scrambled byte along in ScramblerState. Because of that chain, decoding must start at position 0
 * with the same plain window the encoding used.
 */
#include "update/image_scrambler.h"

#include <array>

namespace {

// The four transforms. Each is a bijection of the byte for any state, so
// the decode below undoes it exactly:
//   XorScrambled   s = p ^ previousScrambled ^ key
//   AddPlain       s = p + previousPlain + key            (mod 256)
//   RotateXor      s = rotl(p ^ key, key mod 7 + 1) ^ previousPlain
//   SubtractChain  s = (p ^ key) - previousScrambled      (mod 256)
enum class Transform : std::uint8_t { XorScrambled, AddPlain, RotateXor, SubtractChain };

struct Slot {
  Transform transform;
  std::uint8_t key;
};

constexpr std::array<Slot, kScramblerSlots> kSlots = {{
    {Transform::XorScrambled, 0x5A},
    {Transform::AddPlain, 0x3C},
    {Transform::RotateXor, 0x9D},
    {Transform::SubtractChain, 0xA7},
    {Transform::AddPlain, 0x91},
    {Transform::XorScrambled, 0xC3},
    {Transform::SubtractChain, 0x1E},
    {Transform::RotateXor, 0x34},
    {Transform::XorScrambled, 0x6D},
    {Transform::RotateXor, 0x6B},
    {Transform::AddPlain, 0xE2},
    {Transform::SubtractChain, 0x48},
    {Transform::RotateXor, 0xE8},
    {Transform::XorScrambled, 0xF0},
    {Transform::SubtractChain, 0x87},
    {Transform::AddPlain, 0x2B},
}};

// Expects a count of 1 to 7. The shift is done in int, and the cast drops the bits that the right
// shift has already brought back in at the bottom.
std::uint8_t RotateLeft(std::uint8_t value, unsigned count) {
  return static_cast<std::uint8_t>((value << count) | (value >> (8 - count)));
}

// Key 0x9D is 157, and 157 mod 7 is 3, so the count is 4.
unsigned RotateCount(std::uint8_t key) {
  return key % 7u + 1u;
}

// From a fresh state, 0x12 in slot 0 gives 0x12 ^ 0 ^ 0x5A = 0x48. Then 0x34 in slot 1 gives 0x34
// + 0x12 + 0x3C = 0x82; decoding subtracts the same two values and returns 0x34.
std::uint8_t Encode(const Slot& slot, const ScramblerState& state, std::uint8_t p) {
  switch (slot.transform) {
    case Transform::XorScrambled:
      return static_cast<std::uint8_t>(p ^ state.previousScrambled ^ slot.key);
    case Transform::AddPlain:
      return static_cast<std::uint8_t>(p + state.previousPlain + slot.key);
    case Transform::RotateXor:
      return static_cast<std::uint8_t>(
          RotateLeft(static_cast<std::uint8_t>(p ^ slot.key), RotateCount(slot.key)) ^ state.previousPlain);
    case Transform::SubtractChain:
      // The difference may be negative in int; the cast brings it back mod 256.
      return static_cast<std::uint8_t>((p ^ slot.key) - state.previousScrambled);
  }
  return p;
}

std::uint8_t Decode(const Slot& slot, const ScramblerState& state, std::uint8_t s) {
  switch (slot.transform) {
    case Transform::XorScrambled:
      return static_cast<std::uint8_t>(s ^ state.previousScrambled ^ slot.key);
    case Transform::AddPlain:
      return static_cast<std::uint8_t>(s - state.previousPlain - slot.key);
    case Transform::RotateXor:
      // A left turn by 8 - n completes the full circle begun by a left turn by n.
      return static_cast<std::uint8_t>(
          RotateLeft(static_cast<std::uint8_t>(s ^ state.previousPlain), 8 - RotateCount(slot.key)) ^
          slot.key);
    case Transform::SubtractChain:
      return static_cast<std::uint8_t>((s + state.previousScrambled) ^ slot.key);
  }
  return s;
}

bool InPlainWindow(std::size_t p, std::uint32_t plainStart, std::uint32_t plainLength) {
  // Subtracting the start, once p is known to reach it, avoids the sum plainStart + plainLength,
  // which could wrap in 32 bits. A length of 0 gives an empty window.
  return p >= plainStart && p - plainStart < plainLength;
}

}  // namespace

std::uint8_t EncodeByte(std::size_t slot, ScramblerState& state, std::uint8_t plain) {
  const std::uint8_t scrambled = Encode(kSlots[slot % kScramblerSlots], state, plain);
  // The state is replaced only after Encode has used the old one.
  state = {plain, scrambled};
  return scrambled;
}

std::uint8_t DecodeByte(std::size_t slot, ScramblerState& state, std::uint8_t scrambled) {
  const std::uint8_t plain = Decode(kSlots[slot % kScramblerSlots], state, scrambled);
  state = {plain, scrambled};
  return plain;
}

void EncodePayload(const std::uint8_t* in, std::uint8_t* out, std::size_t length, std::uint32_t plainStart,
                   std::uint32_t plainLength) {
  ScramblerState state;
  for (std::size_t p = 0; p < length; ++p) {
    // The slot follows the position even across the window: with a window over 8 to 11, position
    // 12 uses slot 12 but chains from the bytes of position 7.
    out[p] = InPlainWindow(p, plainStart, plainLength) ? in[p] : EncodeByte(p, state, in[p]);
  }
}

void DecodePayload(const std::uint8_t* in, std::uint8_t* out, std::size_t length, std::uint32_t plainStart,
                   std::uint32_t plainLength) {
  ScramblerState state;
  for (std::size_t p = 0; p < length; ++p) {
    // The scrambled byte is passed by value and kept in the state, so writing out[p] over in[p]
    // does not break the chain.
    out[p] = InPlainWindow(p, plainStart, plainLength) ? in[p] : DecodeByte(p, state, in[p]);
  }
}
