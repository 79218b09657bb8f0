/*
 * Simulates a kernel driver's device that hands three requests to one reader. InstallNtDriver
 * reads the world's drivers section, picks the reader and adds the device to the machine. Control
 * then has Check compare the whole request block with the call, runs the command on the reader,
 * lets the clock take the time it needed and writes the status reply. A malformed request is
 * recorded as a violation, while a missing, silent or failing reader only makes the call fail.
 */
#include "sim/nt_driver.h"

#include <cstdio>
#include <memory>

#include "platform/address32.h"
#include "platform/bytes.h"
#include "sim/machine.h"
#include "sim/reader.h"
#include "sim/world_sections.h"

namespace sim {

namespace {

constexpr std::size_t kCode = 0;
constexpr std::size_t kLength = 4;
constexpr std::size_t kMode = 8;
constexpr std::size_t kReplyAddress = 12;
constexpr std::size_t kData = 16;
constexpr std::size_t kDataSize = hxport::kRequestSize - kData;
static_assert(kDataSize == 65536);
constexpr DWORD kOneByteReply = 1;

std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

// Covers from up to but not including to. An empty range counts as zero, which is what a full
// 65536-byte image leaves behind it.
bool Zero(const std::uint8_t* p, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    if (p[i] != 0) return false;
  return true;
}

class NtDriverDevice final : public Device {
 public:
  explicit NtDriverDevice(std::size_t readerIndex) : readerIndex_(readerIndex) {}

  // The wrong access, sharing or flags are a violation of the driver's rules; a second open while
  // the first handle is held is only an ordinary failure.
  bool Open(Machine& machine, const OpenFile& file) override {
    if (file.access != (platform::GENERIC_READ | platform::GENERIC_WRITE) || file.share != 0 ||
        file.flags != 0) {
      machine.Violation("CreateFileA " + file.path +
                        ": the driver's device opens for reading and writing, unshared, without flags");
      return false;
    }
    // Opened without sharing: a second open fails until the first is closed.
    if (open_) return false;
    open_ = true;
    return true;
  }

  void Closed(Machine&, const OpenFile&) override { open_ = false; }

  BOOL Control(Machine& machine, const OpenFile&, DWORD code, void* in, DWORD inLength, void* out,
               DWORD outLength, DWORD* returned) override {
    *returned = 0;
    std::string reason;
    if (!Check(code, in, inLength, out, outLength, reason)) {
      machine.Violation(std::string("HXPORT ") + Hex(code) + ": " + reason);
      return 0;
    }
    Reader* reader =
        readerIndex_ < machine.Readers().size() ? machine.Readers()[readerIndex_].get() : nullptr;
    // A driver without its reader fails every request.
    if (reader == nullptr) return 0;
    const auto* request = static_cast<const std::uint8_t*>(in);
    CommandResult result;
    // The status goes to a local first; the caller's buffer is written only after the command has
    // succeeded.
    std::uint8_t status = 0;
    if (code == hxport::kEnterIsp) {
      result = reader->EnterIsp();
    } else if (code == hxport::kGetIspStatus) {
      result = reader->GetIspStatus(status);
    } else {
      result = reader->TransferImage(request + kData, bytes::GetLe32(request + kLength),
                                     bytes::GetLe32(request + kMode));
    }
    if (result.outcome == CommandOutcome::kHang) {
      // A reader that hangs costs the full timeout: 30 seconds, or 30,000,000 microseconds on the
      // clock.
      machine.Clock().Advance(std::uint64_t{hxport::kTimeoutSeconds} * 1000000u);
      return 0;
    }
    machine.DeviceWait(result);
    if (!result.Good()) return 0;
    if (code == hxport::kGetIspStatus) {
      static_cast<std::uint8_t*>(out)[0] = status;
      *returned = kOneByteReply;
    }
    return 1;
  }

