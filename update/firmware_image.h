// The one FirmwareImage of the program and the scratch area in which a
// scrambled payload is decoded. Every run reloads the image from its file.
//
// Image header:
//   0  1  ImageType (families 1 to 9)
//   1  1  ImageMarker: 0xFE (6-byte header, scrambled payload with a plain
//         window) or 0xFC (2-byte header, plain)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/update_config.h"
#include "production/step_result.h"

inline constexpr std::size_t kImageBufferSize = 65536;
// Room for a whole decoded payload plus a bitmap map that starts at the
// highest accepted map offset.
inline constexpr std::size_t kImageScratchSize = 65536 + 128;

inline constexpr std::size_t kImageTypeOffset = 0;
inline constexpr std::size_t kImageMarkerOffset = 1;
inline constexpr std::uint8_t kMarkerScrambled = 0xFE;
inline constexpr std::uint8_t kMarkerPlain = 0xFC;
inline constexpr std::uint32_t kScrambledHeaderSize = 6;
inline constexpr std::uint32_t kPlainHeaderSize = 2;

struct FirmwareImageType {
  std::uint8_t bytes[kImageBufferSize] = {};
  std::uint32_t length = 0;  // L: 1..65536 once loaded; bytes from L on are not part of the image

  std::uint8_t Type() const { return bytes[kImageTypeOffset]; }
  std::uint8_t Marker() const { return bytes[kImageMarkerOffset]; }
};

extern FirmwareImageType FirmwareImage;
extern std::uint8_t ImageScratch[kImageScratchSize];

// The failure both file loaders give for a file of the wrong size.
StepResult FileTooLarge(long long length);
