#include "sim/reader_info_block.h"

#include <cstring>

#include "platform/bytes.h"
#include "sim/reader_protocol.h"

namespace sim {

namespace {

// Information block, 528 bytes; every byte not listed is 0.
//   0   18  USB device descriptor (idVendor LE at 8, idProduct LE at 10)
//   46  24  manufacturer string, one byte per character
//   72  16  product string, one byte per character
//   98  24  serial number, 12 UTF-16LE characters (high bytes 0)
//   148  8  USB firmware revision
//   156 16  INQUIRY product
//   176  8  INQUIRY vendor
//   184  4  INQUIRY revision
//   188  8  Memory Stick revision, 8 characters as 4 words with their bytes swapped
//   204  8  auxiliary bytes
//   378  4  USB firmware base revision
//   382  3  hardware revision: two controller-code bytes and a letter
//   520  8  USB 2.0 firmware revision (only the 528-byte read reaches it)
constexpr std::size_t kDeviceDescriptor = 0;
constexpr std::size_t kManufacturer = 46;
constexpr std::size_t kProduct = 72;
constexpr std::size_t kSerial = 98;
constexpr std::size_t kUsbFwRevision = 148;
constexpr std::size_t kInquiryProduct = 156;
constexpr std::size_t kInquiryVendor = 176;
constexpr std::size_t kInquiryRevision = 184;
constexpr std::size_t kMsRevision = 188;
constexpr std::size_t kAux = 204;
constexpr std::size_t kUsbFwBaseRevision = 378;
constexpr std::size_t kHwRevision = 382;
constexpr std::size_t kUsb20FwRevision = 520;
static_assert(kHwRevision + 3 <= kInfoBlockShortSize);
static_assert(kUsb20FwRevision + 8 == kInfoBlockSize);

// USB device descriptor, 18 bytes:
//   0 bLength 18, 1 bDescriptorType 1, 2 bcdUSB 0x0200, 4..6 class/subclass/protocol 0
//   (defined per interface), 7 bMaxPacketSize0 64, 8 idVendor, 10 idProduct,
//   12 bcdDevice (USB firmware major.minor), 14..16 string indexes 1, 2, 3,
//   17 bNumConfigurations 1
constexpr std::size_t kDeviceDescriptorSize = 18;

void PutDeviceDescriptor(const ReaderIdentity& identity, const ReaderRevisions& revisions, std::uint8_t* p) {
  p[0] = kDeviceDescriptorSize;
  p[1] = 0x01;
  bytes::PutLe16(p + 2, 0x0200);
  p[7] = 64;
  bytes::PutLe16(p + 8, identity.vid);
  bytes::PutLe16(p + 10, identity.pid);
  bytes::PutLe16(p + 12, static_cast<std::uint16_t>((revisions.usbFw[0] << 8) | revisions.usbFw[1]));
  p[14] = 1;
  p[15] = 2;
  p[16] = 3;
  p[17] = 1;
}

template <typename Array>
void PutArray(std::uint8_t* p, const Array& field) {
  std::memcpy(p, field.data(), field.size());
}

}  // namespace

void BuildInfoBlock(const ReaderIdentity& identity, const ReaderRevisions& revisions,
                    const std::array<char, 8>& msRevision, std::uint8_t* out) {
  std::memset(out, 0, kInfoBlockSize);
  PutDeviceDescriptor(identity, revisions, out + kDeviceDescriptor);
  PutArray(out + kManufacturer, identity.manufacturer);
  PutArray(out + kProduct, identity.product);
  for (std::size_t k = 0; k < identity.serial.size(); ++k) {
    out[kSerial + 2 * k] = static_cast<std::uint8_t>(identity.serial[k]);
  }
  PutArray(out + kUsbFwRevision, revisions.usbFw);
  PutArray(out + kInquiryProduct, identity.inquiryProduct);
  PutArray(out + kInquiryVendor, identity.inquiryVendor);
  PutArray(out + kInquiryRevision, identity.inquiryRevision);
  for (std::size_t k = 0; k < msRevision.size(); k += 2) {
    out[kMsRevision + k] = static_cast<std::uint8_t>(msRevision[k + 1]);
    out[kMsRevision + k + 1] = static_cast<std::uint8_t>(msRevision[k]);
  }
  PutArray(out + kAux, revisions.aux);
  PutArray(out + kUsbFwBaseRevision, revisions.usbFwBase);
  PutArray(out + kHwRevision, revisions.hardware);
  PutArray(out + kUsb20FwRevision, revisions.usb20Fw);
}

// Standard INQUIRY data, 36 bytes:
//   0 peripheral type 0 (direct access), 1 0x80 (removable medium), 2 version 2,
//   3 response format 2, 4 additional length 31, 8 vendor (8), 16 product (16),
//   32 revision (4)
void BuildInquiry(const ReaderIdentity& identity, std::uint8_t* out) {
  std::memset(out, 0, kInquirySize);
  out[1] = 0x80;
  out[2] = 0x02;
  out[3] = 0x02;
  out[4] = kInquirySize - 5;
  PutArray(out + 8, identity.inquiryVendor);
  PutArray(out + 16, identity.inquiryProduct);
  PutArray(out + 32, identity.inquiryRevision);
}

}  // namespace sim
