// The string-address file: where the image keeps its descriptor area, its
// serial descriptor and, for the 6823 images, the plain window and the map.
//
// File layout, unsigned 32-bit little-endian fields:
//   0  AreaOffset     descriptor area, counted from the end of the image header;
//                     for 0xFE images also the plain window's start in the payload
//   4  SerialFactor1  serial descriptor at SerialFactor1 x SerialFactor2
//   8  SerialFactor2    bytes from the area start
//  12  PlainLength    plain-window length (6823 only, optional)
//  16  MapOffset      bitmap map in the decoded payload (6823 only, optional)
#pragma once

#include <cstdint>
#include <string_view>

#include "production/step_result.h"

struct StringAddressRecord {
  std::uint32_t AreaOffset = 0;
  std::uint32_t SerialFactor1 = 0;
  std::uint32_t SerialFactor2 = 0;
  std::uint32_t PlainLength = 0;
  std::uint32_t MapOffset = 0;  // 0: no map
};

inline constexpr std::uint32_t kMinMapOffset = 511;
inline constexpr std::uint32_t kMaxMapOffset = 0xFE00;

// The string-address group of a controller code (its first four
// characters): 1 for 4713 and 4759, 2 for 4735 and 4778, 3 for 6823 and
// 6858, 4 for 6811, 6862, 6877 and 6915; 0 when the controller reads no
// string-address file and its image is not personalised.
int StringAddressGroup(std::string_view controllerCode);

// Reads UpdateConfig.AddressFile into `record`: the first three fields, and
// for controller 6823 also PlainLength and MapOffset (a MapOffset outside
// 511..0xFE00, or one that is missing, becomes 0). On failure `record` is
// untouched and the result holds the text to show and log.
StepResult LoadStringAddressRecord(std::string_view controllerCode, StringAddressRecord& record);
