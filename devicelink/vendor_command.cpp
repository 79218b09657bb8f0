/*
 * Builds the 12-byte command blocks that the transports send to the reader. Block zero-fills a
 * block and sets its first two bytes, and the public builders add only the bytes particular to
 * their command, so whatever they leave unset goes out as 0. Nothing is sent and no state is kept
 * here, so the builders can be called in any order.
 */
#include "devicelink/vendor_command.h"

#include "devicelink/info_block.h"
#include "platform/bytes.h"

namespace {
constexpr std::uint8_t kInquiryAllocation = 0x24;      // 36 bytes
constexpr std::uint8_t kAspiInquiryAllocation = 0x28;  // 40 bytes
constexpr std::uint8_t kOneBlock = 0x01;
constexpr std::uint8_t kInfoBlockReadCount = 0x80;
// The ISP commands carry 08 in byte 4. EnterIsp repeats it in byte 5, except
// on the pass-through path, which sends 00 there; the firmware takes either.
constexpr std::uint8_t kIspParameter = 0x08;

// These tie the counts inside the blocks to the reply lengths in the header, so changing one side
// alone stops the build.
static_assert(kInquiryAllocation == kInquiryDataLength);
static_assert(kAspiInquiryAllocation == kAspiInquiryDataLength);
static_assert(kInfoBlockReadCount == 128);
static_assert(kInfoBlockRead06Length == kInfoBlockSize && kInfoBlockReadFFLength == kInfoBlockShortSize);

VendorCommand Block(std::uint8_t operation, std::uint8_t subCode) {
  VendorCommand block{};
  block[0] = operation;
  block[1] = subCode;
  return block;
}

VendorCommand ReadBlocksFF(std::uint8_t subCode) {
  VendorCommand block = Block(vendor_code::kFamilyFF, subCode);
  // Fills bytes 2 to 5, high byte first: 0x0007FF00 becomes 00 07 FF 00.
  bytes::PutBe32(block.data() + 2, kInfoBlockAddress);
  block[8] = kOneBlock;
  return block;
}
}  // namespace

VendorCommand InquiryCommand(std::uint8_t logicalUnit) {
  // The unit sits in the top three bits: unit 1 gives 0x20, unit 3 gives 0x60. The cast drops
  // higher bits, so 8 would address unit 0.
  VendorCommand block = Block(vendor_code::kInquiry, static_cast<std::uint8_t>(logicalUnit << 5));
  block[4] = kInquiryAllocation;
  return block;
}

VendorCommand AspiInquiryCommand() {
  VendorCommand block = Block(vendor_code::kInquiry, 0);
  block[4] = kAspiInquiryAllocation;
  return block;
}

VendorCommand ReadInfoBlockFirstCommand() {
  return ReadBlocksFF(vendor_code::kReadBlocksFirst);
}

VendorCommand ReadInfoBlockSecondCommand() {
  return ReadBlocksFF(vendor_code::kReadBlocksSecond);
}

VendorCommand ReadInfoBlock06Command() {
  VendorCommand block = Block(vendor_code::kFamily06, vendor_code::kReadInfoBlock);
  block[8] = kInfoBlockReadCount;
  return block;
}

VendorCommand EnterIspCommand() {
  VendorCommand block = PassThroughEnterIspCommand();
  block[5] = kIspParameter;
  return block;
}

VendorCommand PassThroughEnterIspCommand() {
  VendorCommand block = Block(vendor_code::kFamily06, vendor_code::kEnterIsp);
  block[4] = kIspParameter;
  return block;
}

VendorCommand GetIspStatusCommand() {
  VendorCommand block = Block(vendor_code::kFamily06, vendor_code::kGetIspStatus);
  block[4] = kIspParameter;
  return block;
}

VendorCommand TransferImageCommand(unsigned mode, std::uint8_t romSelect, std::uint32_t length) {
  // Narrowed before the comparison so that the sub-code and byte 2 agree: a mode of 256 becomes 0
  // and selects the program command.
  const auto modeByte = static_cast<std::uint8_t>(mode);
  VendorCommand block = Block(vendor_code::kFamily06,
                              modeByte == 0 ? vendor_code::kTransferProgram : vendor_code::kTransferVerify);
  block[2] = modeByte;
  block[3] = romSelect;
  bytes::PutLe16(block.data() + 4, static_cast<std::uint16_t>(length));
  // A length of 1000 puts E8 03 in bytes 4 and 5 and 2 here; 65535 gives FF FF and 128.
  block[6] = static_cast<std::uint8_t>(PaddedLength(length) / kDeviceBlockSize);
  return block;
}
