// Personalisation: the strings, identifiers, settings and serial number that
// the reader must carry, written into the loaded FirmwareImage at the places
// its string-address file gives, and the bitmap map for the 6823 type-6
// images.
//
// DescriptorArea, offsets from its base (AreaOffset + 6 for 0xFE images,
// AreaOffset + 2 otherwise):
//   0x1A       1  manufacturer descriptor length (ManufacturerLength + 1) x 2, types 1 and 2
//   0x1C      24  Manufacturer
//   0x34       1  product descriptor length (ProductLength + 1) x 2, types 1 and 2
//   0x36      24  Product
//   0x50+2k    1  Serial character k, k = 0..11 (the bytes between stay)
//   0x8A       2  Vid, low byte first
//   0x8C       2  Pid, low byte first
//   0x94       4  InquiryRevision
//   0x9C       8  InquiryVendor
//   0xA4      16  InquiryProduct
//   0xB6      26  DeviceSettings (0xFC type 4, 0xFE type 6)
//   F1 x F2   26  SerialDescriptor, when no Serial is configured
#pragma once

#include <cstdint>
#include <string_view>

#include "config/update_config.h"
#include "production/serial_counter.h"
#include "production/step_result.h"
#include "update/bmp_map.h"
#include "update/string_address.h"

namespace descriptor_area {
inline constexpr std::uint32_t kManufacturerLength = 0x1A;
inline constexpr std::uint32_t kManufacturer = 0x1C;
inline constexpr std::uint32_t kProductLength = 0x34;
inline constexpr std::uint32_t kProduct = 0x36;
inline constexpr std::uint32_t kSerial = 0x50;
inline constexpr std::uint32_t kVid = 0x8A;
inline constexpr std::uint32_t kPid = 0x8C;
inline constexpr std::uint32_t kInquiryRevision = 0x94;
inline constexpr std::uint32_t kInquiryVendor = 0x9C;
inline constexpr std::uint32_t kInquiryProduct = 0xA4;
inline constexpr std::uint32_t kDeviceSettings = 0xB6;
inline constexpr std::uint32_t kStringSize = 24;
inline constexpr std::uint32_t kDeviceSettingsSize = 26;
static_assert(kDeviceSettings + kDeviceSettingsSize == 0xD0);
}  // namespace descriptor_area

// The header size from which an image family counts AreaOffset: 6 for the
// 0xFE families 1, 2, 3, 5, 6, 7, 8 and 9, 2 for every other image.
std::uint32_t DescriptorAreaHeaderSize(std::uint8_t type, std::uint8_t marker);

// Writes the configured items into FirmwareImage as its family asks (the
// whole type byte and the marker decide); for a 0xFE type-6 image for which
// BmpMapWanted holds, inserts `map` first. Every write must fall inside the
// loaded image: when one would not, nothing is written and the result holds
// the text to show and log.
StepResult PersonaliseImage(const StringAddressRecord& record, const UpdateConfigType& config,
                            const SerialDescriptor& descriptor, std::string_view controllerCode,
                            const BmpMap& map);

// Decodes the payload of FirmwareImage into ImageScratch, puts the 640 map
// bytes at MapOffset, and encodes the payload back; the plain window
// (AreaOffset, PlainLength) passes unchanged. A map that would not end
// inside the payload is refused and the image left as it was.
StepResult InsertBmpMap(const StringAddressRecord& record, const BmpMap& map);
