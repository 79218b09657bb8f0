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

class DeviceLink {
 public:
  virtual ~DeviceLink() = default;
  virtual TransportKind Kind() const = 0;
  // 0 = driver opened or present; 1 = failed, or no driver to open.
  virtual int OpenDriver() = 0;
  virtual void CloseDriver() = 0;
  // 0 = ready; nonzero = failed. First step of an update sequence.
  virtual int OpenLink() = 0;
  // Last step of an update sequence.
  virtual void CloseLink() = 0;
  virtual bool EnterIsp() = 0;
  // The status byte is written even when the call fails; a false result
  // never carries a usable status.
  virtual bool GetIspStatus(std::uint8_t& status) = 0;
  // mode 0 programs, any other mode verifies.
  virtual bool TransferImage(const std::uint8_t* image, std::uint32_t length, unsigned mode) = 0;
};
