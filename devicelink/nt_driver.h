// The maker's Windows 2000 driver: the ISP trio as three private requests to
// its own device. The identity reads stay on the drive handle (pass_through.h).
//
// NtDriverRequest, the input of every request, 65552 bytes, little-endian:
//
//   offset width  field
//   0      32-bit request code: the same value as the call's control code
//   4      32-bit image length in bytes (TransferImage; 0 otherwise)
//   8      32-bit mode: 0 program, 1 verify (TransferImage; 0 otherwise)
//   12     32-bit 32-bit address of the caller's reply buffer, the call's output buffer
//   16     65536  TransferImage: the image, zeros after it; otherwise all zero
//
//   operation      control code  output buffer               result
//   EnterIsp       0x222004      1 byte, not read            the call's success
//   GetIspStatus   0x222008      1 byte: the IspStatus       the call's success
//   TransferImage  0x22200C      none (a 4-byte scratch)     the call's success
//
// The requests name no reader: the driver serves the one it knows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel.h"

namespace nt_driver {
inline constexpr std::size_t kCode = 0;
inline constexpr std::size_t kImageLength = 4;
inline constexpr std::size_t kMode = 8;
inline constexpr std::size_t kReplyAddress = 12;
inline constexpr std::size_t kData = 16;
inline constexpr std::size_t kDataSize = 65536;
inline constexpr std::size_t kRequestSize = kData + kDataSize;
static_assert(kRequestSize == 65552);

inline constexpr platform::DWORD kEnterIspCode = platform::CtlCode(
    platform::FILE_DEVICE_UNKNOWN, 0x801, platform::METHOD_BUFFERED, platform::FILE_ANY_ACCESS);
inline constexpr platform::DWORD kGetIspStatusCode = platform::CtlCode(
    platform::FILE_DEVICE_UNKNOWN, 0x802, platform::METHOD_BUFFERED, platform::FILE_ANY_ACCESS);
inline constexpr platform::DWORD kTransferImageCode = platform::CtlCode(
    platform::FILE_DEVICE_UNKNOWN, 0x803, platform::METHOD_BUFFERED, platform::FILE_ANY_ACCESS);
static_assert(kEnterIspCode == 0x222004);
static_assert(kGetIspStatusCode == 0x222008);
static_assert(kTransferImageCode == 0x22200C);
}  // namespace nt_driver

// The request block of the driver's private requests.
extern std::uint8_t NtDriverRequest[nt_driver::kRequestSize];

// The open driver device; 0 when closed.
extern platform::HANDLE NtDriverHandle;

// Opens the driver's device, "\\.\" followed by the part of DriverFileName
// before its first ".". 0 = opened; 1 = failed, after writing
// "Loading HxPort.Sys is Failed!\n" to standard output. With keepOpen false
// the handle is closed at once: a presence probe.
int OpenNtDriver(bool keepOpen);

// Closes NtDriverHandle if it is open and marks it closed.
void CloseNtDriver();
