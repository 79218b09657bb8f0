// The maker's USB 2.0 port driver on Windows 98 (QN20DISK.PDR), reached
// through PortDriverHandle with control code 66. The two counts are 16-byte
// PortRequests with the driver's own request numbers; every other operation
// is a 40-byte ScsiRequest that carries one family-0x06 command block.
//
// ScsiRequest, little-endian 32-bit fields:
//   offset 0   request number 3
//   offset 4   reader index
//   offset 8   slot number (0)
//   offset 12  16 bytes: the 12-byte command block, then 4 zero bytes
//   offset 28  data direction: 0 none, 1 device to host, 2 host to device
//   offset 32  transfer length
//   offset 36  32-bit address of the data buffer, which is also the output buffer
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "devicelink/vendor_command.h"
#include "platform/kernel.h"

inline constexpr platform::DWORD kUsb20PortDriverControlCode = 66;
inline constexpr std::size_t kScsiRequestSize = 40;

namespace scsi_request_field {
inline constexpr std::size_t kNumber = 0;
inline constexpr std::size_t kReader = 4;
inline constexpr std::size_t kSlot = 8;
inline constexpr std::size_t kCommandBlock = 12;
inline constexpr std::size_t kCommandBlockSize = 16;
inline constexpr std::size_t kDirection = 28;
inline constexpr std::size_t kTransferLength = 32;
inline constexpr std::size_t kBufferAddress = 36;
}  // namespace scsi_request_field
static_assert(scsi_request_field::kCommandBlock + scsi_request_field::kCommandBlockSize ==
              scsi_request_field::kDirection);
static_assert(scsi_request_field::kBufferAddress + 4 == kScsiRequestSize);

namespace scsi_direction {
inline constexpr std::uint32_t kNone = 0;
inline constexpr std::uint32_t kIn = 1;   // device to host
inline constexpr std::uint32_t kOut = 2;  // host to device
}  // namespace scsi_direction

using ScsiRequest = std::array<std::uint8_t, kScsiRequestSize>;

// The driver moves transferLength bytes through the buffer's address.
ScsiRequest BuildScsiRequest(std::uint32_t reader, const VendorCommand& command, std::uint32_t direction,
                             std::uint32_t transferLength, const void* buffer);

// `reader` is the DeviceTable index; the slot is always 0. None of them
// retries or shows a message; each reports the driver call's own success.
namespace usb20_port_driver {

// Request 1: reply byte 0; 0 when the call fails.
std::uint8_t GetDeviceCount();
// Request 2: reply byte 0; 0 when the call fails.
std::uint8_t GetSlotCount(std::uint32_t reader);
// 06 05: all 528 bytes of the information block into block.
bool ReadInfoBlock(std::uint32_t reader, std::uint8_t* block);
// 06 BF, no data phase.
bool EnterIsp(std::uint32_t reader);
// 06 B0: a 28-byte reply of which the output length names 8; status = its
// byte 0, handed out whether or not the call succeeds.
bool GetIspStatus(std::uint32_t reader, std::uint8_t& status);
// 06 B1/B2 with the ROM select code of UpdateConfig. image is the start of
// the FirmwareImage buffer: the data phase is the padded length read from it,
// the image and then the buffer bytes that follow it. A length whose padded
// length is 0 (65536, which the runs refuse before the loader is entered) is
// refused without sending.
bool TransferImage(std::uint32_t reader, const std::uint8_t* image, std::uint32_t length, unsigned mode);

}  // namespace usb20_port_driver
