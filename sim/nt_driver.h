// The maker's Windows 2000 driver, present when the world installs it
// ("drivers": {"hxport": ...}). Its device "\\.\HXPORT" opens for reading
// and writing without sharing, and takes exactly three private requests,
// each with the same 65552-byte input block:
//
//   offset width  field
//   0      32-bit the request's control code, repeated
//   4      32-bit image length (transfer; 0 otherwise)
//   8      32-bit mode, 0 program or 1 verify (transfer; 0 otherwise)
//   12     32-bit 32-bit address of the call's output buffer
//   16     65536  the image, zeros after it (transfer); otherwise zeros
//
//   0x222004  jump into the ISP loader    output 1 byte
//   0x222008  read the loader's status    output 1 byte: the status
//   0x22200C  transfer the image          output 0 bytes (the address names a scratch)
//
// The requests name no reader: the driver serves the one it was installed
// for (the world's "reader", the first by default). Anything else is refused
// as a violation.
#pragma once

#include <cstddef>

#include "platform/kernel.h"

namespace sim {

namespace hxport {
inline constexpr const char* kDevicePath = "\\\\.\\HXPORT";
inline constexpr platform::DWORD kEnterIsp = 0x222004;
inline constexpr platform::DWORD kGetIspStatus = 0x222008;
inline constexpr platform::DWORD kTransferImage = 0x22200C;
inline constexpr std::size_t kRequestSize = 65552;
// How long the driver waits for a reader that does not answer.
inline constexpr unsigned kTimeoutSeconds = 30;
}  // namespace hxport

}  // namespace sim
