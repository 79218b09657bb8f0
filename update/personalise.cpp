/*
 * Puts the configured identity, strings and serial into the loaded FirmwareImage. Marker and type
 * select a family, which decides the header size and which items are written. The writes are first
 * collected in a WritePlan, checked against the image length and applied last, so a refusal leaves
 * the image as it was. For one family a bitmap map may also go into the scrambled payload, which
 * overwrites ImageScratch.
 */
#include "update/personalise.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/bytes.h"
#include "update/firmware_image.h"
#include "update/image_scrambler.h"

namespace {

using namespace descriptor_area;

enum class Family {
  PlainType4,     // 0xFC, type 4: characters only, settings
  WithLengths,    // 0xFE, types 1 and 2: strings with their length bytes
  CharsOnly,      // 0xFE, type 5
  CharsSettings,  // 0xFE, type 6: as 5, plus settings and the bitmap map
  Untouched,      // 0xFE, types 3, 7, 8, 9
  DescriptorOnly  // anything else: the serial descriptor, 2-byte header
};

// Compares the whole type byte: 0xFE with type 4 or 0x12 ends up as DescriptorOnly, as does 0xFC
// with a type other than 4.
Family FamilyOf(std::uint8_t type, std::uint8_t marker) {
  if (marker == kMarkerPlain && type == 4) return Family::PlainType4;
  if (marker != kMarkerScrambled) return Family::DescriptorOnly;
  switch (type) {
    case 1:
    case 2:
      return Family::WithLengths;
    case 5:
      return Family::CharsOnly;
    case 6:
      return Family::CharsSettings;
    case 3:
    case 7:
    case 8:
    case 9:
      return Family::Untouched;
    default:
      return Family::DescriptorOnly;
  }
}

// One planned write: `size` bytes, `stride` apart, from image offset `offset`.
struct Write {
  std::uint64_t offset = 0;
  std::array<std::uint8_t, kSerialDescriptorSize> bytes{};
  std::size_t size = 0;
  std::size_t stride = 1;
  bool serialDescriptor = false;

  // One past the last byte touched: offset 100, size 4 and stride 2 write 100, 102, 104 and 106,
  // so the end is 107. Needs a size of at least 1.
  std::uint64_t End() const { return offset + (size - 1) * stride + 1; }
};

// The writes of one personalisation, collected first so that a write that
// would leave the image stops the run before any byte changes.
class WritePlan {
 public:
  explicit WritePlan(std::uint64_t base) : base_(base) {}

  // Copies the data, so the caller's buffer may go afterwards. The size must not exceed
  // kSerialDescriptorSize, the room in a Write.
  void Add(std::uint32_t areaOffset, const void* data, std::size_t size) {
    Write& write = Next();
    write.offset = base_ + areaOffset;
    write.size = size;
    std::copy_n(static_cast<const std::uint8_t*>(data), size, write.bytes.begin());
  }
  void AddByte(std::uint32_t areaOffset, std::uint8_t value) { Add(areaOffset, &value, 1); }
  void AddLe16(std::uint32_t areaOffset, std::uint16_t value) {
    std::uint8_t field[2];
    bytes::PutLe16(field, value);
    Add(areaOffset, field, sizeof field);
  }
  void AddSerialCharacters(const char* serial) {
    Add(kSerial, serial, kSerialCharacters);
    // Adjusts the entry Add has just made: the characters land on every second byte, and the bytes
    // between them keep what the image holds.
    writes_[count_ - 1].stride = 2;
  }
  void AddSerialDescriptor(std::uint64_t offsetInArea, const SerialDescriptor& descriptor) {
    Write& write = Next();
    write.offset = base_ + offsetInArea;
    write.size = descriptor.size();
    write.serialDescriptor = true;
    std::copy(descriptor.begin(), descriptor.end(), write.bytes.begin());
  }

  // The text for the first write that would reach beyond the image.
  StepResult Check(std::uint32_t imageLength) const {
    for (std::size_t i = 0; i < count_; ++i) {
      if (writes_[i].End() <= imageLength) continue;
      if (writes_[i].serialDescriptor)
        return StepResult::Failure("Error!!! Serial address out of ROM code !!!");
      return StepResult::Failure("Error!!! String address out of ROM code !!!");
    }
    return StepResult::Done();
  }

  // Relies on a Check that has passed, as it tests no bounds itself.
  void Apply(std::uint8_t* image) const {
    for (std::size_t i = 0; i < count_; ++i) {
      const Write& write = writes_[i];
      for (std::size_t k = 0; k < write.size; ++k) image[write.offset + k * write.stride] = write.bytes[k];
    }
  }

 private:
  Write& Next() { return writes_[count_++]; }

