// The maker's Windows 98 and ME port drivers (QNDKPDRV.PDR, KB_MRDR.PDR, and
// QN20DISK.PDR on Windows ME): every operation is one numbered 16-byte
// request with control code 65; the driver builds the device command itself.
//
// PortRequest, little-endian 32-bit fields:
//   offset 0   request number
//   offset 4   parameter 1: device address or image length, per request
//   offset 8   parameter 2: bits 31..24 reader index, 23..16 slot, 15..0 count or mode
//   offset 12  32-bit address of the caller's data or reply buffer
// The same buffer is also the call's output buffer, with the output length
// each request names (0 for writes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/kernel.h"

// The one open handle of the port driver's device; 0 when closed. Both port
// driver request sets go through it.
extern platform::HANDLE PortDriverHandle;

// Opens DriverDevicePath() for reading and writing, unshared. With
// deleteOnClose the handle carries FILE_FLAG_DELETE_ON_CLOSE, so that the
// system unloads the dynamically loaded driver when its last handle closes.
// 0 = open, 1 = the path did not open.
int OpenPortDriver(bool deleteOnClose);
// Closes PortDriverHandle if it is open and marks it closed.
void ClosePortDriver();

inline constexpr platform::DWORD kPortDriverControlCode = 65;
inline constexpr std::size_t kPortRequestSize = 16;

namespace port_request_field {
inline constexpr std::size_t kNumber = 0;
inline constexpr std::size_t kParameter1 = 4;
inline constexpr std::size_t kParameter2 = 8;
inline constexpr std::size_t kBufferAddress = 12;
}  // namespace port_request_field
static_assert(port_request_field::kBufferAddress + 4 == kPortRequestSize);

using PortRequest = std::array<std::uint8_t, kPortRequestSize>;

// Parameter 2: the reader in the top byte, the slot below it, then the count or mode.
constexpr std::uint32_t PortParameter2(std::uint32_t reader, std::uint32_t slot, std::uint32_t countOrMode) {
  return ((reader & 0xFFu) << 24) | ((slot & 0xFFu) << 16) | (countOrMode & 0xFFFFu);
}
static_assert(PortParameter2(3, 0, 0) == 0x03000000u && PortParameter2(1, 0, 1) == 0x01000001u);

// bufferLength: the bytes the driver may read or write through the address.
PortRequest BuildPortRequest(std::uint32_t number, std::uint32_t parameter1, std::uint32_t parameter2,
                             const void* buffer, std::size_t bufferLength);

// The numbered requests. `reader` is the DeviceTable index of the reader;
// the slot is always 0. None of them retries or shows a message.
namespace port_driver {

// Request 10: reply byte 0; 0 when the call fails.
std::uint8_t GetDeviceCount();
// Request 11: reply byte 0; 0 when the call fails.
std::uint8_t GetSlotCount(std::uint32_t reader);
// Request 31, then request 1 when it fails: the first 512 bytes of the
// information block into block. True when either succeeds.
bool ReadInfoBlock(std::uint32_t reader, std::uint8_t* block);
// Request 26: the 8-byte FirmwareRevision into revision. The output length
// is 1, but the driver writes all 8 bytes through the buffer address.
bool GetFirmwareRevision(std::uint32_t reader, std::uint8_t* revision);
// Request 32: count blocks of 512 bytes to a device address.
bool WriteBlock(std::uint32_t reader, std::uint32_t address, std::uint16_t count, const std::uint8_t* data);
// Request 20.
bool EnterIsp(std::uint32_t reader);
// Request 21: status = reply byte 0, handed out whether or not the call succeeds.
bool GetIspStatus(std::uint32_t reader, std::uint8_t& status);
// Request 22: the driver takes the image length and mode and reads the image itself.
bool TransferImage(std::uint32_t reader, const std::uint8_t* image, std::uint32_t length, unsigned mode);

}  // namespace port_driver

// Orders the Memory Stick interface of reader 0 to jump between its 32K code
// and its 4K loader: selects reader 0 and writes the jump block at
// kInfoBlockAddress. 0 = written; on failure it shows "Write data Error\n",
// closes the port-driver handle and returns 1.
int EnterMsIsp();
