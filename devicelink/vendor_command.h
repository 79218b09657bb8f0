// The reader's vendor command blocks, its ISP status codes and the request
// numbers of the maker's port drivers.
//
// Every block is 12 bytes; bytes not named in a block's table are 0. The
// pass-through transports declare all 12 bytes, the 6-byte INQUIRY of ASPI
// declares 6. Device addresses inside a block are big-endian, lengths
// little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kVendorCommandSize = 12;
// ASPI sends INQUIRY as a 6-byte block; everything else goes as 12.
inline constexpr std::size_t kAspiInquiryCommandLength = 6;

using VendorCommand = std::array<std::uint8_t, kVendorCommandSize>;
static_assert(sizeof(VendorCommand) == kVendorCommandSize);

// Both values are fixed by the reader firmware: it reserves this block for
// its information block and reads the Memory Stick jump order from it. The
// numbers are the ones we chose when we built that firmware; the tool and
// the firmware must change them together.
inline constexpr std::uint32_t kInfoBlockAddress = 0x0007FF00;
// First four bytes of the 512-byte block written at kInfoBlockAddress that
// orders the Memory Stick interface into its loader ("MSJP"); the rest is 0.
inline constexpr std::array<std::uint8_t, 4> kMsJumpPattern = {0x4D, 0x53, 0x4A, 0x50};

inline constexpr std::size_t kDeviceBlockSize = 512;

namespace vendor_code {
inline constexpr std::uint8_t kInquiry = 0x12;
inline constexpr std::uint8_t kFamilyFF = 0xFF;
inline constexpr std::uint8_t kFamily06 = 0x06;
inline constexpr std::uint8_t kReadBlocksFirst = 0x13;   // FF 13
inline constexpr std::uint8_t kReadBlocksSecond = 0x03;  // FF 03
inline constexpr std::uint8_t kReadInfoBlock = 0x05;     // 06 05
inline constexpr std::uint8_t kEnterIsp = 0xBF;          // 06 BF
inline constexpr std::uint8_t kGetIspStatus = 0xB0;      // 06 B0
inline constexpr std::uint8_t kTransferProgram = 0xB1;   // 06 B1, mode 0
inline constexpr std::uint8_t kTransferVerify = 0xB2;    // 06 B2, any other mode
}  // namespace vendor_code

// Data phases the reader answers with.
inline constexpr std::size_t kInquiryDataLength = 36;
inline constexpr std::size_t kAspiInquiryDataLength = 40;
inline constexpr std::size_t kInfoBlockReadFFLength = 512;
inline constexpr std::size_t kInfoBlockRead06Length = 528;
inline constexpr std::size_t kIspStatusReplyLength = 8;       // pass-through
inline constexpr std::size_t kIspStatusReplyLongLength = 28;  // ASPI and the USB 2.0 port driver

// The first byte of a GetIspStatus reply. No other value means anything; the
// sequences treat any other byte as an error.
namespace isp_status {
inline constexpr std::uint8_t kLoaderRunning = 0x9C;    // after EnterIsp / EnterMsIsp
inline constexpr std::uint8_t kProgramAccepted = 0xA5;  // after TransferImage mode 0
inline constexpr std::uint8_t kVerifyEqual = 0x5A;      // after TransferImage mode 1
inline constexpr std::uint8_t kVerifyDiffers = 0x33;    // after TransferImage mode 1
}  // namespace isp_status

// Request numbers of the Windows 98/ME port driver (parameter block offset 0).
namespace port_request {
inline constexpr std::uint32_t kReadBlocksSecond = 1;  // ReadInfoBlock when 31 failed
inline constexpr std::uint32_t kGetDeviceCount = 10;
inline constexpr std::uint32_t kGetSlotCount = 11;
inline constexpr std::uint32_t kEnterIsp = 20;
inline constexpr std::uint32_t kGetIspStatus = 21;
inline constexpr std::uint32_t kTransferImage = 22;
inline constexpr std::uint32_t kGetFirmwareRevision = 26;
inline constexpr std::uint32_t kReadBlocksFirst = 31;
inline constexpr std::uint32_t kWriteBlock = 32;
}  // namespace port_request

// Request numbers of the USB 2.0 port driver.
namespace usb20_request {
inline constexpr std::uint32_t kGetDeviceCount = 1;
inline constexpr std::uint32_t kGetSlotCount = 2;
inline constexpr std::uint32_t kCommandBlock = 3;  // carries one family-0x06 block
}  // namespace usb20_request

// The reader's length rule: only the low 16 bits of the length count, rounded
// up to a multiple of 512. 65535 gives 65536; 65536 itself gives 0.
constexpr std::uint32_t PaddedLength(std::uint32_t length) {
  const std::uint32_t kept = length & 0xFE00u;
  return (length & 0x01FFu) != 0 ? kept + 512u : kept;
}
static_assert(PaddedLength(1) == 512 && PaddedLength(512) == 512 && PaddedLength(513) == 1024);
static_assert(PaddedLength(65535) == 65536 && PaddedLength(65536) == 0);

// 12 L0 00 00 24 00 00 00 00 00 00 00   L0 = logical unit x 32; in 36
VendorCommand InquiryCommand(std::uint8_t logicalUnit);
// 12 00 00 00 28 00                     6-byte form for ASPI; in 40
VendorCommand AspiInquiryCommand();
// FF 13 AA AA AA AA 00 00 01 00 00 00   AA = kInfoBlockAddress BE, 1 block; in 512
VendorCommand ReadInfoBlockFirstCommand();
// FF 03 AA AA AA AA 00 00 01 00 00 00   the second try; in 512
VendorCommand ReadInfoBlockSecondCommand();
// 06 05 00 00 00 00 00 00 80 00 00 00   in 528
VendorCommand ReadInfoBlock06Command();
// 06 BF 00 00 08 08 00 00 00 00 00 00   no data
VendorCommand EnterIspCommand();
// 06 BF 00 00 08 00 00 00 00 00 00 00   as the pass-through path sends it; no data
VendorCommand PassThroughEnterIspCommand();
// 06 B0 00 00 08 00 00 00 00 00 00 00   in 8 or 28; the status is byte 0
VendorCommand GetIspStatusCommand();
// 06 M1 M  RS LL LH BB 00 00 00 00 00   out PaddedLength(length)
//   M  = the mode byte (low 8 bits of mode); M1 = B1 when M is 0, else B2
//   RS = ROM select code; LL LH = length, low 16 bits, little-endian
//   BB = PaddedLength(length) / 512, low 8 bits. A 65536-byte image gives
//   LL = LH = BB = 0 and no data: the block cannot describe it. The runs
//   refuse such an image before the loader is entered (transfer_length.h);
//   the transports refuse to send it as well.
VendorCommand TransferImageCommand(unsigned mode, std::uint8_t romSelect, std::uint32_t length);
