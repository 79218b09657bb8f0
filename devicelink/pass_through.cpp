#include "devicelink/pass_through.h"

#include <cstring>
#include <memory>
#include <vector>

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

platform::HANDLE OpenDriveHandle(char letter) {
  char path[sizeof kDrivePathTemplate];
  std::memcpy(path, kDrivePathTemplate, sizeof path);
  path[kDriveLetterIndex] = letter;
  return platform::Kernel().CreateFileA(path, platform::GENERIC_READ | platform::GENERIC_WRITE,
                                        platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE, nullptr,
                                        platform::OPEN_EXISTING, 0, 0);
}

// A request buffer and the drive it goes to: the one static buffer and
// DriveHandle, or a gang reader's own.
struct Channel {
  std::uint8_t* buffer;
  platform::HANDLE handle;
};

Channel Static() {
  return {PassThroughBuffer, DriveHandle};
}

// The header of a zeroed buffer.
void FillHeader(std::uint8_t* b, const Request& request) {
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
bool Send(const Channel& channel, platform::DWORD inLength, platform::DWORD outLength) {
  platform::DWORD returned = 0;
  const bool delivered =
      platform::Kernel().DeviceIoControl(channel.handle, platform::IOCTL_SCSI_PASS_THROUGH, channel.buffer,
                                         inLength, channel.buffer, outLength, &returned, nullptr) != 0;
  return delivered && channel.buffer[kScsiStatus] == kScsiStatusGood;
}

// A request that sends no data: the header alone goes in, the header area
// and the read data come back. Only those bytes are cleared: no answer is
// ever read from a stale one, and nothing else of the 64 KiB buffer travels.
bool Transact(const Channel& channel, const Request& request) {
  std::memset(channel.buffer, 0, kHeaderAreaSize);
  std::memset(channel.buffer + kData, 0, request.transferLength);
  FillHeader(channel.buffer, request);
  return Send(channel, kStructureSize,
              static_cast<platform::DWORD>(kHeaderAreaSize + request.transferLength));
}

bool Read(const Request& request, std::uint8_t* data) {
  if (!Transact(Static(), request)) return false;
  std::memcpy(data, PassThroughBuffer + kData, request.transferLength);
  return true;
}

// The requests of an update, on a channel.
class UpdateRequests : public DeviceLink {
 public:
  TransportKind Kind() const override { return TransportKind::PassThrough; }

  // The system's own disk drivers carry the requests: nothing to open.
  int OpenDriver() override { return 1; }

  bool EnterIsp() override {
    return Transact(Current(), {PassThroughEnterIspCommand(), kScsiIoctlDataIn, 0, kShortTimeoutSeconds});
  }

  bool GetIspStatus(std::uint8_t& status) override {
    const Channel channel = Current();
    const bool ok = Transact(
        channel, {GetIspStatusCommand(), kScsiIoctlDataIn, kIspStatusReplyLength, kLongTimeoutSeconds});
    status = channel.buffer[kData];
    return ok;
  }

  bool TransferImage(const std::uint8_t* image, std::uint32_t length, unsigned mode) override {
    const Channel channel = Current();
    std::uint8_t* buffer = channel.buffer;
    const std::uint32_t padded = PaddedLength(length);
    // The block's length fields are 16 bits wide, so a full 65536-byte image
    // pads to 0 (as does an empty one): the request would carry no data and
    // its success would report a transfer that never happened. The runs
    // refuse such an image before the loader is entered; should it come here
    // anyway, it is refused unsent and the sequence reports a failed transfer.
    if (padded == 0 || length > kDataSize) return false;
    // What goes out: the header area, the image and its padding's zeros.
    std::memset(buffer, 0, kHeaderAreaSize);
    std::memcpy(buffer + kData, image, length);
    std::memset(buffer + kData + length, 0, padded - length);
    FillHeader(buffer, {TransferImageCommand(mode, UpdateConfig.RomSelectCode, length), kScsiIoctlDataOut,
                        padded, kLongTimeoutSeconds});
    const auto size = static_cast<platform::DWORD>(kHeaderAreaSize + padded);
    return Send(channel, size, size);
  }

 protected:
  virtual Channel Current() = 0;
};

// The selected reader's drive, with the one static buffer.
class PassThroughTransport final : public UpdateRequests {
 public:
  void CloseDriver() override { CloseDrive(); }

  int OpenLink() override {
    DeviceRecord& record = SelectedRecord();
    if (record.inUse == 0) return 1;
    CloseDrive();
    return OpenDrive(record.driveLetters[0]);
  }

  void CloseLink() override { CloseDrive(); }

 private:
  Channel Current() override { return Static(); }
};

// One reader of a gang press: its own drive handle and its own buffer, so
// that the readers' requests go at once.
class OwnChannelLink final : public UpdateRequests {
 public:
  explicit OwnChannelLink(char letter) : letter_(letter), buffer_(kBufferSize, 0) {}
  ~OwnChannelLink() override { CloseLink(); }

  void CloseDriver() override { CloseLink(); }

  int OpenLink() override {
    CloseLink();
    handle_ = OpenDriveHandle(letter_);
    return handle_ == platform::INVALID_HANDLE_VALUE ? 1 : 0;
  }

  void CloseLink() override {
    if (IsOpen(handle_)) platform::Kernel().CloseHandle(handle_);
    handle_ = 0;
  }

 private:
  Channel Current() override { return {buffer_.data(), handle_}; }

  const char letter_;
  std::vector<std::uint8_t> buffer_;
  platform::HANDLE handle_ = 0;
};

}  // namespace

int OpenDrive(char letter) {
  DriveHandle = OpenDriveHandle(letter);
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

std::unique_ptr<DeviceLink> PassThroughLinkOn(char letter) {
  return std::make_unique<OwnChannelLink>(letter);
}

DeviceLink& PassThroughLink() {
  static PassThroughTransport link;
  return link;
}
