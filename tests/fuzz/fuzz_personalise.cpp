// Personalisation and the controller checks over random string-address
// records, configurations and images. Every write must stay inside the
// loaded image, and a refused personalisation must leave it untouched.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "config/update_config.h"
#include "platform/bytes.h"
#include "production/serial_counter.h"
#include "update/bmp_map.h"
#include "update/controller_check.h"
#include "update/firmware_image.h"
#include "update/personalise.h"
#include "update/string_address.h"

namespace {

// Input layout:
//   0   20  AreaOffset, SerialFactor1, SerialFactor2, PlainLength, MapOffset (LE32)
//   20   1  flags: VID, PID, serial, INQUIRY vendor, product, revision, settings, bitmap map
//   21   1  manufacturer length (mod 25)
//   22   1  product length (mod 25)
//   23   1  controller (index into kControllers)
//   24   3  hardware-revision bytes for the checks
//   27 ...  the image (at most 65536 bytes; at least 1)
constexpr std::size_t kHeader = 27;
// Fills the buffer beyond the input's image, so a stray write there shows as a byte that differs,
// unless it writes 0xA5 itself.
constexpr std::uint8_t kSentinel = 0xA5;

// The controller byte is taken modulo the nine entries, so every byte names one: 200 % 9 = 2 picks
// "471341".
const char* const kControllers[] = {"473543", "473542", "471341", "682341", "685841",
                                    "681141", "683741", "694741", "123456"};

// Reads bytes 20 to 22, so the caller must have checked the size first. The flags decide which
// values are active while the values stay fixed: flags 0x05 turns on the VID and the serial alone.
UpdateConfigType ConfigFrom(const std::uint8_t* data) {
  UpdateConfigType config;
  const std::uint8_t flags = data[20];
  config.VidActive = flags & 1;
  config.Vid = 0x1234;
  config.PidActive = (flags >> 1) & 1;
  config.Pid = 0x5678;
  config.SerialActive = (flags >> 2) & 1;
  std::memcpy(config.Serial, "FUZZ12345678", 12);
  config.InquiryVendorActive = (flags >> 3) & 1;
  std::memset(config.InquiryVendor, 'V', sizeof config.InquiryVendor);
  config.InquiryProductActive = (flags >> 4) & 1;
  std::memset(config.InquiryProduct, 'P', sizeof config.InquiryProduct);
  config.InquiryRevisionActive = (flags >> 5) & 1;
  std::memcpy(config.InquiryRevision, "1.00", 4);
  config.DeviceSettingsActive = (flags >> 6) & 1;
  std::memset(config.DeviceSettings, 0x5A, sizeof config.DeviceSettings);
  config.BmpMapActive = (flags >> 7) & 1;
  // The remainder keeps the length within 0 to 24, so a byte of 30 gives 5.
  config.ManufacturerLength = data[21] % 25;
  std::memset(config.Manufacturer, 'M', sizeof config.Manufacturer);
  config.ProductLength = data[22] % 25;
  std::memset(config.Product, 'R', sizeof config.Product);
  return config;
}

// With an image that fills the buffer the range is empty and the answer is true.
bool TailIntact(std::uint32_t length) {
  return std::all_of(FirmwareImage.bytes + length, std::end(FirmwareImage.bytes),
                     [](std::uint8_t b) { return b == kSentinel; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Comes before any read of the header. 27 bytes would leave no image, 28 leave an image of one
  // byte.
  if (size <= kHeader || size - kHeader > kImageBufferSize) return 0;
  StringAddressRecord record;
  // The five values go in unreduced, so offsets far outside the image reach the code under test
  // too.
  record.AreaOffset = bytes::GetLe32(data);
  record.SerialFactor1 = bytes::GetLe32(data + 4);
  record.SerialFactor2 = bytes::GetLe32(data + 8);
  record.PlainLength = bytes::GetLe32(data + 12);
  record.MapOffset = bytes::GetLe32(data + 16);
  const UpdateConfigType config = ConfigFrom(data);
  const char* controller = kControllers[data[23] % (sizeof kControllers / sizeof kControllers[0])];
  const std::uint8_t hwRevision[3] = {data[24], data[25], data[26]};

  const auto length = static_cast<std::uint32_t>(size - kHeader);
  // The buffer outlives a call, so it is refilled whole each time, and before the copy, which the
  // fill would otherwise wipe out.
  std::fill(std::begin(FirmwareImage.bytes), std::end(FirmwareImage.bytes), kSentinel);
  std::memcpy(FirmwareImage.bytes, data + kHeader, length);
  FirmwareImage.length = length;
  const std::vector<std::uint8_t> before(FirmwareImage.bytes, FirmwareImage.bytes + length);

  SerialDescriptor descriptor{};
  // A USB string descriptor starts with its length and type 3: 2 header bytes and 12 characters of
  // 2 bytes make 26.
  descriptor[0] = 26;
  descriptor[1] = 3;
  BmpMap map;
  map.fill(0xC3);
  const StepResult personalised = PersonaliseImage(record, config, descriptor, controller, map);
  if (!TailIntact(length)) __builtin_trap();
  // Only a refusal is held to the old bytes; a success may change the image.
  if (!personalised.ok && !std::equal(before.begin(), before.end(), FirmwareImage.bytes)) __builtin_trap();
  (void)CheckImageForController(hwRevision, controller);

  // Called directly as well, so the insertion also runs when the bitmap flag is off or the
  // personalisation was refused. It works on the image as the call above left it.
  const StepResult inserted = InsertBmpMap(record, map);
  if (!TailIntact(length)) __builtin_trap();
  (void)inserted;
  return 0;
}
