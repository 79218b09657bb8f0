/*
 * Turns each reader operation into one 16-byte numbered request and sends it to the port driver
 * with a single control code. BuildPortRequest lays out the request, Send issues it on the shared
 * PortDriverHandle, and the port_driver functions choose the number, parameters and buffer. Short
 * answers land in the static Reply, while block reads and writes use the caller's own memory. The
 * DeviceLink at the end forwards to these functions for whichever reader DeviceTable selects, so
 * OpenPortDriver has to succeed before any request goes out.
 */
#include "devicelink/port_driver.h"

#include <cstring>

#include "app/messages.h"
#include "devicelink/device_link.h"
#include "devicelink/settings.h"
#include "devicelink/transports.h"
#include "devicelink/vendor_command.h"
#include "discovery/device_table.h"
#include "platform/address32.h"
#include "platform/bytes.h"

platform::HANDLE PortDriverHandle = 0;

namespace {

constexpr std::size_t kReplySize = 8;
constexpr std::uint32_t kSlot = 0;
constexpr std::uint16_t kOneBlock = 1;
constexpr platform::DWORD kNoOutput = 0;
constexpr platform::DWORD kCountReplyLength = 8;
// The driver answers these with one byte of output; the revision request
// still writes its whole 8-byte record through the buffer address.
constexpr platform::DWORD kOneByteReply = 1;

// The reply buffer the driver writes through its address. One request is
// outstanding at a time, on the user-interface thread.
std::uint8_t Reply[kReplySize];

// The buffer passed here must be the one whose address the request carries, because a driver may
// answer through either route. With outputLength 0 the call itself returns no data.
bool Send(PortRequest request, void* buffer, platform::DWORD outputLength) {
  platform::DWORD returned = 0;
  return platform::Kernel().DeviceIoControl(PortDriverHandle, kPortDriverControlCode, request.data(),
                                            static_cast<platform::DWORD>(request.size()), buffer,
                                            outputLength, &returned, nullptr) != 0;
}

// Sends a request whose answer lands in Reply.
bool SendForReply(std::uint32_t number, std::uint32_t parameter2, platform::DWORD outputLength) {
  // Clearing first keeps an earlier answer from being taken for this one, which matters to
  // GetIspStatus because it hands out Reply[0] even after a failed call.
  std::memset(Reply, 0, sizeof Reply);
  return Send(BuildPortRequest(number, 0, parameter2, Reply, sizeof Reply), Reply, outputLength);
}

bool ReadBlocks(std::uint32_t number, std::uint32_t reader, std::uint8_t* block) {
  return Send(BuildPortRequest(number, kInfoBlockAddress, PortParameter2(reader, kSlot, kOneBlock), block,
                               kOneBlock * kDeviceBlockSize),
              block, kOneBlock * kDeviceBlockSize);
}

}  // namespace

// For example, number 21 for reader 1 gives the bytes 15 00 00 00, then four zeros, then 00 00 00
// 01, then the buffer's 32-bit address.
PortRequest BuildPortRequest(std::uint32_t number, std::uint32_t parameter1, std::uint32_t parameter2,
                             const void* buffer, std::size_t bufferLength) {
  PortRequest request{};
  bytes::PutLe32(request.data() + port_request_field::kNumber, number);
  bytes::PutLe32(request.data() + port_request_field::kParameter1, parameter1);
  bytes::PutLe32(request.data() + port_request_field::kParameter2, parameter2);
  bytes::PutLe32(request.data() + port_request_field::kBufferAddress,
                 platform::ToAddress32(buffer, bufferLength));
  return request;
}

int OpenPortDriver(bool deleteOnClose) {
  // The port-driver scan leaves its handle open for the command that
  // follows; a new open replaces it rather than leaving it behind.
  ClosePortDriver();
  const std::string path = DriverDevicePath();
  const platform::HANDLE handle = platform::Kernel().CreateFileA(
      path.c_str(), platform::GENERIC_READ | platform::GENERIC_WRITE, 0, nullptr, platform::OPEN_EXISTING,
      deleteOnClose ? platform::FILE_FLAG_DELETE_ON_CLOSE : 0, 0);
  // The failure value is turned into 0 and never stored, which is why ClosePortDriver needs to
  // test for 0 alone.
  if (handle == platform::INVALID_HANDLE_VALUE) {
    PortDriverHandle = 0;
    return 1;
  }
  PortDriverHandle = handle;
  return 0;
}

