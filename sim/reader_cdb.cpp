#include "sim/reader_cdb.h"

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
constexpr std::uint32_t kMaxTransferBlocks = kFlashSize / kBlockSize;
constexpr std::uint32_t kGetIspStatusShortReply = 8;
constexpr std::uint32_t kGetIspStatusLongReply = 28;

using Block = std::array<std::uint8_t, kCdbLength>;

std::string Hex(std::uint8_t byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

// Compares the block with the expected one at every position not marked variable.
bool SameBytes(const std::uint8_t* cdb, const Block& expected, const std::array<bool, kCdbLength>& variable,
               std::string& reason) {
  for (std::size_t i = 0; i < kCdbLength; ++i) {
    if (!variable[i] && cdb[i] != expected[i]) {
      reason =
          "byte " + std::to_string(i) + " is " + Hex(cdb[i]) + ", the reader expects " + Hex(expected[i]);
      return false;
    }
  }
  return true;
}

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

// A block with no data phase: the pass-through and ASPI paths mark a
// zero-length phase as "in", the other paths as none.
bool NoPhase(DataDirection direction, std::uint32_t length, DataDirection alsoAccepted, std::string& reason) {
  if (length == 0 && (direction == DataDirection::kNone || direction == alsoAccepted)) return true;
  reason = "the command has no data phase";
  return false;
}

bool CheckTransfer(const std::uint8_t* cdb, DataDirection direction, std::uint32_t dataLength,
                   CdbRequest& request, std::string& reason) {
  std::array<bool, kCdbLength> variable{};
  for (std::size_t i = 2; i <= 6; ++i) variable[i] = true;
  const std::uint8_t mode = cdb[2];
  const Block expected = {kOpFamily06, mode == 0 ? kSubTransferProgram : kSubTransferVerify};
  if (!SameBytes(cdb, expected, variable, reason)) return false;
  const std::uint32_t lengthField = bytes::GetLe16(cdb + 4);
  const std::uint32_t blocks = cdb[6];
  // The length field is 16 bits wide: 0 with the full 128 blocks is a 64 KiB image.
  const std::uint32_t length = (lengthField == 0 && blocks == kMaxTransferBlocks) ? kFlashSize : lengthField;
  const std::uint32_t neededBlocks = (length + kBlockSize - 1) / kBlockSize;
  if (blocks != neededBlocks) {
    reason = "byte 6 is " + Hex(cdb[6]) + ", but an image of " + std::to_string(length) + " bytes takes " +
             std::to_string(neededBlocks) + " blocks";
    return false;
  }
  const bool phaseOk = length == 0
                           ? NoPhase(direction, dataLength, DataDirection::kOut, reason)
                           : Phase(direction, dataLength, DataDirection::kOut, blocks * kBlockSize, reason);
  if (!phaseOk) return false;
  request.command = mode == 0 ? ReaderCommand::kTransferProgram : ReaderCommand::kTransferVerify;
  request.imageLength = length;
  request.mode = mode;
  request.romSelect = cdb[3];
  return true;
}

bool CheckFamily06(const std::uint8_t* cdb, DataDirection direction, std::uint32_t dataLength,
                   CdbRequest& request, std::string& reason) {
  switch (cdb[1]) {
    case kSubReadInfoBlock:
      request.command = ReaderCommand::kReadInfo;
      return Fixed(cdb, {kOpFamily06, kSubReadInfoBlock, 0, 0, 0, 0, 0, 0, kReadInfoBlockCount}, reason) &&
             Phase(direction, dataLength, DataDirection::kIn, kInfoBlockSize, reason);
    case kSubEnterIsp: {
      // The pass-through path sends byte 5 as 00, the others as 08.
      std::array<bool, kCdbLength> variable{};
      variable[5] = true;
      if (cdb[5] != 0x00 && cdb[5] != kEnterIspParameter) {
        reason = "byte 5 is " + Hex(cdb[5]) + ", the reader expects 08 or 00";
        return false;
      }
      request.command = ReaderCommand::kEnterIsp;
      return SameBytes(cdb, {kOpFamily06, kSubEnterIsp, 0, 0, kEnterIspParameter}, variable, reason) &&
             NoPhase(direction, dataLength, DataDirection::kIn, reason);
    }
    case kSubGetIspStatus:
      request.command = ReaderCommand::kGetStatus;
      if (!Fixed(cdb, {kOpFamily06, kSubGetIspStatus, 0, 0, kEnterIspParameter}, reason)) return false;
      if (direction == DataDirection::kIn &&
          (dataLength == kGetIspStatusShortReply || dataLength == kGetIspStatusLongReply)) {
        return true;
      }
      reason = "data phase must be in 8 or 28 bytes";
      return false;
    case kSubTransferProgram:
    case kSubTransferVerify:
      return CheckTransfer(cdb, direction, dataLength, request, reason);
    default:
      reason = "unknown command";
      return false;
  }
}

bool CheckBlock(unsigned lun, const std::uint8_t* cdb, std::size_t cdbLength, DataDirection direction,
                std::uint32_t dataLength, CdbRequest& request, std::string& reason) {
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
      return Fixed(cdb, {kOpInquiry, static_cast<std::uint8_t>(lun << 5), 0, 0, kInquirySize}, reason) &&
             Phase(direction, dataLength, DataDirection::kIn, kInquirySize, reason);
    case kOpFamilyFF: {
      if (cdb[1] != kSubReadBlocksFirst && cdb[1] != kSubReadBlocksSecond) {
        reason = "unknown command";
        return false;
      }
      Block expected = {kOpFamilyFF, cdb[1]};
      bytes::PutBe32(expected.data() + 2, kInfoBlockAddress);
      expected[8] = 1;
      request.command = ReaderCommand::kReadInfo;
      return Fixed(cdb, expected, reason) &&
             Phase(direction, dataLength, DataDirection::kIn, kInfoBlockShortSize, reason);
    }
    case kOpFamily06:
      return CheckFamily06(cdb, direction, dataLength, request, reason);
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

bool ClassifyCdb(unsigned lun, const std::uint8_t* cdb, std::size_t cdbLength, DataDirection direction,
                 std::uint32_t dataLength, CdbRequest& request, std::string& violation) {
  CdbRequest read;
  std::string reason;
  if (cdbLength > 0 && CheckBlock(lun, cdb, cdbLength, direction, dataLength, read, reason)) {
    request = read;
    return true;
  }
  if (cdbLength == 0) reason = "empty command block";
  violation.clear();
  for (std::size_t i = 0; i < cdbLength; ++i) violation += Hex(cdb[i]) + " ";
  violation += std::string(DirectionName(direction)) + " " + std::to_string(dataLength) + ": " + reason;
  return false;
}

}  // namespace sim
