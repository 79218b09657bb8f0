// How one simulated reader is set up: its identity, revisions, slots, the
// place of the descriptor area in its firmware, its memories' first contents,
// the device-time model and its faults. Every field has a default, so a world
// description names only what it changes.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/reader_faults.h"

namespace sim {

// What a new firmware image can change: the strings and identifiers that the
// tool writes into the image's descriptor area. Character fields are
// blank-padded and not terminated.
struct ReaderIdentity {
  std::array<char, 8> inquiryVendor{};
  std::array<char, 16> inquiryProduct{};
  std::array<char, 4> inquiryRevision{};
  std::array<char, 24> manufacturer{};
  std::array<char, 16> product{};
  std::array<char, 12> serial{};
  std::uint16_t vid = 0;
  std::uint16_t pid = 0;
};

// What the reader reports of its firmware and hardware; a new image leaves
// these as they are.
struct ReaderRevisions {
  std::array<std::uint8_t, 8> usbFw{};      // major, minor, sub, year digit, month, day, OEM, CEM
  std::array<std::uint8_t, 4> usbFwBase{};  // major, minor, year digit x 16 + month, day
  std::array<std::uint8_t, 3> hardware{};   // two controller-code bytes and a letter
  std::array<char, 8> msFw{};               // the Memory Stick 32K code's revision text
  std::array<std::uint8_t, 8> usb20Fw{};    // as usbFw; also the port driver's firmware-revision answer
  std::array<std::uint8_t, 8> aux{};
};

// Device time: a fixed latency per command plus the data phase at the
// bandwidth. Both zero (the default) make every command take no time.
struct DeviceTimeModel {
  std::uint32_t bytesPerSecond = 0;
  std::uint32_t commandLatencyMicros = 0;
};

// Bulk bandwidth of a USB full-speed link: 19 packets of 64 bytes per 1 ms frame.
inline constexpr std::uint32_t kFullSpeedBytesPerSecond = 19u * 64u * 1000u;
// Of a high-speed link: 13 packets of 512 bytes per 125 us microframe.
inline constexpr std::uint32_t kHighSpeedBytesPerSecond = 13u * 512u * 8000u;

struct ReaderConfig {
  ReaderIdentity identity = DefaultIdentity();
  ReaderRevisions revisions = DefaultRevisions();
  // The revision text the Memory Stick 4K loader shows once it runs.
  std::array<char, 8> msLoaderRevision = Text8("verL1.00");
  unsigned slotCount = 1;
  // Where the descriptor area starts inside the 64 KiB firmware image; a
  // re-plugged reader reads its new identity from there.
  std::uint32_t descriptorBase = 0x0200;
  // First contents of the firmware flash and the Memory Stick flash: the fill
  // byte everywhere, then the image (if any) from offset 0.
  std::uint8_t flashFill = 0x00;
  std::vector<std::uint8_t> flashImage;
  std::uint8_t msFlashFill = 0x00;
  std::vector<std::uint8_t> msFlashImage;
  DeviceTimeModel deviceTime;
  std::vector<FaultRule> faults;
  std::uint32_t faultSeed = 0;

  static ReaderIdentity DefaultIdentity();
  static ReaderRevisions DefaultRevisions();
  static std::array<char, 8> Text8(const char* text);
};

// The largest descriptor base: the INQUIRY product at base + 0xA4 (16 bytes)
// must end inside the image.
inline constexpr std::uint32_t kMaxDescriptorBase = 65536 - 0xB4;

// Reads one reader's section of a world description over the defaults. False
// with a message naming the field ("usb.serial: ...") for a wrong type, a value
// out of range, an unknown field, command or fault kind, or an unreadable file.
bool ReaderConfigFromJson(const nlohmann::json& section, ReaderConfig& config, std::string& error);

}  // namespace sim