void ClosePortDriver() {
  if (PortDriverHandle == 0) return;
  platform::Kernel().CloseHandle(PortDriverHandle);
  PortDriverHandle = 0;
}

namespace port_driver {

// A result of 0 can mean a failed call as well as a driver that reports no readers.
std::uint8_t GetDeviceCount() {
  return SendForReply(port_request::kGetDeviceCount, 0, kCountReplyLength) ? Reply[0] : 0;
}

std::uint8_t GetSlotCount(std::uint32_t reader) {
  return SendForReply(port_request::kGetSlotCount, PortParameter2(reader, 0, 0), kCountReplyLength) ? Reply[0]
                                                                                                    : 0;
}

bool ReadInfoBlock(std::uint32_t reader, std::uint8_t* block) {
  return ReadBlocks(port_request::kReadBlocksFirst, reader, block) ||
         ReadBlocks(port_request::kReadBlocksSecond, reader, block);
}

bool GetFirmwareRevision(std::uint32_t reader, std::uint8_t* revision) {
  const bool ok =
      SendForReply(port_request::kGetFirmwareRevision, PortParameter2(reader, kSlot, 0), kOneByteReply);
  // All 8 bytes are copied although the call asked for one, since the driver fills the rest
  // through the address. On failure the caller's record keeps its contents.
  if (ok) std::memcpy(revision, Reply, kReplySize);
  return ok;
}

bool WriteBlock(std::uint32_t reader, std::uint32_t address, std::uint16_t count, const std::uint8_t* data) {
  // The cast only satisfies the call's non-const output parameter; the output length of 0 goes
  // with it.
  return Send(BuildPortRequest(port_request::kWriteBlock, address, PortParameter2(reader, kSlot, count), data,
                               std::size_t{count} * kDeviceBlockSize),
              const_cast<std::uint8_t*>(data), kNoOutput);
}

bool EnterIsp(std::uint32_t reader) {
  return SendForReply(port_request::kEnterIsp, PortParameter2(reader, 0, 0), kOneByteReply);
}

bool GetIspStatus(std::uint32_t reader, std::uint8_t& status) {
  const bool ok = SendForReply(port_request::kGetIspStatus, PortParameter2(reader, 0, 0), kOneByteReply);
  status = Reply[0];
  return ok;
}

bool TransferImage(std::uint32_t reader, const std::uint8_t* image, std::uint32_t length, unsigned mode) {
  // The length travels as parameter 1 and the mode in the low 16 bits of parameter 2: verifying
  // (mode 1) on reader 2 gives 0x02000001.
  return Send(
      BuildPortRequest(port_request::kTransferImage, length, PortParameter2(reader, 0, mode), image, length),
      const_cast<std::uint8_t*>(image), kNoOutput);
}

}  // namespace port_driver

int EnterMsIsp() {
  // The Memory Stick flow works on the first reader only.
  static std::uint8_t jumpBlock[kDeviceBlockSize];
  std::memset(jumpBlock, 0, sizeof jumpBlock);
  std::memcpy(jumpBlock, kMsJumpPattern.data(), kMsJumpPattern.size());
  // The selection stays at reader 0 even if the write fails, so later calls through the link
  // address that reader. On success the handle stays open for them.
  DeviceTable.selected = 0;
  if (port_driver::WriteBlock(0, kInfoBlockAddress, kOneBlock, jumpBlock)) return 0;
  ShowRefusal("Write data Error\n");
  ClosePortDriver();
  return 1;
}

namespace {

// The update sequences reach the selected reader through the handle that
// OpenDriver opened; they close it when they end.
class PortDriverLinkType final : public DeviceLink {
 public:
  TransportKind Kind() const override { return TransportKind::PortDriver; }
  int OpenDriver() override { return OpenPortDriver(false); }
  void CloseDriver() override { ClosePortDriver(); }
  // There is nothing to open here because OpenDriver already did it. CloseLink closes that same
  // handle, so another sequence needs OpenDriver again first.
  int OpenLink() override { return 0; }
  void CloseLink() override { ClosePortDriver(); }
  bool EnterIsp() override { return port_driver::EnterIsp(DeviceTable.selected); }
  bool GetIspStatus(std::uint8_t& status) override {
    return port_driver::GetIspStatus(DeviceTable.selected, status);
  }
  bool TransferImage(const std::uint8_t* image, std::uint32_t length, unsigned mode) override {
    return port_driver::TransferImage(DeviceTable.selected, image, length, mode);
  }
};

}  // namespace

DeviceLink& PortDriverLink() {
  static PortDriverLinkType link;
  return link;
}
