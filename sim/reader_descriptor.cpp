#include "sim/reader_descriptor.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/bytes.h"
#include "sim/reader_protocol.h"

namespace sim {

namespace {

// Descriptor area, offsets from its base:
//   0x1C    24  manufacturer characters
//   0x36    24  product characters (the information block holds the first 16)
//   0x50+2k  1  serial character k, k = 0..11 (the bytes between are not read)
//   0x8A     2  VID, low byte first
//   0x8C     2  PID, low byte first
//   0x94     4  INQUIRY revision
//   0x9C     8  INQUIRY vendor
//   0xA4    16  INQUIRY product
constexpr std::size_t kManufacturer = 0x1C;
constexpr std::size_t kProduct = 0x36;
constexpr std::size_t kSerial = 0x50;
constexpr std::size_t kVid = 0x8A;
constexpr std::size_t kPid = 0x8C;
constexpr std::size_t kInquiryRevision = 0x94;
constexpr std::size_t kInquiryVendor = 0x9C;
constexpr std::size_t kInquiryProduct = 0xA4;
static_assert(kInquiryProduct + 16 == 0xB4);
static_assert(kMaxDescriptorBase + 0xB4 == kFlashSize);

template <std::size_t N>
void TakeText(const std::uint8_t* p, std::array<char, N>& field) {
  if (std::all_of(p, p + N, [](std::uint8_t b) { return b == 0; })) return;
  std::copy(p, p + N, field.begin());
}

}  // namespace

void ApplyDescriptorArea(const std::uint8_t* flash, std::uint32_t base, ReaderIdentity& identity) {
  const std::uint8_t* area = flash + base;
  TakeText(area + kManufacturer, identity.manufacturer);
  TakeText(area + kProduct, identity.product);
  std::array<std::uint8_t, 12> serial;
  for (std::size_t k = 0; k < serial.size(); ++k) serial[k] = area[kSerial + 2 * k];
  TakeText(serial.data(), identity.serial);
  if (const std::uint16_t vid = bytes::GetLe16(area + kVid); vid != 0) identity.vid = vid;
  if (const std::uint16_t pid = bytes::GetLe16(area + kPid); pid != 0) identity.pid = pid;
  TakeText(area + kInquiryRevision, identity.inquiryRevision);
  TakeText(area + kInquiryVendor, identity.inquiryVendor);
  TakeText(area + kInquiryProduct, identity.inquiryProduct);
}

}  // namespace sim
