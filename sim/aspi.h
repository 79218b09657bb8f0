// ASPI for Win32 on the simulated machine: the library WNASPI32 with its two
// entry points, present on Windows ME unless the world says otherwise
// ("aspi": false, true or an object). A world can leave out either entry point.
//
// GetASPI32SupportInfo answers the number of host adapters in its low byte
// and the status in the second (SS_COMP when ASPI is ready).
//
// SendASPI32Command takes SC_EXEC_SCSI_CMD request blocks only, checked
// strictly against the documented SRB_ExecSCSICmd (the tool allocates 256
// zeroed bytes; everything it does not set must stay zero):
//   0 SRB_Cmd 2, 1 SRB_Status 0, 2 SRB_HaId below the adapter count,
//   3 SRB_Flags 0x09 (posting, in) or 0x11 (posting, out; the transfers only),
//   4..7 0, 8 SRB_Target 0..7, 9 SRB_Lun 0, 10..11 0, 12..15 SRB_BufLen,
//   16..19 SRB_BufPointer (a known 32-bit address), 20 SRB_SenseLen 14,
//   21 SRB_CDBLen 6 for INQUIRY and 12 otherwise, 22..23 0,
//   24..27 SRB_PostProc (a known routine), 28..47 0, 48..63 CDBByte (zero
//   after SRB_CDBLen), 64..255 0.
// A block that breaks a rule is recorded as a violation and refused at once
// with SS_INVALID_CMD, SS_INVALID_HA or SS_INVALID_SRB; a refused request
// never completes. An accepted one returns SS_PENDING and completes on the
// library's own thread: the command block goes at once to the reader slot at
// that adapter and target (under the machine's lock); the request is due the
// modelled delay ("delay_us", 1 ms unless the world says otherwise) and the
// reader's device time after it was sent. The first Sleep of the caller that
// finds the clock there lets it complete (SRB_Status, SRB_HaStat,
// SRB_TargStat and the sense area written, the posting routine called on the
// completion thread) and returns only when the routine has returned. So a
// wait polling every P ms sleeps ceil(due time / P) times, at least once, on
// every run, on the virtual clock and the real-time one alike.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {
class KernelServices;
}

namespace sim {

class Machine;

// Machines whose library is installed; a library goes with its machine.
std::size_t AspiLibraryCount();

// The library's routines reach the machine that is the installed kernel (or
// is behind an installed session recorder). A kernel of another kind that
// stands between the tool and `machine` (a benchmark's timer) names it
// here while it is installed; nullptr forgets the stand-in.
void AspiKernelStandsFor(const platform::KernelServices* standIn, const Machine* machine);

namespace aspi_status {
inline constexpr std::uint8_t kPending = 0x00;
inline constexpr std::uint8_t kComplete = 0x01;
inline constexpr std::uint8_t kError = 0x04;
inline constexpr std::uint8_t kInvalidCommand = 0x80;
inline constexpr std::uint8_t kInvalidAdapter = 0x81;
inline constexpr std::uint8_t kInvalidSrb = 0xE0;
inline constexpr std::uint8_t kBusy = 0xE5;
inline constexpr std::uint8_t kNoAdapters = 0xE8;
}  // namespace aspi_status

// SRB_HaStat values the completions write.
namespace aspi_adapter_status {
inline constexpr std::uint8_t kOk = 0x00;
inline constexpr std::uint8_t kTimeout = 0x09;            // the device never answered
inline constexpr std::uint8_t kSelectionTimeout = 0x11;   // nothing at that target
inline constexpr std::uint8_t kUnexpectedBusFree = 0x13;  // the transfer broke off
}  // namespace aspi_adapter_status

inline constexpr std::uint8_t kScsiCheckCondition = 0x02;

}  // namespace sim
