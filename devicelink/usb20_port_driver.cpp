/*
 * Each reader operation becomes one blocking DeviceIoControl call on PortDriverHandle. The two
 * count queries pack a numbered PortRequest and take byte 0 of the reply; the others wrap a vendor
 * command block in a ScsiRequest that also carries the address of the data buffer. The link class
 * at the end supplies the reader selected in DeviceTable and forwards to these functions. Its
 * OpenLink opens nothing, so OpenDriver must have succeeded before a command is sent. The reply
 * buffers are shared static storage, so requests must not overlap.
 */
#include "devicelink/usb20_port_driver.h"

#include <cstring>

#include "config/update_config.h"
#include "devicelink/device_link.h"
#include "devicelink/port_driver.h"
#include "devicelink/transports.h"
#include "discovery/device_table.h"
#include "platform/address32.h"
#include "platform/bytes.h"

namespace {

constexpr std::uint32_t kSlot = 0;
constexpr platform::DWORD kCountReplyLength = 8;
constexpr platform::DWORD kNoOutput = 0;
// The driver copies only the first 8 bytes of the 28-byte status reply back
// as output; the status is byte 0 of either.
constexpr platform::DWORD kStatusOutputLength = 8;
constexpr std::size_t kScratchSize = 8;

// Buffers the driver writes through their addresses; one request is
// outstanding at a time, on the user-interface thread.
std::uint8_t CountReply[kCountReplyLength];
std::uint8_t StatusReply[kIspStatusReplyLongLength];
std::uint8_t Scratch[kScratchSize];

// DeviceIoControl needs somewhere to store the returned length when no OVERLAPPED is passed, but
// the value is dropped here. A short reply therefore still counts as success, and Count and
// GetIspStatus clear their buffers beforehand so that stale bytes are not taken for an answer.
bool Send(std::uint8_t* request, std::size_t requestSize, void* buffer, platform::DWORD outputLength) {
  platform::DWORD returned = 0;
  return platform::Kernel().DeviceIoControl(PortDriverHandle, kUsb20PortDriverControlCode, request,
                                            static_cast<platform::DWORD>(requestSize), buffer, outputLength,
                                            &returned, nullptr) != 0;
}

// A result of 0 can mean a failed call, a reply that wrote nothing, or a true count of 0; callers
// cannot tell them apart.
std::uint8_t Count(std::uint32_t number, std::uint32_t parameter2) {
  std::memset(CountReply, 0, sizeof CountReply);
  PortRequest request = BuildPortRequest(number, 0, parameter2, CountReply, sizeof CountReply);
  return Send(request.data(), request.size(), CountReply, kCountReplyLength) ? CountReply[0] : 0;
}

bool SendCommand(std::uint32_t reader, const VendorCommand& command, std::uint32_t direction,
                 std::uint32_t transferLength, const void* buffer, platform::DWORD outputLength) {
  ScsiRequest request = BuildScsiRequest(reader, command, direction, transferLength, buffer);
  // The buffer is named twice, by its address inside the request and as the call's output buffer.
  // The cast is needed because that parameter is not const, although TransferImage passes its
  // const image through here.
  return Send(request.data(), request.size(), const_cast<void*>(buffer), outputLength);
}

}  // namespace

ScsiRequest BuildScsiRequest(std::uint32_t reader, const VendorCommand& command, std::uint32_t direction,
                             std::uint32_t transferLength, const void* buffer) {
  // The zero fill supplies bytes 24 to 27, which the 12-byte command leaves over in its 16-byte
  // field.
  ScsiRequest request{};
  bytes::PutLe32(request.data() + scsi_request_field::kNumber, usb20_request::kCommandBlock);
  bytes::PutLe32(request.data() + scsi_request_field::kReader, reader);
  bytes::PutLe32(request.data() + scsi_request_field::kSlot, kSlot);
  std::memcpy(request.data() + scsi_request_field::kCommandBlock, command.data(), command.size());
  bytes::PutLe32(request.data() + scsi_request_field::kDirection, direction);
  bytes::PutLe32(request.data() + scsi_request_field::kTransferLength, transferLength);
  // Only the address is stored, so the buffer must stay valid until the driver call has returned.
  bytes::PutLe32(request.data() + scsi_request_field::kBufferAddress,
                 platform::ToAddress32(buffer, transferLength));
  return request;
}

namespace usb20_port_driver {

std::uint8_t GetDeviceCount() {
  return Count(usb20_request::kGetDeviceCount, 0);
}

std::uint8_t GetSlotCount(std::uint32_t reader) {
  return Count(usb20_request::kGetSlotCount, PortParameter2(reader, 0, 0));
}

bool ReadInfoBlock(std::uint32_t reader, std::uint8_t* block) {
  return SendCommand(reader, ReadInfoBlock06Command(), scsi_direction::kIn, kInfoBlockRead06Length, block,
                     kInfoBlockRead06Length);
}

bool EnterIsp(std::uint32_t reader) {
  // Both lengths are 0, so Scratch holds no data; it only gives the address field and the output
  // parameter a real buffer.
  return SendCommand(reader, EnterIspCommand(), scsi_direction::kNone, 0, Scratch, kNoOutput);
}

bool GetIspStatus(std::uint32_t reader, std::uint8_t& status) {
  std::memset(StatusReply, 0, sizeof StatusReply);
  const bool ok = SendCommand(reader, GetIspStatusCommand(), scsi_direction::kIn, kIspStatusReplyLongLength,
                              StatusReply, kStatusOutputLength);
  // If the driver wrote nothing, this is the 0 left by the memset, which matches none of the
  // isp_status codes.
  status = StatusReply[0];
  return ok;
}

bool TransferImage(std::uint32_t reader, const std::uint8_t* image, std::uint32_t length, unsigned mode) {
  const std::uint32_t padded = PaddedLength(length);
  if (padded == 0) return false;
  // The command carries the unpadded length while the data phase uses the padded one. A length of
  // 1000 sends 1024 bytes, so the 24 bytes after the image must be readable too.
  return SendCommand(reader, TransferImageCommand(mode, UpdateConfig.RomSelectCode, length),
                     scsi_direction::kOut, padded, image, padded);
}

}  // namespace usb20_port_driver

namespace {

// Every request goes to the selected reader. The image transfer, too: sent
// to reader 0 while the jump and the status reads went to the selected
// reader, a second reader's image would reach a reader that is not in its
// loader.
class Usb20PortDriverLinkType final : public DeviceLink {
 public:
  TransportKind Kind() const override { return TransportKind::Usb20PortDriver; }
  int OpenDriver() override { return OpenPortDriver(true); }
  void CloseDriver() override { ClosePortDriver(); }
  int OpenLink() override { return 0; }
  // Does the same as CloseDriver; OpenLink alone does not undo it.
  void CloseLink() override { ClosePortDriver(); }
  bool EnterIsp() override { return usb20_port_driver::EnterIsp(DeviceTable.selected); }
  bool GetIspStatus(std::uint8_t& status) override {
    return usb20_port_driver::GetIspStatus(DeviceTable.selected, status);
  }
  bool TransferImage(const std::uint8_t* image, std::uint32_t length, unsigned mode) override {
    return usb20_port_driver::TransferImage(DeviceTable.selected, image, length, mode);
  }
};

}  // namespace

DeviceLink& Usb20PortDriverLink() {
  // Constructed on the first call and shared by all later ones; callers hold a reference and never
  // own it.
  static Usb20PortDriverLinkType link;
  return link;
}
