// Sample ROM code images and their companion files, as mkimage writes them
// and as the update tests build their fixtures.
//
// Every family uses one layout: the descriptor area starts at image offset
// 0x200 (so AreaOffset is 0x1FA for the 0xFE families counted from a 6-byte
// header, 0x1FE for the others), spans 0x100 bytes, and carries
//   0x1B     3  descriptor type of the manufacturer string
//   0x35     3  descriptor type of the product string
//   0x4E    26  serial descriptor: bLength 26, type 3, twelve characters
//               at 0x50 + 2k (zero until personalised)
//   0xB6    26  device settings, 0xFF
// and zero elsewhere. The serial descriptor is slot 3 of 26-byte slots
// (SerialFactor1 3, SerialFactor2 26). A 0xFE payload is scrambled outside
// the plain window, which starts at AreaOffset and is 0x100 bytes long. The
// rest of the image is a filler drawn from a seed, so output is repeatable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "update/bmp_map.h"
#include "update/string_address.h"

namespace image_fixture {

inline constexpr std::uint32_t kDescriptorBase = 0x200;
inline constexpr std::uint32_t kDescriptorAreaSize = 0x100;
inline constexpr std::uint32_t kSerialFactor1 = 3;
inline constexpr std::uint32_t kSerialFactor2 = 26;
inline constexpr std::uint32_t kPlainLength = 0x100;
inline constexpr std::uint32_t kMapOffset = 0x1000;
inline constexpr std::uint32_t kDefaultLength = 16384;
inline constexpr std::uint32_t kMinLength = kDescriptorBase + kDescriptorAreaSize;
static_assert(kSerialFactor1 * kSerialFactor2 == 0x4E);

// An image to build; its length must be kMinLength to 65536, and with
// mapFields its map (MapOffset + 640) must end inside the payload.
struct ImageRecipe {
  std::uint8_t type = 2;
  std::uint8_t marker = 0xFE;
  std::uint32_t length = kDefaultLength;
  std::uint32_t seed = 0;
  std::uint32_t plainLength = kPlainLength;
  std::uint32_t mapOffset = kMapOffset;
  bool mapFields = false;  // PlainLength and MapOffset in the string-address file
};

// The sample image of a family: the defaults, the type byte as seed, and
// the map fields for an 0xFE type-6 image.
ImageRecipe SampleRecipe(std::uint8_t type, std::uint8_t marker);

// AreaOffset that puts the descriptor area at kDescriptorBase.
std::uint32_t AreaOffsetFor(const ImageRecipe& recipe);
StringAddressRecord RecordFor(const ImageRecipe& recipe);

// The image before scrambling, and as written (scrambled for marker 0xFE).
std::vector<std::uint8_t> BuildPlainImage(const ImageRecipe& recipe);
std::vector<std::uint8_t> BuildImage(const ImageRecipe& recipe);
// The string-address file: three fields, or five with mapFields.
std::vector<std::uint8_t> BuildAddressFile(const ImageRecipe& recipe);
BmpMap BuildBmpMap(std::uint32_t seed);

// The string-address file name for a ROM code file name: up to and
// including the first dot, then "adr".
std::string AddressFileName(const std::string& romCodeFile);

// One file of a sample set.
struct SampleImage {
  std::string romCodeFile;
  ImageRecipe recipe;
};
inline constexpr const char* kSampleBmpMapFile = "BMPMAP.BIN";
inline constexpr std::uint32_t kSampleBmpMapSeed = 1;
// ROM.BIN (0xFE type 2, the default), FE1.BIN to FE9.BIN, FC4.BIN and
// FC1.BIN (a family that personalisation does not list).
std::vector<SampleImage> SampleSet();

// Writes `data` to `path`; false with a message when it cannot.
bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& data, std::string& error);
// Writes an image and its string-address file into `dir`.
bool WriteImageFiles(const std::string& dir, const std::string& romCodeFile, const ImageRecipe& recipe,
                     std::string& error);
bool WriteBmpMapFile(const std::string& dir, const std::string& name, std::uint32_t seed, std::string& error);
// Every file of SampleSet() and the bitmap map.
bool WriteSampleSet(const std::string& dir, std::string& error);

}  // namespace image_fixture
