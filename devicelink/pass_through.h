// SCSI pass-through on the reader's drive letter (Windows 2000 and XP).
//
// Every request travels in the one static PassThroughBuffer: an 80-byte
// header area (the SCSI_PASS_THROUGH structure, the sense area and gaps)
// followed by up to 65536 data bytes. The buffer is both the input and the
// output of IOCTL_SCSI_PASS_THROUGH on DriveHandle.
//
//   offset width  field               value sent
//   0      16-bit Length              44, the size of SCSI_PASS_THROUGH
//   2      8-bit  ScsiStatus          0; the device's SCSI status on return
//   3      8-bit  PathId              0
//   4      8-bit  TargetId            1
//   5      8-bit  Lun                 0
//   6      8-bit  CdbLength           12
//   7      8-bit  SenseInfoLength     24
//   8      8-bit  DataIn              1 reads and EnterIsp, 0 TransferImage
//   9      3      (alignment)         0
//   12     32-bit DataTransferLength  per command
//   16     32-bit TimeOutValue        seconds, 2 or 30
//   20     32-bit DataBufferOffset    80
//   24     32-bit SenseInfoOffset     48
//   28     16     Cdb                 the 12-byte command block, 4 zero bytes
//   44     4      (gap)               0
//   48     24     sense data          requested, never read
//   72     8      (gap)               0
//   80     65536  data                read data, or the image to send
//
// Per command (input length 44 = the header alone when nothing is sent;
// output length 80 + data length):
//
//   operation          block          DataIn  transfer  timeout  in / out
//   Inquiry            12 00 .. 24    1       36        2        44 / 116
//   ReadInfoBlock FF   FF 13, FF 03   1       512       2        44 / 592
//   ReadInfoBlock 06   06 05          1       528       2        44 / 608
//   EnterIsp           06 BF          1       0         2        44 / 80
//   GetIspStatus       06 B0          1       8         30       44 / 88
//   TransferImage      06 B1 / B2     0       padded    30       80 + padded both
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel.h"

namespace pass_through {
inline constexpr std::size_t kHeaderAreaSize = 80;
inline constexpr std::size_t kDataSize = 65536;
inline constexpr std::size_t kBufferSize = kHeaderAreaSize + kDataSize;
static_assert(kBufferSize == 65616);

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
inline constexpr std::size_t kCdbFieldSize = 16;
inline constexpr std::size_t kStructureSize = 44;  // SCSI_PASS_THROUGH as the system declares it
inline constexpr std::size_t kSense = 48;
inline constexpr std::size_t kSenseSize = 24;
inline constexpr std::size_t kData = kHeaderAreaSize;
static_assert(kCdb + kCdbFieldSize == kStructureSize);
static_assert(kSense + kSenseSize <= kData);

inline constexpr std::uint8_t kScsiIoctlDataOut = 0;  // SCSI_IOCTL_DATA_OUT
inline constexpr std::uint8_t kScsiIoctlDataIn = 1;   // SCSI_IOCTL_DATA_IN
inline constexpr std::uint8_t kScsiStatusGood = 0;
}  // namespace pass_through

// The one request buffer of every pass-through request.
extern std::uint8_t PassThroughBuffer[pass_through::kBufferSize];

// The open drive. 0 when closed; INVALID_HANDLE_VALUE after an open that failed.
extern platform::HANDLE DriveHandle;

// Opens "\\.\X:" for drive letter X into DriveHandle. 0 = opened, 1 = failed.
int OpenDrive(char letter);
// Closes DriveHandle if it is open and marks it closed.
void CloseDrive();

// The reads of the drive-letter scans, on the open DriveHandle. Each copies
// its data out only when the request succeeded and the device's status was
// good; otherwise `data` keeps what it held.
namespace pass_through {
// INQUIRY of logical unit 0: 36 bytes.
bool Inquiry(std::uint8_t* data);
// The first 512 bytes of the information block: FF 13, then FF 03 when that
// fails.
bool ReadInfoBlockFF(std::uint8_t* infoBlock);
// The whole 528-byte information block with 06 05.
bool ReadInfoBlock06(std::uint8_t* infoBlock);
}  // namespace pass_through