 private:
  // The order of the tests matters: the block's size is settled before any field is read, and the
  // image length before it bounds the zero test. The first failed test sets reason and ends the
  // check.
  static bool Check(DWORD code, const void* in, DWORD inLength, const void* out, DWORD outLength,
                    std::string& reason) {
    if (code != hxport::kEnterIsp && code != hxport::kGetIspStatus && code != hxport::kTransferImage) {
      reason = "not a request of the driver";
      return false;
    }
    if (in == nullptr || inLength != hxport::kRequestSize) {
      reason = "the input is " + std::to_string(inLength) + " bytes, the request block is 65552";
      return false;
    }
    const auto* b = static_cast<const std::uint8_t*>(in);
    if (bytes::GetLe32(b + kCode) != code) {
      reason = "the code field is " + Hex(bytes::GetLe32(b + kCode)) + ", not the call's control code";
      return false;
    }
    // The driver writes its answer where the block's address points; that
    // must be the call's own output buffer.
    void* reply = platform::FromAddress32(bytes::GetLe32(b + kReplyAddress));
    if (reply == nullptr || reply != out) {
      reason = "the reply address is not the output buffer of the call";
      return false;
    }
    const std::uint32_t length = bytes::GetLe32(b + kLength);
    const std::uint32_t mode = bytes::GetLe32(b + kMode);
    if (code != hxport::kTransferImage) {
      if (outLength != kOneByteReply) {
        reason = "the output is " + std::to_string(outLength) + " bytes, the reply is 1";
        return false;
      }
      if (length != 0 || mode != 0 || !Zero(b, kData, hxport::kRequestSize)) {
        reason = "length, mode and data must be 0";
        return false;
      }
      return true;
    }
    if (outLength != 0) {
      reason = "the output is " + std::to_string(outLength) + " bytes, a transfer answers none";
      return false;
    }
    // With length at most 65536, kData + length cannot pass the end of the block. For an image of
    // 512 bytes the zero test below covers offsets 528 to 65551.
    if (length > kDataSize || mode > 1) {
      reason = "length " + std::to_string(length) + " and mode " + std::to_string(mode) +
               ": at most 65536 bytes, mode 0 or 1";
      return false;
    }
    if (!Zero(b, kData + length, hxport::kRequestSize)) {
      reason = "the bytes after the image are not 0";
      return false;
    }
    return true;
  }

  std::size_t readerIndex_;
  bool open_ = false;
};

}  // namespace

// Gives true when the world has no such driver or sets it to false, since that is no error; a
// false result comes with error filled. The readers must already be in the machine, as the index
// is checked against their number.
bool InstallNtDriver(Machine& machine, const nlohmann::json& world, std::string& error) {
  if (!world.contains("drivers")) return true;
  const nlohmann::json& drivers = world["drivers"];
  if (!drivers.is_object()) {
    error = "drivers: expected an object";
    return false;
  }
  if (!drivers.contains("hxport")) return true;
  const nlohmann::json& section = drivers["hxport"];
  std::size_t readerIndex = 0;
  // Both true and an empty object install the driver for reader 0, even in a world without
  // readers; well-formed requests then fail in Control.
  if (section.is_boolean()) {
    if (!section.get<bool>()) return true;
  } else if (section.is_object()) {
    for (const auto& [key, value] : section.items()) {
      if (key != "reader") {
        error = "drivers.hxport." + key + ": unknown field";
        return false;
      }
      // The type is tested first, so a negative or fractional number is refused before the
      // conversion. With two readers, 0 and 1 pass and 2 does not.
      if (!value.is_number_unsigned() || value.get<std::size_t>() >= machine.Readers().size()) {
        error = "drivers.hxport.reader: expected the index of one of the world's " +
                std::to_string(machine.Readers().size()) + " readers";
        return false;
      }
      readerIndex = value.get<std::size_t>();
    }
  } else {
    error = "drivers.hxport: expected true, false or an object";
    return false;
  }
  machine.AddDevice(hxport::kDevicePath, std::make_shared<NtDriverDevice>(readerIndex));
  return true;
}

}  // namespace sim
