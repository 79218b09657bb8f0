/*
 * Decides whether a pass-through buffer is one the tool would send, and extracts the command from
 * it. ParsePassThrough checks the fixed header fields first, then finds the command's row in a
 * table by its leading bytes, and holds direction, lengths and timeout against that row. The first
 * mismatch ends the parse with a reason, prefixed by the command's name once that is known. There
 * is no state between calls.
 */
#include "sim/pass_through_request.h"

#include <algorithm>
#include <cstdio>

#include "platform/bytes.h"

namespace sim {

namespace {

constexpr std::uint32_t kBlock = 512;

// What the tool sends with each of its commands.
struct CommandShape {
  std::uint8_t operation;
  int subCode;  // -1: byte 1 is not part of the match (INQUIRY)
  const char* name;
  bool dataIn;
  std::uint32_t transferLength;  // 0 with `imageTransfer`: a multiple of 512 up to 65536
  bool imageTransfer;
  std::uint32_t timeoutSeconds;
};

// No two rows match the same bytes, so their order is free. A length of 0 without imageTransfer,
// as for 06 BF, means exactly no data, not any length. A command without a row here is refused.
constexpr CommandShape kShapes[] = {
    {0x12, -1, "INQUIRY", true, 36, false, 2},  {0xFF, 0x13, "FF 13", true, 512, false, 2},
    {0xFF, 0x03, "FF 03", true, 512, false, 2}, {0x06, 0x05, "06 05", true, 528, false, 2},
    {0x06, 0xBF, "06 BF", true, 0, false, 2},   {0x06, 0xB0, "06 B0", true, 8, false, 30},
    {0x06, 0xB1, "06 B1", false, 0, true, 30},  {0x06, 0xB2, "06 B2", false, 0, true, 30},
};

// The result points into the constant table and stays valid; null means no row matches.
const CommandShape* ShapeOf(const std::uint8_t* cdb) {
  for (const CommandShape& shape : kShapes) {
    if (cdb[0] == shape.operation && (shape.subCode < 0 || cdb[1] == shape.subCode)) return &shape;
  }
  return nullptr;
}

std::string Field(const char* name, std::uint32_t value, std::uint32_t wanted) {
  return std::string(name) + " is " + std::to_string(value) + ", the request takes " + std::to_string(wanted);
}

// Writes reason on a mismatch alone, so a chain joined by && stops with the text of its first
// wrong field.
bool Expect(const char* name, std::uint32_t value, std::uint32_t wanted, std::string& reason) {
  if (value == wanted) return true;
  reason = Field(name, value, wanted);
  return false;
}

bool AllZero(const std::uint8_t* p, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    if (p[i] != 0) return false;
  return true;
}

bool CheckHeader(const std::uint8_t* b, std::string& reason) {
  using namespace spt;
  return Expect("Length", bytes::GetLe16(b + kLength), kStructureSize, reason) &&
         Expect("ScsiStatus", b[kScsiStatus], 0, reason) && Expect("PathId", b[kPathId], 0, reason) &&
         Expect("TargetId", b[kTargetId], 1, reason) && Expect("Lun", b[kLun], 0, reason) &&
         Expect("CdbLength", b[kCdbLength], kCommandLength, reason) &&
         Expect("SenseInfoLength", b[kSenseInfoLength], kSenseSize, reason) &&
         Expect("DataBufferOffset", bytes::GetLe32(b + kDataBufferOffset), kData, reason) &&
         Expect("SenseInfoOffset", bytes::GetLe32(b + kSenseInfoOffset), kSense, reason);
}

bool CheckTransferLength(const CommandShape& shape, std::uint32_t length, std::string& reason) {
  if (!shape.imageTransfer) return Expect("DataTransferLength", length, shape.transferLength, reason);
  // 1024 passes; 1000 fails as it leaves 488 over; 66048 is 129 blocks but exceeds 65536. Zero
  // needs its own test because it divides evenly.
  if (length != 0 && length % kBlock == 0 && length <= spt::kMaxData) return true;
  reason = "DataTransferLength is " + std::to_string(length) +
           ", an image goes as 512 to 65536 bytes in blocks of 512";
  return false;
}

}  // namespace

bool ParsePassThrough(const void* in, platform::DWORD inLength, const void* out, platform::DWORD outLength,
                      PassThroughRequest& request, std::string& reason) {
  using namespace spt;
  // Every header read below needs these 44 bytes, so this test has to stay first.
  if (in == nullptr || inLength < kStructureSize) {
    reason = "the input is " + std::to_string(inLength) + " bytes, shorter than the 44-byte header";
    return false;
  }
  const auto* b = static_cast<const std::uint8_t*>(in);
  if (!CheckHeader(b, reason)) return false;
  if (!AllZero(b, kDataIn + 1, kDataTransferLength)) {
    reason = "bytes 9..11 are not 0";
    return false;
  }
  // The 16-byte Cdb field starts at 28 and the command fills 12, which leaves bytes 40 to 43.
  if (!AllZero(b, kCdb + kCommandLength, kStructureSize)) {
    reason = "Cdb bytes 12..15 are not 0";
    return false;
  }
  const CommandShape* shape = ShapeOf(b + kCdb);
  if (shape == nullptr) {
    // Two hex pairs, a space and the terminator take 6 of the 8 characters.
    char code[8];
    std::snprintf(code, sizeof code, "%02X %02X", b[kCdb], b[kCdb + 1]);
    reason = std::string("command ") + code + " is none the tool sends";
    return false;
  }
  const std::string prefix = std::string(shape->name) + ": ";
  const std::uint32_t transfer = bytes::GetLe32(b + kDataTransferLength);
  // The transfer length is checked before it is added to kData, so the sums stay small. A command
  // that reads sends the bare header and gets the data area back: 06 05 has 44 bytes in and 80 +
  // 528 = 608 out. One that writes has the same size both ways: 1024 bytes of image make 1104 in
  // and out.
  const bool lengthsOk =
      Expect("DataIn", b[kDataIn], shape->dataIn ? kDataInValue : kDataOut, reason) &&
      CheckTransferLength(*shape, transfer, reason) &&
      Expect("TimeOutValue", bytes::GetLe32(b + kTimeOutValue), shape->timeoutSeconds, reason) &&
      Expect("the input length", inLength, shape->dataIn ? kStructureSize : kData + transfer, reason) &&
      Expect("the output length", outLength, kData + transfer, reason);
  if (!lengthsOk) {
    reason = prefix + reason;
    return false;
  }
  if (out == nullptr) {
    reason = prefix + "no output buffer";
    return false;
  }
  // Skipped for commands that read, whose input ends at 44. For the others the length check has
  // already proved that the input reaches past byte 80.
  if (inLength > kStructureSize && !AllZero(b, kStructureSize, kData)) {
    reason = prefix + "bytes 44..79 (sense area and gaps) are not 0";
    return false;
  }
  // The request is filled after the last check, so a refused buffer leaves the caller's request as
  // it was.
  std::copy(b + kCdb, b + kCdb + kCommandLength, request.cdb.begin());
  request.dataIn = shape->dataIn;
  request.transferLength = transfer;
  request.timeoutSeconds = shape->timeoutSeconds;
  return true;
}

}  // namespace sim
