// ASPI for Win32 on Windows ME: the library WNASPI32 and its two entry
// points, one SC_EXEC_SCSI_CMD request block per command, sent with posting.
// A request completes later on ASPI's side, which calls the operation's
// completion routine; the caller polls a done flag until then.
//
// SRB_ExecSCSICmd, 256 bytes allocated and zeroed per request (the
// documented block is 80 bytes; the rest stays zero):
//   offset 0      SRB_Cmd         SC_EXEC_SCSI_CMD (2)
//   offset 1      SRB_Status      written by ASPI: SS_PENDING, SS_COMP, SS_ERR ...
//   offset 2      SRB_HaId        host adapter
//   offset 3      SRB_Flags       SRB_POSTING | SRB_DIR_IN (0x09) or | SRB_DIR_OUT (0x11)
//   offset 4..7   SRB_Hdr_Rsvd
//   offset 8      SRB_Target
//   offset 9      SRB_Lun         0
//   offset 10..11 SRB_Rsvd1
//   offset 12..15 SRB_BufLen      little-endian
//   offset 16..19 SRB_BufPointer  32-bit address of the data buffer
//   offset 20     SRB_SenseLen    14
//   offset 21     SRB_CDBLen      6 for INQUIRY, 12 otherwise
//   offset 22     SRB_HaStat      written by ASPI
//   offset 23     SRB_TargStat    written by ASPI
//   offset 24..27 SRB_PostProc    32-bit address of the completion routine
//   offset 28..47 SRB_Rsvd2, SRB_Rsvd3
//   offset 48..63 CDBByte
//   offset 64..   SenseArea
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/kernel.h"

inline constexpr std::size_t kSrbSize = 256;

namespace srb_field {
inline constexpr std::size_t kCmd = 0;
inline constexpr std::size_t kStatus = 1;
inline constexpr std::size_t kHaId = 2;
inline constexpr std::size_t kFlags = 3;
inline constexpr std::size_t kHdrReserved = 4;
inline constexpr std::size_t kTarget = 8;
inline constexpr std::size_t kLun = 9;
inline constexpr std::size_t kReserved1 = 10;
inline constexpr std::size_t kBufLen = 12;
inline constexpr std::size_t kBufPointer = 16;
inline constexpr std::size_t kSenseLen = 20;
inline constexpr std::size_t kCdbLen = 21;
inline constexpr std::size_t kHaStat = 22;
inline constexpr std::size_t kTargStat = 23;
inline constexpr std::size_t kPostProc = 24;
inline constexpr std::size_t kReserved2 = 28;
inline constexpr std::size_t kCdb = 48;
inline constexpr std::size_t kCdbSize = 16;
inline constexpr std::size_t kSenseArea = 64;
}  // namespace srb_field
static_assert(srb_field::kCdb + srb_field::kCdbSize == srb_field::kSenseArea);

// Values as ASPI for Win32 documents them.
namespace aspi_code {
inline constexpr std::uint8_t SC_EXEC_SCSI_CMD = 0x02;
inline constexpr std::uint8_t SS_PENDING = 0x00;
inline constexpr std::uint8_t SS_COMP = 0x01;
inline constexpr std::uint8_t SS_ERR = 0x04;
inline constexpr std::uint8_t SRB_POSTING = 0x01;
inline constexpr std::uint8_t SRB_DIR_IN = 0x08;
inline constexpr std::uint8_t SRB_DIR_OUT = 0x10;
}  // namespace aspi_code
static_assert((aspi_code::SRB_POSTING | aspi_code::SRB_DIR_IN) == 0x09);
static_assert((aspi_code::SRB_POSTING | aspi_code::SRB_DIR_OUT) == 0x11);

inline constexpr std::uint8_t kAspiSenseLength = 14;

// The entry points and the completion routine, as the library calls them.
using GetAspi32SupportInfoRoutine = platform::DWORD (*)();
using SendAspi32CommandRoutine = platform::DWORD (*)(void* srb);
using AspiPostRoutine = void (*)(void* srb);

// What the completion routines hand to the waiting caller. They write the
// results first and set done last, with release ordering; the caller reads
// the results only after it has seen done with acquire ordering. One request
// is outstanding at a time.
struct AspiCompletionType {
  std::atomic<bool> done{false};
  bool failed = false;  // completed with a status other than SS_COMP
  bool found = false;   // the INQUIRY reply carried one of the two identities
  std::uint8_t foundAdapter = 0;
  std::uint8_t foundTarget = 0;
  std::uint8_t statusByte = 0;  // the IspStatus of the last status read
};
extern AspiCompletionType AspiCompletion;

namespace aspi {

// 0 = loaded, 1 = LoadLibraryA("WNASPI32") failed, 2 = an entry point is
// missing (the library is then freed and forgotten). Returns 0 at once when
// both entry points are known.
int LoadAspi();
// Forgets both entry points, so that the next LoadAspi loads the library afresh.
void ForgetEntryPoints();
// Frees the library and forgets it and its entry points.
void UnloadAspi();
// GetASPI32SupportInfo: low byte the number of host adapters, second byte
// the status. 0 when the library is not loaded.
platform::DWORD SupportInfo();
// At least one host adapter and the status SS_COMP.
bool AspiSupportOk();

// Each sends one request and waits for its completion: the identity reads
// poll every 10 ms, the ISP requests every 100 ms. A request the library
// refuses at once never completes and counts as failed.
// INQUIRY at (adapter, target), logical unit 0: true when the reply carries
// the first 24 characters of IdentityB or IdentityA.
bool Inquiry(std::uint8_t adapter, std::uint8_t target);
// 06 05 into InfoBlock (all 528 bytes are copied even when it fails).
bool ReadInfoBlock(std::uint8_t adapter, std::uint8_t target);
bool EnterIsp(std::uint8_t adapter, std::uint8_t target);
// The status byte is handed out even when the request failed.
bool GetIspStatus(std::uint8_t adapter, std::uint8_t target, std::uint8_t& status);
// image is the start of the FirmwareImage buffer: a copy of the padded
// length from it is sent, the image and the buffer bytes that follow it.
// False without sending when that copy cannot be allocated, or the padded
// length is 0 (a 65536-byte image, which the runs refuse before the loader
// is entered).
bool TransferImage(std::uint8_t adapter, std::uint8_t target, const std::uint8_t* image, std::uint32_t length,
                   unsigned mode);

// 0 = the reader at (adapter, target) is the selected DeviceRecord's reader;
// 1 = another reader answers there, or the check failed. Shows "Windows ASPI
// status Error" when the information block cannot be read.
int ConfirmDevice(std::uint8_t adapter, std::uint8_t target);

// The operator texts the ASPI scan shares with the update sequences.
// Standard output and box when the library or an entry point is missing.
void ReportLoadFailure();
// The "No ASPI for WIN32" box.
void ShowNoAspiSupport();
// The box for an information block that ASPI could not read.
void ShowStatusError();

}  // namespace aspi
