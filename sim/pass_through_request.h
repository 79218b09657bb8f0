// The strict reading of an IOCTL_SCSI_PASS_THROUGH buffer as a drive of the
// simulated machine receives it: the SCSI_PASS_THROUGH header at its
// documented offsets, the data area after it, and the buffer lengths each
// command of the tool comes with.
//
//   offset width  field               accepted
//   0      16-bit Length              44
//   2      8-bit  ScsiStatus          0
//   3      8-bit  PathId              0
//   4      8-bit  TargetId            1
//   5      8-bit  Lun                 0
//   6      8-bit  CdbLength           12
//   7      8-bit  SenseInfoLength     24
//   8      8-bit  DataIn              1 (in) or 0 (out), as the command has it
//   9      3      (alignment)         0
//   12     32-bit DataTransferLength  as the command has it
//   16     32-bit TimeOutValue        as the command has it
//   20     32-bit DataBufferOffset    80
//   24     32-bit SenseInfoOffset     48
//   28     16     Cdb                 12 bytes, then 4 zero bytes
//   44     36     gaps and sense      0 (when the input reaches that far)
//   80     -      data
//
//   command        DataIn  transfer                 timeout  in / out
//   12 (INQUIRY)   1       36                       2        44 / 116
//   FF 13, FF 03   1       512                      2        44 / 592
//   06 05          1       528                      2        44 / 608
//   06 BF          1       0                        2        44 / 80
//   06 B0          1       8                        30       44 / 88
//   06 B1, 06 B2   0       512 .. 65536 step 512    30       80 + transfer both
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/kernel.h"

namespace sim {

namespace spt {
inline constexpr std::size_t kLength = 0;
inline constexpr std::size_t kScsiStatus = 2;
inline constexpr std::size_t kPathId = 3;
inline constexpr std::size_t kTargetId = 4;
inline constexpr std::size_t kLun = 5;
inline constexpr std::size_t kCdbLength = 6;
inline constexpr std::size_t kSenseInfoLength = 7;
inline constexpr std::size_t kDataIn = 8;
inline constexpr std::size_t kDataTransferLength = 12;
inline constexpr std::size_t kTimeOutValue = 16;
inline constexpr std::size_t kDataBufferOffset = 20;
inline constexpr std::size_t kSenseInfoOffset = 24;
inline constexpr std::size_t kCdb = 28;
inline constexpr std::size_t kStructureSize = 44;
inline constexpr std::size_t kSense = 48;
inline constexpr std::size_t kSenseSize = 24;
inline constexpr std::size_t kData = 80;
inline constexpr std::size_t kMaxData = 65536;
inline constexpr std::size_t kCommandLength = 12;
inline constexpr std::uint8_t kDataOut = 0;
inline constexpr std::uint8_t kDataInValue = 1;
inline constexpr std::uint8_t kCheckCondition = 2;
}  // namespace spt

struct PassThroughRequest {
  std::array<std::uint8_t, spt::kCommandLength> cdb{};
  bool dataIn = true;
  std::uint32_t transferLength = 0;
  std::uint32_t timeoutSeconds = 0;
};

// True when the buffer is exactly what the tool sends for one of its
// commands; otherwise false with `reason` saying which field is wrong.
bool ParsePassThrough(const void* in, platform::DWORD inLength, const void* out, platform::DWORD outLength,
                      PassThroughRequest& request, std::string& reason);

}  // namespace sim
