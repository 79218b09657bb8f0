#include "devicelink/nt_driver.h"

#include <cstring>
#include <string>

#include "devicelink/pass_through.h"
#include "devicelink/settings.h"
#include "devicelink/transports.h"
#include "platform/address32.h"
#include "platform/bytes.h"
#include "platform/dialog.h"

std::uint8_t NtDriverRequest[nt_driver::kRequestSize];
platform::HANDLE NtDriverHandle = 0;

namespace {

using namespace nt_driver;

// The driver writes its one-byte answer here; TransferImage answers nothing,
// but its reply-address field still names a buffer of its own.
std::uint8_t Reply[1];
std::uint8_t Scratch[4];

// How much of the data area the last request filled. The block is static,
// so zero at start, and only this block's fillers write it (the driver reads
// its input): clearing what the last image left is clearing all of it,
// without zeroing 64 KiB for every one-byte request.
std::size_t dataInUse = 0;

// Fills the whole block: the code, length and mode, the reply address and
// the image with zeros after it.
void FillRequest(platform::DWORD code, const std::uint8_t* image, std::uint32_t length, std::uint32_t mode,
                 const void* reply, std::size_t replyLength) {
  std::memset(NtDriverRequest, 0, kData);
  bytes::PutLe32(NtDriverRequest + kCode, code);
  bytes::PutLe32(NtDriverRequest + kImageLength, length);
  bytes::PutLe32(NtDriverRequest + kMode, mode);
  bytes::PutLe32(NtDriverRequest + kReplyAddress, platform::ToAddress32(reply, replyLength));
  if (length != 0) std::memcpy(NtDriverRequest + kData, image, length);
  if (dataInUse > length) std::memset(NtDriverRequest + kData + length, 0, dataInUse - length);
  dataInUse = length;
}

bool Call(platform::DWORD code, void* out, platform::DWORD outLength) {
  platform::DWORD returned = 0;
  return platform::Kernel().DeviceIoControl(NtDriverHandle, code, NtDriverRequest, sizeof NtDriverRequest,
                                            out, outLength, &returned, nullptr) != 0;
}

// The answer of the last call, never a stale one: cleared before each call.
bool OneByteRequest(platform::DWORD code) {
  Reply[0] = 0;
  FillRequest(code, nullptr, 0, 0, Reply, sizeof Reply);
  return Call(code, Reply, sizeof Reply);
}

class OwnDriverNtTransport final : public DeviceLink {
 public:
  TransportKind Kind() const override { return TransportKind::OwnDriverNt; }

  // Only whether the driver is there; the sequence opens it for itself.
  int OpenDriver() override { return OpenNtDriver(false); }

  // The scan's drive handle is what may still be open here.
  void CloseDriver() override { CloseDrive(); }

  int OpenLink() override { return OpenNtDriver(true); }

  void CloseLink() override { CloseNtDriver(); }

  bool EnterIsp() override { return OneByteRequest(kEnterIspCode); }

  bool GetIspStatus(std::uint8_t& status) override {
    const bool ok = OneByteRequest(kGetIspStatusCode);
    status = Reply[0];
    return ok;
  }

  bool TransferImage(const std::uint8_t* image, std::uint32_t length, unsigned mode) override {
    // The driver takes up to a whole 65536-byte image; nothing larger fits the block.
    if (length > kDataSize) return false;
    FillRequest(kTransferImageCode, image, length, mode, Scratch, sizeof Scratch);
    return Call(kTransferImageCode, Scratch, 0);
  }
};

}  // namespace

int OpenNtDriver(bool keepOpen) {
  const std::string path = DriverDevicePath();
  NtDriverHandle =
      platform::Kernel().CreateFileA(path.c_str(), platform::GENERIC_READ | platform::GENERIC_WRITE, 0,
                                     nullptr, platform::OPEN_EXISTING, 0, 0);
  if (NtDriverHandle == platform::INVALID_HANDLE_VALUE) {
    NtDriverHandle = 0;
    ui::WriteStandardOutput("Loading HxPort.Sys is Failed!\n");
    return 1;
  }
  if (!keepOpen) CloseNtDriver();
  return 0;
}

void CloseNtDriver() {
  if (NtDriverHandle != 0 && NtDriverHandle != platform::INVALID_HANDLE_VALUE)
    platform::Kernel().CloseHandle(NtDriverHandle);
  NtDriverHandle = 0;
}

DeviceLink& OwnDriverNtLink() {
  static OwnDriverNtTransport link;
  return link;
}
