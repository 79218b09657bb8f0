// The reader's device information block and the records inside it.
//
//   offset size  content
//   0      18    USB device descriptor (idVendor LE at 8, idProduct LE at 10)
//   46     24    manufacturer string, one byte per character
//   72     16    product string
//   98     24    serial: 12 UTF-16LE characters, low bytes at 98, 100, ..., 120
//   148    8     USB firmware revision (FirmwareRevision)
//   156    16    INQUIRY product
//   176    8     INQUIRY vendor
//   184    4     INQUIRY revision
//   188    8     Memory Stick firmware revision, byte pairs swapped
//   204    8     auxiliary bytes, carried along
//   378    4     USB firmware base revision: major, minor, year*16+month, day
//   382    3     hardware revision: two controller-code bytes, a letter
//   520    8     USB 2.0 firmware revision (only the 528-byte read)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t kInfoBlockSize = 528;
inline constexpr std::size_t kInfoBlockShortSize = 512;

namespace info {
inline constexpr std::size_t kVidLow = 8;
inline constexpr std::size_t kVidHigh = 9;
inline constexpr std::size_t kPidLow = 10;
inline constexpr std::size_t kPidHigh = 11;
inline constexpr std::size_t kManufacturer = 46;
inline constexpr std::size_t kManufacturerSize = 24;
inline constexpr std::size_t kProduct = 72;
inline constexpr std::size_t kProductSize = 16;
inline constexpr std::size_t kSerial = 98;
inline constexpr std::size_t kSerialChars = 12;
inline constexpr std::size_t kUsbFwRevision = 148;
inline constexpr std::size_t kInquiryProduct = 156;
inline constexpr std::size_t kInquiryProductSize = 16;
inline constexpr std::size_t kInquiryVendor = 176;
inline constexpr std::size_t kInquiryVendorSize = 8;
inline constexpr std::size_t kInquiryRevision = 184;
inline constexpr std::size_t kInquiryRevisionSize = 4;
inline constexpr std::size_t kMsFwRevision = 188;
inline constexpr std::size_t kAuxInfo = 204;
inline constexpr std::size_t kUsbFwBaseRevision = 378;
inline constexpr std::size_t kHwRevision = 382;
inline constexpr std::size_t kUsb20FwRevision = 520;
inline constexpr std::size_t kFirmwareRevisionSize = 8;
static_assert(kSerial + 2 * (kSerialChars - 1) == 120);
static_assert(kUsb20FwRevision + kFirmwareRevisionSize == kInfoBlockSize);
}  // namespace info

// The one information block every read fills.
extern std::uint8_t InfoBlock[kInfoBlockSize];

// Zeroes the block and presets bytes 154 and 155 to 0xFF, as discovery does
// before each read.
void ResetInfoBlock();

// A FirmwareRevision record: major, minor, sub-version, year digit, month,
// day, OEM code, CEM code, printed as
// "%x.%02x.%02x-200%x-%02d-%02d[OEM-%02x][CEM-%02x]".
std::string FormatFirmwareRevision(const std::uint8_t revision[8]);
