// Personalisation of every image family, the bitmap map through the
// scrambler, and the refusal of writes that would leave the image.
#include "update/personalise.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

#include "sim/reader_descriptor.h"
#include "tests/support/image_fixture.h"
#include "tests/update/update_fixture.h"
#include "update/image_scrambler.h"

namespace {

using image_fixture::ImageRecipe;
using image_fixture::kDescriptorBase;

using PersonaliseTest = UpdateFilesTest;

// The marker and the type together pick the family: type 4 gets the full set of items under 0xFC
// and just the serial descriptor under 0xFE.
constexpr std::uint8_t kFE = 0xFE;
constexpr std::uint8_t kFC = 0xFC;

// N comes from the array itself, so the whole field is padded whatever its size. The text must not
// be longer than N: nothing checks it, and the copy would run past the field. No terminator is
// added.
template <std::size_t N>
void Fill(char (&field)[N], std::string_view text, char pad) {
  std::memset(field, pad, N);
  std::memcpy(field, text.data(), text.size());
}

// Every item configured, the fixed serial not.
UpdateConfigType FullConfig() {
  UpdateConfigType config;
  config.VidActive = 1;
  config.Vid = 0x1234;
  config.PidActive = 1;
  config.Pid = 0xABCD;
  // The lengths count characters without the padding. They matter to the families that store a
  // length byte, where 9 becomes 2 + 2 * 9 = 20 and 10 becomes 22.
  config.ManufacturerLength = 9;
  Fill(config.Manufacturer, "Acme Corp", ' ');
  config.ProductLength = 10;
  Fill(config.Product, "Card Maker", ' ');
  config.InquiryVendorActive = 1;
  Fill(config.InquiryVendor, "ACME", ' ');
  config.InquiryProductActive = 1;
  Fill(config.InquiryProduct, "Flash Reader", ' ');
  config.InquiryRevisionActive = 1;
  std::memcpy(config.InquiryRevision, "1.23", 4);
  config.DeviceSettingsActive = 1;
  // The 26 settings run from 0x81 to 0x9A, all different and none zero, so a shifted or shortened
  // copy shows in the comparison.
  for (std::uint8_t i = 0; i < 26; ++i) config.DeviceSettings[i] = static_cast<std::uint8_t>(0x81 + i);
  return config;
}

UpdateConfigType WithSerial(UpdateConfigType config, std::string_view serial) {
  config.SerialActive = 1;
  Fill(config.Serial, serial, '\0');
  return config;
}

// 124B17340056, as the counter 0x12 0x34 0x56 gives it on 23 November 2004.
SerialDescriptor Descriptor() {
  SerialDescriptor descriptor;
  EXPECT_TRUE(BuildSerialDescriptor({0x12, 0x34, 0x56}, {2004, 11, 23}, descriptor).ok);
  return descriptor;
}

void Patch(Bytes& image, std::size_t offset, std::string_view text) {
  std::memcpy(image.data() + offset, text.data(), text.size());
}
void Patch(Bytes& image, std::size_t offset, std::initializer_list<std::uint8_t> values) {
  std::copy(values.begin(), values.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

// The serial descriptor of Descriptor(), or one carrying `serial`.
void PatchDescriptor(Bytes& image, std::size_t offset, std::string_view serial = "124B17340056") {
  // The header of a USB string descriptor: 26 is its full length, 2 header bytes plus 12
  // characters of 2 bytes, and 3 is the string type.
  Patch(image, offset, {26, 3});
  // Characters are two bytes wide, low byte first, so character k lands at 2 + 2 * k: the first at
  // 2, the last at 24 with its zero at 25. The serial must have at least 12 characters.
  for (std::size_t k = 0; k < 12; ++k)
    Patch(image, offset + 2 + 2 * k, {static_cast<std::uint8_t>(serial[k]), 0});
}

// FullConfig() written at the sample layout's area base.
void PatchFullConfig(Bytes& image, bool lengthBytes, bool settings) {
  const std::size_t base = kDescriptorBase;
  Patch(image, base + 0x8A, {0x34, 0x12, 0xCD, 0xAB});
  if (lengthBytes) Patch(image, base + 0x1A, {20});
  // The text is 24 single bytes padded with spaces, so it ends at 0x34, where the product's length
  // byte stands; the product's 24 end at 0x4E, where the serial descriptor starts.
  Patch(image, base + 0x1C, "Acme Corp               ");
  if (lengthBytes) Patch(image, base + 0x34, {22});
  Patch(image, base + 0x36, "Card Maker              ");
  Patch(image, base + 0x9C, "ACME    ");
  Patch(image, base + 0xA4, "Flash Reader    ");
  Patch(image, base + 0x94, "1.23");
  if (settings) {
    for (std::uint8_t i = 0; i < 26; ++i) image[base + 0xB6 + i] = static_cast<std::uint8_t>(0x81 + i);
  }
}

ImageRecipe Recipe(std::uint8_t type, std::uint8_t marker) {
  return image_fixture::SampleRecipe(type, marker);
}

// Works on the image already in FirmwareImage, so LoadImage has to come first, with an image of
// the same recipe. The descriptor is passed even when a fixed serial is configured.
StepResult Personalise(const ImageRecipe& recipe, const UpdateConfigType& config,
                       const char* controller = "473543", const BmpMap& map = BmpMap{}) {
  return PersonaliseImage(image_fixture::RecordFor(recipe), config, Descriptor(), controller, map);
}

// What one family is expected to receive. The two flags have a meaning only with kFull, since they
// are just handed on to PatchFullConfig.
struct FamilyCase {
  const char* name;
  std::uint8_t type;
  std::uint8_t marker;
  enum { kFull, kNothing, kDescriptorOnly } writes;
  bool lengthBytes;
  bool settings;
};

TEST_F(PersonaliseTest, EachFamilyGetsItsItems) {
  const FamilyCase cases[] = {
      {"FE 1", 1, kFE, FamilyCase::kFull, true, false},
      {"FE 2", 2, kFE, FamilyCase::kFull, true, false},
      {"FE 5", 5, kFE, FamilyCase::kFull, false, false},
      {"FE 6 (no map: 6858)", 6, kFE, FamilyCase::kFull, false, true},
      {"FC 4", 4, kFC, FamilyCase::kFull, false, true},
      {"FE 3", 3, kFE, FamilyCase::kNothing, false, false},
      {"FE 7", 7, kFE, FamilyCase::kNothing, false, false},
      {"FE 8", 8, kFE, FamilyCase::kNothing, false, false},
      {"FE 9", 9, kFE, FamilyCase::kNothing, false, false},
      {"FE 4", 4, kFE, FamilyCase::kDescriptorOnly, false, false},
      {"FE 0x12", 0x12, kFE, FamilyCase::kDescriptorOnly, false, false},
      {"FC 1", 1, kFC, FamilyCase::kDescriptorOnly, false, false},
      {"FC 6", 6, kFC, FamilyCase::kDescriptorOnly, false, false},
      {"0x00 1", 1, 0x00, FamilyCase::kDescriptorOnly, false, false},
  };
  // The expected image is the untouched one with the patches on top, and the whole image is
  // compared, so a stray write anywhere fails the row. FE 6 can be compared without decoding
  // because no map is configured here.
  for (const FamilyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageRecipe recipe = Recipe(c.type, c.marker);
    const Bytes original = image_fixture::BuildImage(recipe);
    LoadImage(original);
    ASSERT_TRUE(Personalise(recipe, FullConfig(), "685841").ok);
    Bytes expected = original;
    if (c.writes == FamilyCase::kFull) PatchFullConfig(expected, c.lengthBytes, c.settings);
    if (c.writes != FamilyCase::kNothing) PatchDescriptor(expected, kDescriptorBase + 0x4E);
    EXPECT_EQ(LoadedImage(), expected);
  }
}

TEST_F(PersonaliseTest, NothingConfiguredWritesOnlyTheDescriptor) {
  const ImageRecipe recipe = Recipe(1, kFE);
  Bytes expected = image_fixture::BuildImage(recipe);
  LoadImage(expected);
  ASSERT_TRUE(Personalise(recipe, UpdateConfigType{}).ok);
  // Patched after the image was loaded. Patched earlier, the descriptor would already be in the
  // image and the test would pass with nothing written.
  PatchDescriptor(expected, kDescriptorBase + 0x4E);
  EXPECT_EQ(LoadedImage(), expected);
}

TEST_F(PersonaliseTest, FixedSerialGoesToEverySecondByteAndReplacesTheDescriptor) {
  const ImageRecipe recipe = Recipe(4, kFC);
  Bytes original = image_fixture::BuildImage(recipe);
  // Fills the descriptor's 26 bytes, 0x4E to 0x67, with a value the run does not write, so the
  // header and the bytes between the characters show whether they were left alone.
  for (std::size_t i = 0x4E; i < 0x68; ++i) original[kDescriptorBase + i] = 0x77;
  LoadImage(original);
  ASSERT_TRUE(Personalise(recipe, WithSerial(FullConfig(), "SN0123456789")).ok);
  Bytes expected = original;
  PatchFullConfig(expected, false, true);
  // Just the character bytes change, 0x50 to 0x66 in steps of two. The header at 0x4E and the high
  // bytes keep 0x77, so Descriptor() has not been written.
  for (std::size_t k = 0; k < 12; ++k) expected[kDescriptorBase + 0x50 + 2 * k] = "SN0123456789"[k];
  EXPECT_EQ(LoadedImage(), expected);
}

TEST_F(PersonaliseTest, ShortFixedSerialWritesItsZeroPadding) {
  const ImageRecipe recipe = Recipe(1, kFE);
  const Bytes original = image_fixture::BuildImage(recipe);
  LoadImage(original);
  ASSERT_TRUE(Personalise(recipe, WithSerial(UpdateConfigType{}, "AB12")).ok);
  Bytes expected = original;
  // Four characters and then eight zero ones: the fixed serial covers all twelve places, so
  // nothing of an earlier, longer serial is left behind AB12.
  Patch(expected, kDescriptorBase + 0x50,
        {'A', 0, 'B', 0, '1', 0, '2', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(LoadedImage(), expected);
}

TEST_F(PersonaliseTest, UnlistedFamilyCarriesTheFixedSerialInItsDescriptor) {
  const ImageRecipe recipe = Recipe(1, kFC);
  const Bytes original = image_fixture::BuildImage(recipe);
  LoadImage(original);
  ASSERT_TRUE(Personalise(recipe, WithSerial(FullConfig(), "SN0123456789")).ok);
  Bytes expected = original;
  // This family gets a complete descriptor, header included, built from the fixed serial, and the
  // other items of FullConfig() leave no trace.
  PatchDescriptor(expected, kDescriptorBase + 0x4E, "SN0123456789");
  EXPECT_EQ(LoadedImage(), expected);
}

// The plain image with `map` at its place in the payload.
Bytes PlainWithMap(const ImageRecipe& recipe, const BmpMap& map) {
  Bytes plain = image_fixture::BuildPlainImage(recipe);
  std::copy(map.begin(), map.end(), plain.begin() + 6 + recipe.mapOffset);
  return plain;
}

Bytes Decoded(const Bytes& image, const ImageRecipe& recipe) {
  Bytes decoded = image;
  DecodePayload(image.data() + 6, decoded.data() + 6, image.size() - 6, image_fixture::AreaOffsetFor(recipe),
                recipe.plainLength);
  return decoded;
}

TEST_F(PersonaliseTest, BitmapMapRoundTripsThroughTheScrambler) {
  const ImageRecipe recipe = Recipe(6, kFE);
  const BmpMap map = image_fixture::BuildBmpMap(1);
  LoadImage(image_fixture::BuildImage(recipe));
  UpdateConfigType config = FullConfig();
  config.BmpMapActive = 1;
  ASSERT_TRUE(Personalise(recipe, config, "682341", map).ok);

  // The expected image is built in plain form and the loaded one is decoded to match it, so the
  // strings and the descriptor must come through decoding as well as the map.
  Bytes expected = PlainWithMap(recipe, map);
  PatchFullConfig(expected, false, true);
  PatchDescriptor(expected, kDescriptorBase + 0x4E);
  const Bytes decoded = Decoded(LoadedImage(), recipe);
  EXPECT_EQ(Bytes(decoded.begin() + 6 + recipe.mapOffset, decoded.begin() + 6 + recipe.mapOffset + 640),
            Bytes(map.begin(), map.end()));
  EXPECT_EQ(decoded, expected);
  // The map is scrambled in the image itself.
  EXPECT_NE(
      Bytes(FirmwareImage.bytes + 6 + recipe.mapOffset, FirmwareImage.bytes + 6 + recipe.mapOffset + 640),
      Bytes(map.begin(), map.end()));
}

TEST_F(PersonaliseTest, VerifyRunInsertsTheMapAlone) {
  const ImageRecipe recipe = Recipe(6, kFE);
  const BmpMap map = image_fixture::BuildBmpMap(9);
  LoadImage(image_fixture::BuildImage(recipe));
  // Takes neither a configuration nor a serial, and the expected image has none of the strings, so
  // the insert must leave the area as it was.
  ASSERT_TRUE(InsertBmpMap(image_fixture::RecordFor(recipe), map).ok);
  EXPECT_EQ(Decoded(LoadedImage(), recipe), PlainWithMap(recipe, map));
}

TEST_F(PersonaliseTest, MapThatWouldLeaveThePayloadIsRefused) {
  ImageRecipe recipe = Recipe(6, kFE);
  recipe.length = 0x1000;
  const BmpMap map = image_fixture::BuildBmpMap(1);
  UpdateConfigType config = FullConfig();
  config.BmpMapActive = 1;

  // 4096 - 6 - 640 = 3450 in the payload is 3456 in the image, and 3456 + 640 = 4096, exactly the
  // image's length.
  recipe.mapOffset = 0x1000 - 6 - 640;  // the map's last byte is the image's last
  LoadImage(image_fixture::BuildImage(recipe));
  ASSERT_TRUE(Personalise(recipe, config, "682341", map).ok);
  const Bytes decoded = Decoded(LoadedImage(), recipe);
  EXPECT_EQ(Bytes(decoded.end() - 640, decoded.end()), Bytes(map.begin(), map.end()));

  recipe.mapOffset += 1;
  const Bytes original = image_fixture::BuildImage(recipe);
  LoadImage(original);
  const StepResult result = Personalise(recipe, config, "682341", map);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "Error!!! Bitmap map out of ROM code !!!");
  EXPECT_EQ(result.logText, "Error!!! Bitmap map out of ROM code !!!");
  EXPECT_EQ(LoadedImage(), original);  // not even the strings were written
  EXPECT_EQ(InsertBmpMap(image_fixture::RecordFor(recipe), map).message,
            "Error!!! Bitmap map out of ROM code !!!");
  EXPECT_EQ(LoadedImage(), original);
}

TEST_F(PersonaliseTest, WritesThatWouldLeaveTheImageAreRefusedWithoutAnyChange) {
  struct Case {
    const char* name;
    std::uint8_t type;
    std::uint8_t marker;
    // Given directly instead of taken from the recipe, so the addresses can point outside an image
    // that is otherwise well formed.
    StringAddressRecord record;
    const char* text;  // nullptr: accepted
  };
  constexpr std::uint32_t kLength = 0x400;
  // FE 1: the INQUIRY product ends the area's writes at base + 0xB4.
  constexpr std::uint32_t kLastAreaFit = kLength - 6 - 0xB4;
  // An 0xFE area starts 6 bytes plus the first value into the image, an 0xFC one 2 bytes plus it;
  // the descriptor lies further on by the product of the next two, as 3 * 26 = 0x4E. So 838 + 6 +
  // 0xB4 = 1024 just fits. The large values would look harmless in 32 bits: 0xFFFFFFFF + 6 wraps
  // to 5, 0x10000 * 0x10000 to 0, and 0xFFFFFFFF squared to 1.
  const Case cases[] = {
      {"area ends at the image end", 1, kFE, {kLastAreaFit, 3, 26, 0, 0}, nullptr},
      {"area one byte beyond",
       1,
       kFE,
       {kLastAreaFit + 1, 3, 26, 0, 0},
       "Error!!! String address out of ROM code !!!"},
      {"area offset at 32 bits",
       1,
       kFE,
       {0xFFFFFFFF, 3, 26, 0, 0},
       "Error!!! String address out of ROM code !!!"},
      {"FC 4 settings one byte beyond",
       4,
       kFC,
       {kLength - 2 - 0xD0 + 1, 0, 0, 0, 0},
       "Error!!! String address out of ROM code !!!"},
      {"descriptor beyond",
       1,
       kFE,
       {0x1FA, 0x10000, 0x10000, 0, 0},
       "Error!!! Serial address out of ROM code !!!"},
      {"descriptor product past 32 bits",
       1,
       kFE,
       {0x1FA, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0},
       "Error!!! Serial address out of ROM code !!!"},
      {"unlisted: descriptor ends at the image end", 1, kFC, {kLength - 2 - 26, 1, 0, 0, 0}, nullptr},
      {"unlisted: descriptor one byte beyond",
       1,
       kFC,
       {kLength - 2 - 26, 1, 1, 0, 0},
       "Error!!! Serial address out of ROM code !!!"},
      {"untouched family writes nothing", 3, kFE, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageRecipe recipe = Recipe(c.type, c.marker);
    recipe.length = kLength;
    const Bytes original = image_fixture::BuildImage(recipe);
    LoadImage(original);
    // Marks everything behind the 0x400 bytes of the image, so a write past its end shows even
    // though it stays inside the buffer.
    std::fill(FirmwareImage.bytes + kLength, std::end(FirmwareImage.bytes), std::uint8_t{0xEE});
    const StepResult result = PersonaliseImage(c.record, FullConfig(), Descriptor(), "473543", BmpMap{});
    if (c.text == nullptr) {
      EXPECT_TRUE(result.ok);
    } else {
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.message, c.text);
      EXPECT_EQ(result.logText, c.text);
      EXPECT_EQ(LoadedImage(), original);
    }
    // Checked for accepted rows as well: their writes may reach the last byte of the image but not
    // the one after it.
    EXPECT_EQ(Bytes(FirmwareImage.bytes + kLength, std::end(FirmwareImage.bytes)),
              Bytes(65536 - kLength, 0xEE));
  }
}

// The simulated reader, re-plugged, reads its identity from the same area.
TEST_F(PersonaliseTest, PersonalisedSamplesCarryOneReadableIdentity) {
  // Three families that get the full set but differ in length bytes and settings; the reader must
  // see the same identity in them all.
  for (const auto& [type, marker] : {std::pair{2, kFE}, std::pair{4, kFC}, std::pair{5, kFE}}) {
    const ImageRecipe recipe = Recipe(static_cast<std::uint8_t>(type), marker);
    LoadImage(image_fixture::BuildImage(recipe));
    ASSERT_TRUE(Personalise(recipe, FullConfig(), "685841").ok);
    sim::ReaderIdentity identity{};
    sim::ApplyDescriptorArea(FirmwareImage.bytes, kDescriptorBase, identity);
    EXPECT_EQ(identity.vid, 0x1234);
    EXPECT_EQ(identity.pid, 0xABCD);
    EXPECT_EQ(std::string(identity.manufacturer.data(), 24), "Acme Corp               ");
    EXPECT_EQ(std::string(identity.product.data(), 16), "Card Maker      ");
    EXPECT_EQ(std::string(identity.serial.data(), 12), "124B17340056");
    EXPECT_EQ(std::string(identity.inquiryVendor.data(), 8), "ACME    ");
    EXPECT_EQ(std::string(identity.inquiryProduct.data(), 16), "Flash Reader    ");
    EXPECT_EQ(std::string(identity.inquiryRevision.data(), 4), "1.23");
  }
}

}  // namespace
