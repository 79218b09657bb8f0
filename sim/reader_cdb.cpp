/*
 * Checks a command block and its data phase, byte for byte, against the forms accepted from the
 * path that carried them. ClassifyCdb enters CheckBlock, which sorts by length and first byte and
 * passes the 06 family on to CheckFamily06 and from there image transfers to CheckTransfer; FormOf
 * supplies the values that differ by path. The checks stop at the first mismatch and may leave the
 * request half filled. ClassifyCdb therefore gives them a scratch request, hands it out only on
 * success, and otherwise builds a violation text from the reason. Nothing is kept between calls.
 */
#include "sim/reader_cdb.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/bytes.h"
#include "sim/reader_protocol.h"

namespace sim {

namespace {

constexpr std::size_t kCdbLength = 12;
constexpr std::size_t kInquiryCdbLength = 6;
constexpr std::uint8_t kEnterIspParameter = 0x08;
constexpr std::uint8_t kReadInfoBlockCount = 0x80;

// What each path sends where the paths differ: byte 5 of the jump, the
// direction it gives a block without data, the length of the status read,
// and whether the bytes after the image in a transfer are zeros (the
// pass-through buffer is cleared for every transfer; the other two send
// the image buffer's own bytes after the image).
struct PathForm {
  const char* name;
  std::uint8_t enterIspByte5;
  DataDirection emptyPhase;
  std::uint32_t statusLength;
  bool zeroFiller;
};

PathForm FormOf(CdbPath path) {
  switch (path) {
    case CdbPath::kPassThrough:
      return {"pass-through", 0x00, DataDirection::kIn, 8, true};
    case CdbPath::kUsb20PortDriver:
      return {"the USB 2.0 port driver", kEnterIspParameter, DataDirection::kNone, 28, false};
    case CdbPath::kAspi:
      return {"ASPI", kEnterIspParameter, DataDirection::kIn, 28, false};
  }
  // Each enumerator returns above, so this line serves only a value cast from outside the enum.
  return {"", 0, DataDirection::kNone, 0, false};
}

using Block = std::array<std::uint8_t, kCdbLength>;

std::string Hex(std::uint8_t byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

// Compares the block with the expected one at every position not marked variable.
bool SameBytes(const std::uint8_t* cdb, const Block& expected, const std::array<bool, kCdbLength>& variable,
               std::string& reason) {
  // The loop may read up to position 11, so the block's length must have been checked before. The
  // lowest mismatching position is the one reported.
  for (std::size_t i = 0; i < kCdbLength; ++i) {
    if (!variable[i] && cdb[i] != expected[i]) {
      reason =
          "byte " + std::to_string(i) + " is " + Hex(cdb[i]) + ", the reader expects " + Hex(expected[i]);
      return false;
    }
  }
  return true;
}

// The empty initialiser makes all twelve flags false, so no position is skipped. Bytes left out of
// a caller's shorter expected list are 0 and must be 0 in the block too.
bool Fixed(const std::uint8_t* cdb, const Block& expected, std::string& reason) {
  return SameBytes(cdb, expected, {}, reason);
}

bool Phase(DataDirection direction, std::uint32_t length, DataDirection wanted, std::uint32_t wantedLength,
           std::string& reason) {
  if (direction == wanted && length == wantedLength) return true;
  reason = std::string("data phase must be ") + DirectionName(wanted) + " " + std::to_string(wantedLength) +
           " bytes";
  return false;
}

// A block with no data phase, marked as the path marks it.
bool NoPhase(const PathForm& form, DataDirection direction, std::uint32_t length, std::string& reason) {
  if (length == 0 && direction == form.emptyPhase) return true;
  reason = std::string("the command has no data phase (") + form.name + " sends " +
           DirectionName(form.emptyPhase) + " 0)";
  return false;
}

bool CheckTransfer(const PathForm& form, const std::uint8_t* cdb, DataDirection direction,
                   const std::uint8_t* data, std::uint32_t dataLength, CdbRequest& request,
                   std::string& reason) {
  // Bytes 2 to 6 hold the mode, the ROM select code, the image length and the block count, which
  // vary between transfers; byte 1 and bytes 7 to 11 are still compared.
  std::array<bool, kCdbLength> variable{};
  for (std::size_t i = 2; i <= 6; ++i) variable[i] = true;
  const std::uint8_t mode = cdb[2];
  // The subcommand has to agree with the mode byte: B1 with mode 1 is refused at byte 1, because a
  // nonzero mode makes B2 the expected value.
  const Block expected = {kOpFamily06, mode == 0 ? kSubTransferProgram : kSubTransferVerify};
  if (!SameBytes(cdb, expected, variable, reason)) return false;
  // The length field is 16 bits wide: it describes 1 to 65535 bytes, and no
  // block describes a 65536-byte image.
  const std::uint32_t length = bytes::GetLe16(cdb + 4);
  if (length == 0) {
    reason = "bytes 4 and 5 are 00 00: the block describes no image";
    return false;
  }
  const std::uint32_t blocks = cdb[6];
  // Rounds up: 513 bytes give (513 + 511) / 512 = 2 blocks, and the largest length, 65535, gives
  // 128, which still fits the one-byte count.
  const std::uint32_t neededBlocks = (length + kBlockSize - 1) / kBlockSize;
  if (blocks != neededBlocks) {
    reason = "byte 6 is " + Hex(cdb[6]) + ", but an image of " + std::to_string(length) + " bytes takes " +
             std::to_string(neededBlocks) + " blocks";
    return false;
  }
  // This has to precede the filler check: once dataLength equals the size of the blocks it is at
  // least length, so the range from data + length to data + dataLength is valid. For a 513-byte
  // image the phase is 1024 bytes and the filler 511.
  if (!Phase(direction, dataLength, DataDirection::kOut, blocks * kBlockSize, reason)) return false;
  if (form.zeroFiller &&
      !std::all_of(data + length, data + dataLength, [](std::uint8_t b) { return b == 0; })) {
    reason = "the " + std::to_string(dataLength - length) + " bytes after the image are not all 0";
    return false;
  }
  request.command = mode == 0 ? ReaderCommand::kTransferProgram : ReaderCommand::kTransferVerify;
  request.imageLength = length;
  request.mode = mode;
  request.romSelect = cdb[3];
  return true;
}

bool CheckFamily06(const PathForm& form, const std::uint8_t* cdb, DataDirection direction,
                   const std::uint8_t* data, std::uint32_t dataLength, CdbRequest& request,
                   std::string& reason) {
  switch (cdb[1]) {
    case kSubReadInfoBlock:
      request.command = ReaderCommand::kReadInfo;
      return Fixed(cdb, {kOpFamily06, kSubReadInfoBlock, 0, 0, 0, 0, 0, 0, kReadInfoBlockCount}, reason) &&
             Phase(direction, dataLength, DataDirection::kIn, kInfoBlockSize, reason);
    case kSubEnterIsp:
      request.command = ReaderCommand::kEnterIsp;
      return Fixed(cdb, {kOpFamily06, kSubEnterIsp, 0, 0, kEnterIspParameter, form.enterIspByte5}, reason) &&
             NoPhase(form, direction, dataLength, reason);
    case kSubGetIspStatus:
      request.command = ReaderCommand::kGetStatus;
      return Fixed(cdb, {kOpFamily06, kSubGetIspStatus, 0, 0, kEnterIspParameter}, reason) &&
             Phase(direction, dataLength, DataDirection::kIn, form.statusLength, reason);
    case kSubTransferProgram:
    case kSubTransferVerify:
      return CheckTransfer(form, cdb, direction, data, dataLength, request, reason);
    default:
      reason = "unknown command";
      return false;
  }
}

bool CheckBlock(const PathForm& form, unsigned lun, const std::uint8_t* cdb, std::size_t cdbLength,
                DataDirection direction, const std::uint8_t* data, std::uint32_t dataLength,
                CdbRequest& request, std::string& reason) {
  // The short INQUIRY is tried before the length test, which would refuse it. Its byte 1 must be 0
  // whatever the lun, while the 12-byte form carries the lun there.
  if (cdbLength == kInquiryCdbLength && cdb[0] == kOpInquiry) {
    request.command = ReaderCommand::kInquiry;
    for (std::size_t i = 1; i < kInquiryCdbLength; ++i) {
      const std::uint8_t wanted = i == 4 ? kInquiryAspiSize : 0;
      if (cdb[i] != wanted) {
        reason = "byte " + std::to_string(i) + " is " + Hex(cdb[i]) + ", the reader expects " + Hex(wanted);
        return false;
      }
    }
    return Phase(direction, dataLength, DataDirection::kIn, kInquiryAspiSize, reason);
  }
  if (cdbLength != kCdbLength) {
    reason = "command blocks are 12 bytes (the INQUIRY also 6)";
    return false;
  }
  switch (cdb[0]) {
    case kOpInquiry:
      request.command = ReaderCommand::kInquiry;
      // The lun sits in the top three bits of byte 1: lun 2 gives 2 << 5 = 0x40.
      return Fixed(cdb, {kOpInquiry, static_cast<std::uint8_t>(lun << 5), 0, 0, kInquirySize}, reason) &&
             Phase(direction, dataLength, DataDirection::kIn, kInquirySize, reason);
    case kOpFamilyFF: {
      if (cdb[1] != kSubReadBlocksFirst && cdb[1] != kSubReadBlocksSecond) {
        reason = "unknown command";
        return false;
      }
      // Copying cdb[1], already known to be one of the two accepted subcommands, lets one expected
      // block serve both.
      Block expected = {kOpFamilyFF, cdb[1]};
      // The address is stored high byte first, unlike the image length of a transfer, which is
      // read low byte first.
      bytes::PutBe32(expected.data() + 2, kInfoBlockAddress);
      expected[8] = 1;
      request.command = ReaderCommand::kReadInfo;
      return Fixed(cdb, expected, reason) &&
             Phase(direction, dataLength, DataDirection::kIn, kInfoBlockShortSize, reason);
    }
    case kOpFamily06:
      return CheckFamily06(form, cdb, direction, data, dataLength, request, reason);
    default:
      reason = "unknown command";
      return false;
  }
}

}  // namespace

const char* DirectionName(DataDirection direction) {
  switch (direction) {
    case DataDirection::kNone:
      return "none";
    case DataDirection::kIn:
      return "in";
    case DataDirection::kOut:
      return "out";
  }
  return "none";
}

bool ClassifyCdb(CdbPath path, unsigned lun, const std::uint8_t* cdb, std::size_t cdbLength,
                 DataDirection direction, const std::uint8_t* data, std::uint32_t dataLength,
                 CdbRequest& request, std::string& violation) {
  CdbRequest read;
  std::string reason;
  if (cdbLength > 0 &&
      CheckBlock(FormOf(path), lun, cdb, cdbLength, direction, data, dataLength, read, reason)) {
    request = read;
    return true;
  }
  // An empty block never reaches CheckBlock, so its reason is set here.
  if (cdbLength == 0) reason = "empty command block";
  violation.clear();
  // A two-byte block 06 05 with a phase of 528 bytes in yields "06 05 in 528: command blocks are
  // 12 bytes (the INQUIRY also 6)".
  for (std::size_t i = 0; i < cdbLength; ++i) violation += Hex(cdb[i]) + " ";
  violation += std::string(DirectionName(direction)) + " " + std::to_string(dataLength) + ": " + reason;
  return false;
}

}  // namespace sim
