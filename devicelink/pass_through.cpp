#include "devicelink/pass_through.h"

#include <cstring>

#include "config/update_config.h"
#include "devicelink/transports.h"
#include "devicelink/vendor_command.h"
#include "discovery/device_table.h"
#include "platform/bytes.h"

std::uint8_t PassThroughBuffer[pass_through::kBufferSize];
platform::HANDLE DriveHandle = 0;

namespace {

using namespace pass_through;

// The drive letter goes over the "C" of the template.
constexpr char kDrivePathTemplate[] = "\\\\.\\C:";
constexpr std::size_t kDriveLetterIndex = 4;
static_assert(kDrivePathTemplate[kDriveLetterIndex] == 'C');

// Identity reads and the jump into the loader answer at once; the loader's
// status and the image transfer may take the loader a while.
constexpr std::uint32_t kShortTimeoutSeconds = 2;
constexpr std::uint32_t kLongTimeoutSeconds = 30;
// The system addresses the drive behind the handle itself; these address
// values are what the request block carries for it.
constexpr std::uint8_t kPathIdSent = 0;
constexpr std::uint8_t kTargetIdSent = 1;
constexpr std::uint8_t kLunSent = 0;

struct Request {
  VendorCommand command;
  std::uint8_t dataIn;
  std::uint32_t transferLength;
  std::uint32_t timeoutSeconds;
};

bool IsOpen(platform::HANDLE handle) {
  return handle != 0 && handle != platform::INVALID_HANDLE_VALUE;
}

// The header of a zeroed buffer.
void FillHeader(const Request& request) {
  std::uint8_t* b = PassThroughBuffer;
  bytes::PutLe16(b + kLength, kStructureSize);
  b[kPathId] = kPathIdSent;
  b[kTargetId] = kTargetIdSent;
  b[kLun] = kLunSent;
  b[kCdbLength] = kVendorCommandSize;
  b[kSenseInfoLength] = kSenseSize;
  b[kDataIn] = request.dataIn;
  bytes::PutLe32(b + kDataTransferLength, request.transferLength);
  bytes::PutLe32(b + kTimeOutValue, request.timeoutSeconds);
  bytes::PutLe32(b + kDataBufferOffset, kData);
  bytes::PutLe32(b + kSenseInfoOffset, kSense);
  std::memcpy(b + kCdb, request.command.data(), kVendorCommandSize);
}

// True when the request completed and the device reported good status. A
// check condition completes the call too; it shows only in ScsiStatus, and
// then the buffer carries no answer.
bool Send(platform::DWORD inLength, platform::DWORD outLength) {
  platform::DWORD returned = 0;
  const bool delivered =
      platform::Kernel().DeviceIoControl(DriveHandle, platform::IOCTL_SCSI_PASS_THROUGH, PassThroughBuffer,
                                         inLength, PassThroughBuffer, outLength, &returned, nullptr) != 0;
  return delivered && PassThroughBuffer[kScsiStatus] == kScsiStatusGood;
}

// A request that sends no data: the header alone goes in, the header area
// and the read data come back. Only those bytes are cleared: no answer is
// ever read from a stale one, and nothing else of the 64 KiB buffer travels.
bool Transact(const Request& request) {
  std::memset(PassThroughBuffer, 0, kHeaderAreaSize);
  std::memset(PassThroughBuffer + kData, 0, request.transferLength);
  FillHeader(request);
  return Send(kStructureSize, static_cast<platform::DWORD>(kHeaderAreaSize + request.transferLength));
}

bool Read(const Request& request, std::uint8_t* data) {
  if (!Transact(request)) return false;
  std::memcpy(data, PassThroughBuffer + kData, request.transferLength);
  return true;
}

class PassThroughTransport final : public DeviceLink {
 public:
  TransportKind Kind() const override { return TransportKind::PassThrough; }

  // The system's own disk drivers carry the requests: nothing to open.
  int OpenDriver() override { return 1; }

  void CloseDriver() override { CloseDrive(); }

  int OpenLink() override {
    DeviceRecord& record = SelectedRecord();
    if (record.inUse == 0) return 1;
    CloseDrive();
    return OpenDrive(record.driveLetters[0]);
  }

  void CloseLink() override { CloseDrive(); }

  bool EnterIsp() override {
    return Transact({PassThroughEnterIspCommand(), kScsiIoctlDataIn, 0, kShortTimeoutSeconds});
  }

  bool GetIspStatus(std::uint8_t& status) override {
    const bool ok =
        Transact({GetIspStatusCommand(), kScsiIoctlDataIn, kIspStatusReplyLength, kLongTimeoutSeconds});
    status = PassThroughBuffer[kData];
    return ok;
  }

  bool TransferImage(const std::uint8_t* image, std::uint32_t length, unsigned mode) override {
    const std::uint32_t padded = PaddedLength(length);
    // The block's length fields are 16 bits wide, so a full 65536-byte image
    // pads to 0 (as does an empty one): the request would carry no data and
    // its success would report a transfer that never happened. The runs
    // refuse such an image before the loader is entered; should it come here
    // anyway, it is refused unsent and the sequence reports a failed transfer.
    if (padded == 0 || length > kDataSize) return false;
    // What goes out: the header area, the image and its padding's zeros.
    std::memset(PassThroughBuffer, 0, kHeaderAreaSize);
    std::memcpy(PassThroughBuffer + kData, image, length);
    std::memset(PassThroughBuffer + kData + length, 0, padded - length);
    FillHeader({TransferImageCommand(mode, UpdateConfig.RomSelectCode, length), kScsiIoctlDataOut, padded,
                kLongTimeoutSeconds});
    const auto size = static_cast<platform::DWORD>(kHeaderAreaSize + padded);
    return Send(size, size);
  }
};

}  // namespace

int OpenDrive(char letter) {
  char path[sizeof kDrivePathTemplate];
  std::memcpy(path, kDrivePathTemplate, sizeof path);
  path[kDriveLetterIndex] = letter;
  DriveHandle = platform::Kernel().CreateFileA(path, platform::GENERIC_READ | platform::GENERIC_WRITE,
                                               platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
                                               nullptr, platform::OPEN_EXISTING, 0, 0);
  return DriveHandle == platform::INVALID_HANDLE_VALUE ? 1 : 0;
}

void CloseDrive() {
  if (IsOpen(DriveHandle)) platform::Kernel().CloseHandle(DriveHandle);
  DriveHandle = 0;
}

namespace pass_through {

bool Inquiry(std::uint8_t* data) {
  return Read({InquiryCommand(0), kScsiIoctlDataIn, kInquiryDataLength, kShortTimeoutSeconds}, data);
}

bool ReadInfoBlockFF(std::uint8_t* infoBlock) {
  return Read({ReadInfoBlockFirstCommand(), kScsiIoctlDataIn, kInfoBlockReadFFLength, kShortTimeoutSeconds},
              infoBlock) ||
         Read({ReadInfoBlockSecondCommand(), kScsiIoctlDataIn, kInfoBlockReadFFLength, kShortTimeoutSeconds},
              infoBlock);
}

bool ReadInfoBlock06(std::uint8_t* infoBlock) {
  return Read({ReadInfoBlock06Command(), kScsiIoctlDataIn, kInfoBlockRead06Length, kShortTimeoutSeconds},
              infoBlock);
}

}  // namespace pass_through

DeviceLink& PassThroughLink() {
  static PassThroughTransport link;
  return link;
}
