// The transport-neutral operations the update sequences call, one
// implementation per transport. Discovery's identity reads are transport
// specific and live with each transport's scan.
#pragma once

#include <cstdint>

#include "devicelink/settings.h"

// The log line of an update whose reader cannot be reached: its drive does
// not open, or the reader found there is not the selected one.
inline constexpr const char* kAccessDiskDriveFailed = "ERROR: Access Disk Drive Failed!!!";

// TransferImage modes: 0 programs, any other mode verifies.
inline constexpr unsigned kProgramMode = 0;
inline constexpr unsigned kVerifyMode = 1;

// The contract of every transport. Each member is synchronous: it returns
// once the reader has answered or the transport has failed. None retries and
// none shows anything (the ASPI transport's ConfirmDevice and the Windows
// 2000 driver's standard-output line live in their opens, not here);
// retries and every operator message belong to the sequences. All run on
// the user-interface thread, one at a time. "True" means the transport
// delivered the command and, where it reports one, the reader's SCSI status
// was good: the pass-through path checks the status, ASPI needs its request
// block to complete with success, the drivers give their call's own result.
class DeviceLink {
 public:
  virtual ~DeviceLink() = default;
  // Which transport this is; always answers, opens nothing.
  virtual TransportKind Kind() const = 0;
  // Called by a command before discovery or an update: 0 = driver opened or
  // present, 1 = failed or no driver to open. Shows nothing.
  virtual int OpenDriver() = 0;
  // Called when the dialog closes; safe when nothing is open.
  virtual void CloseDriver() = 0;
  // The first step of an update sequence, on the selected reader: 0 = ready,
  // nonzero = failed (no reader in the selected record, a drive or target
  // that does not open or is not the selected reader).
  virtual int OpenLink() = 0;
  // The last step of every update sequence that opened the link, whatever
  // came between; safe when the open failed.
  virtual void CloseLink() = 0;
  // After OpenLink: orders the reader into its ISP loader. False when the
  // order was not delivered.
  virtual bool EnterIsp() = 0;
  // After EnterIsp (and after each transfer): the loader's status byte, 0x9C
  // once it runs, 0xA5 after a program, 0x5A or 0x33 after a verify. The
  // byte is written even when the call fails; a false result never carries
  // a usable status, so callers test the result first.
  virtual bool GetIspStatus(std::uint8_t& status) = 0;
  // After a 0x9C (program) or 0xA5 (verify) status: sends the image's first
  // `length` bytes; mode 0 (kProgramMode) programs, any other mode verifies
  // and is sent as it is. False when the transfer was not delivered.
  virtual bool TransferImage(const std::uint8_t* image, std::uint32_t length, unsigned mode) = 0;
};