  std::uint64_t base_;
  // The fullest plan takes ten entries: VID, PID, two lengths, two strings, three inquiry fields,
  // and either the serial characters or the serial descriptor.
  std::array<Write, 12> writes_{};
  std::size_t count_ = 0;
};

void PlanAreaItems(Family family, const UpdateConfigType& config, WritePlan& plan) {
  if (config.VidActive) plan.AddLe16(kVid, config.Vid);
  if (config.PidActive) plan.AddLe16(kPid, config.Pid);
  const bool lengths = family == Family::WithLengths;
  if (config.ManufacturerLength > 0) {
    // Five characters give (5 + 1) * 2 = 12: two bytes for each character plus the two-byte head
    // of a USB string descriptor.
    if (lengths)
      plan.AddByte(kManufacturerLength, static_cast<std::uint8_t>((config.ManufacturerLength + 1) * 2));
    // The full field is written whatever the text length, so no tail of a longer earlier string
    // remains.
    plan.Add(kManufacturer, config.Manufacturer, kStringSize);
  }
  if (config.ProductLength > 0) {
    if (lengths) plan.AddByte(kProductLength, static_cast<std::uint8_t>((config.ProductLength + 1) * 2));
    plan.Add(kProduct, config.Product, kStringSize);
  }
  if (config.SerialActive) plan.AddSerialCharacters(config.Serial);
  if (config.InquiryVendorActive) plan.Add(kInquiryVendor, config.InquiryVendor, 8);
  if (config.InquiryProductActive) plan.Add(kInquiryProduct, config.InquiryProduct, 16);
  if (config.InquiryRevisionActive) plan.Add(kInquiryRevision, config.InquiryRevision, 4);
  const bool settings = family == Family::PlainType4 || family == Family::CharsSettings;
  if (settings && config.DeviceSettingsActive)
    plan.Add(kDeviceSettings, config.DeviceSettings, kDeviceSettingsSize);
}

std::uint64_t SerialDescriptorOffset(const StringAddressRecord& record) {
  // Widening the first factor makes the product 64 bits wide, so an oversized address reaches
  // Check instead of wrapping to a small one.
  return std::uint64_t{record.SerialFactor1} * record.SerialFactor2;
}

std::uint32_t PayloadLength() {
  // An image no longer than its header has an empty payload; a plain subtraction would wrap.
  return FirmwareImage.length > kScrambledHeaderSize ? FirmwareImage.length - kScrambledHeaderSize : 0;
}

std::uint32_t HeaderSizeOf(Family family) {
  return family == Family::PlainType4 || family == Family::DescriptorOnly ? kPlainHeaderSize
                                                                          : kScrambledHeaderSize;
}

}  // namespace

std::uint32_t DescriptorAreaHeaderSize(std::uint8_t type, std::uint8_t marker) {
  return HeaderSizeOf(FamilyOf(type, marker));
}

StepResult PersonaliseImage(const StringAddressRecord& record, const UpdateConfigType& config,
                            const SerialDescriptor& descriptor, std::string_view controllerCode,
                            const BmpMap& map) {
  const Family family = FamilyOf(FirmwareImage.Type(), FirmwareImage.Marker());
  if (family == Family::Untouched) return StepResult::Done();

  // Area offsets count from behind the header: AreaOffset 256 with a 6-byte header puts the base
  // at 262.
  WritePlan plan(std::uint64_t{record.AreaOffset} + HeaderSizeOf(family));
  if (family == Family::DescriptorOnly) {
    SerialDescriptor withSerial = descriptor;
    if (config.SerialActive) {
      for (std::size_t k = 0; k < kSerialCharacters; ++k) {
        // Characters go to bytes 2, 4, 6 and so on, behind the two-byte head; the other bytes stay
        // as the given descriptor has them.
        withSerial[2 + 2 * k] = static_cast<std::uint8_t>(config.Serial[k]);
      }
    }
    plan.AddSerialDescriptor(SerialDescriptorOffset(record), withSerial);
  } else {
    PlanAreaItems(family, config, plan);
    // With an active serial, PlanAreaItems has already planned its characters, so the descriptor
    // is written only without one.
    if (!config.SerialActive) plan.AddSerialDescriptor(SerialDescriptorOffset(record), descriptor);
  }
  if (StepResult checked = plan.Check(FirmwareImage.length); !checked.ok) return checked;

  if (family == Family::CharsSettings && BmpMapWanted(record, config, controllerCode)) {
    // Comes before Apply because it can still fail, and a failure here must leave the image
    // unchanged.
    if (StepResult inserted = InsertBmpMap(record, map); !inserted.ok) return inserted;
  }
  plan.Apply(FirmwareImage.bytes);
  return StepResult::Done();
}

// Changing a scrambled byte affects the ones chained after it, so the whole payload is decoded,
// the map copied in and everything encoded again. Bytes before the map come out as they were.
StepResult InsertBmpMap(const StringAddressRecord& record, const BmpMap& map) {
  const std::uint32_t length = PayloadLength();
  // The sum is taken in 64 bits so that a large MapOffset cannot wrap past the test.
  if (std::uint64_t{record.MapOffset} + map.size() > length) {
    return StepResult::Failure("Error!!! Bitmap map out of ROM code !!!");
  }
  std::uint8_t* payload = FirmwareImage.bytes + kScrambledHeaderSize;
  DecodePayload(payload, ImageScratch, length, record.AreaOffset, record.PlainLength);
  std::copy(map.begin(), map.end(), ImageScratch + record.MapOffset);
  // The window must be the one used for decoding; otherwise plain bytes would be scrambled or
  // scrambled ones left plain.
  EncodePayload(ImageScratch, payload, length, record.AreaOffset, record.PlainLength);
  return StepResult::Done();
}
