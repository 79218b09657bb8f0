// The maker's Windows 98 and ME port drivers, each present when the world
// installs it ("drivers": {"qndkpdrv": ..., "kb_mrdr": ..., "qn20disk": ...}).
// Each opens as "\\.\" + its file name without ".PDR", for reading and
// writing, unshared: a second open fails until the first is closed.
//
// QNDKPDRV and KB_MRDR, and QN20DISK on Windows ME, take the numbered
// 16-byte request with control code 65:
//   offset 0   request number
//   offset 4   parameter 1
//   offset 8   parameter 2: reader (bits 31..24), slot (23..16), count or mode (15..0)
//   offset 12  32-bit address of the call's output buffer
//
//   no.  parameter 1         parameter 2 (reader, slot, low)   output  answer through the address
//   10   0                   0, 0, 0                           8       reader count
//   11   0                   r, 0, 0                           8       slot count
//   31   kInfoBlockAddress   r, 0, 1                           512     information block (1: the same)
//   26   0                   r, 0, 0                           1       8-byte firmware revision
//   32   device address      r, 0, count                       0       writes count x 512 bytes
//   20   0                   r, 0, 0                           1       jump into the ISP loader
//   21   0                   r, 0, 0                           1       loader status
//   22   image length        r, 0, mode 0 or 1                 0       reads the image
//
// QN20DISK on Windows 95 and 98 is the USB 2.0 port driver, loaded
// dynamically: it is opened with FILE_FLAG_DELETE_ON_CLOSE and unloads when
// that handle closes; the next open loads it again. It takes control code 66:
// the 16-byte requests 1 (reader count) and 2 (slot count) as above, and the
// 40-byte request 3 that carries one command block to a reader:
//   offset 0   3
//   offset 4   reader
//   offset 8   slot (0)
//   offset 12  12-byte command block, then 4 zero bytes
//   offset 28  direction: 0 none, 1 device to host, 2 host to device
//   offset 32  transfer length
//   offset 36  32-bit address of the call's output buffer
// The output length equals the transfer length, except the status read
// (06 B0), which moves 28 bytes and returns 8; no data phase returns 0.
//
// A request that differs from these in any field is refused as a violation.
// A reader the world does not have fails its requests; a reader that hangs
// fails them after the driver's timeout.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "platform/kernel.h"

namespace sim {

namespace port_drivers {
inline constexpr platform::DWORD kNumberedCode = 65;
inline constexpr platform::DWORD kUsb20Code = 66;
inline constexpr unsigned kTimeoutSeconds = 30;
}  // namespace port_drivers

// The world's drivers section names this port driver ("qndkpdrv",
// "kb_mrdr" or "qn20disk") and does not set it to false.
bool PortDriverInstalled(const nlohmann::json& world, const std::string& name);

}  // namespace sim
