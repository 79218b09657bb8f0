/*
 * Builds firmware images and their companion files for tests, in memory or on disk, so that the
 * same recipe gives the same bytes each time. A recipe sets type, marker, seed and layout; from it
 * come the plain image, its encoded form and the address file that says where the descriptor area
 * lies. The image and the address record take their offsets and serial factors from the same
 * helpers and constants, which keeps the pair consistent. The writing functions put these on disk
 * and stop at the first failure.
 */
#include "tests/support/image_fixture.h"

#include <algorithm>
#include <cstdio>

#include "platform/bytes.h"
#include "update/firmware_image.h"
#include "update/image_scrambler.h"
#include "update/personalise.h"

namespace image_fixture {

namespace {

// A fixed xorshift stream: the same seed always gives the same filler.
class Filler {
 public:
  // The multiplication wraps at 32 bits and spreads small seeds far apart. The final OR keeps the
  // state from being 0, a value xorshift could never leave.
  explicit Filler(std::uint32_t seed) : state_((seed * 2654435761u + 0x9E3779B9u) | 1u) {}
  std::uint8_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<std::uint8_t>(state_ >> 24);
  }

 private:
  std::uint32_t state_;
};

// Clears the whole area first, because it still holds filler, and then sets the few bytes that
// matter. The caller must provide kDescriptorAreaSize writable bytes.
void PutDescriptorArea(std::uint8_t* area) {
  using namespace descriptor_area;
  std::fill(area, area + kDescriptorAreaSize, std::uint8_t{0});
  area[kManufacturerLength + 1] = 3;
  area[kProductLength + 1] = 3;
  // The position is the product of the same two factors that RecordFor stores, so code that
  // multiplies the recorded factors arrives at these bytes.
  std::uint8_t* serial = area + kSerialFactor1 * kSerialFactor2;
  serial[0] = 26;
  serial[1] = 3;
  std::fill(area + kDeviceSettings, area + kDeviceSettings + kDeviceSettingsSize, std::uint8_t{0xFF});
}

// Adds a slash just where one is needed: "out" and "out/" both give "out/ROM.BIN", and an empty
// directory leaves the name relative.
std::string JoinPath(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

// The seed is the type, so the scrambled and plain samples of one type start from the same filler.
// The map fields are turned on for a scrambled type 6 alone.
ImageRecipe SampleRecipe(std::uint8_t type, std::uint8_t marker) {
  ImageRecipe recipe;
  recipe.type = type;
  recipe.marker = marker;
  recipe.seed = type;
  recipe.mapFields = marker == kMarkerScrambled && type == 6;
  return recipe;
}

// The area sits at kDescriptorBase in each image, but the recorded offset leaves out a header
// whose size depends on type and marker.
std::uint32_t AreaOffsetFor(const ImageRecipe& recipe) {
  return kDescriptorBase - DescriptorAreaHeaderSize(recipe.type, recipe.marker);
}

StringAddressRecord RecordFor(const ImageRecipe& recipe) {
  StringAddressRecord record;
  record.AreaOffset = AreaOffsetFor(recipe);
  record.SerialFactor1 = kSerialFactor1;
  record.SerialFactor2 = kSerialFactor2;
  if (recipe.mapFields) {
    record.PlainLength = recipe.plainLength;
    record.MapOffset = recipe.mapOffset;
  }
  return record;
}

// The order matters: filler covers the whole image, and the fixed fields then overwrite parts of
// it. The recipe's length must reach past the end of the descriptor area, since nothing here
// checks it.
std::vector<std::uint8_t> BuildPlainImage(const ImageRecipe& recipe) {
  std::vector<std::uint8_t> image(recipe.length);
  Filler filler(recipe.seed);
  for (std::uint8_t& byte : image) byte = filler.Next();
  image[kImageTypeOffset] = recipe.type;
  image[kImageMarkerOffset] = recipe.marker;
  if (recipe.marker == kMarkerScrambled)
    std::fill(image.begin() + 2, image.begin() + kScrambledHeaderSize, 0);
  PutDescriptorArea(image.data() + kDescriptorBase);
  return image;
}

// Only the part after the header is encoded, in place, so type and marker can be read without
// decoding. Images with another marker are returned as built.
std::vector<std::uint8_t> BuildImage(const ImageRecipe& recipe) {
  std::vector<std::uint8_t> image = BuildPlainImage(recipe);
  if (recipe.marker == kMarkerScrambled) {
    std::uint8_t* payload = image.data() + kScrambledHeaderSize;
    EncodePayload(payload, payload, image.size() - kScrambledHeaderSize, AreaOffsetFor(recipe),
                  recipe.plainLength);
  }
  return image;
}

std::vector<std::uint8_t> BuildAddressFile(const ImageRecipe& recipe) {
  const StringAddressRecord record = RecordFor(recipe);
  // Three little-endian 32-bit values take 12 bytes, and the two map fields bring the file to 20.
  // The length thus shows whether the map fields are there.
  std::vector<std::uint8_t> file(recipe.mapFields ? 20 : 12);
  bytes::PutLe32(&file[0], record.AreaOffset);
  bytes::PutLe32(&file[4], record.SerialFactor1);
  bytes::PutLe32(&file[8], record.SerialFactor2);
  if (recipe.mapFields) {
    bytes::PutLe32(&file[12], record.PlainLength);
    bytes::PutLe32(&file[16], record.MapOffset);
  }
  return file;
}

BmpMap BuildBmpMap(std::uint32_t seed) {
  BmpMap map;
  // The added constant keeps the map's filler from repeating that of an image with the same small
  // seed.
  Filler filler(seed + 0x10000u);
  for (std::uint8_t& byte : map) byte = filler.Next();
  return map;
}

// Cuts after the first dot, so "ROM.BIN" becomes "ROM.adr" and "A.B.BIN" becomes "A.adr".
std::string AddressFileName(const std::string& romCodeFile) {
  return romCodeFile.substr(0, romCodeFile.find('.') + 1) + "adr";
}

// Yields 12 samples. "ROM.BIN" and "FE2.BIN" come from the same recipe and so have identical
// contents.
std::vector<SampleImage> SampleSet() {
  std::vector<SampleImage> set;
  set.push_back({"ROM.BIN", SampleRecipe(2, kMarkerScrambled)});
  for (std::uint8_t type = 1; type <= 9; ++type) {
    set.push_back({"FE" + std::to_string(type) + ".BIN", SampleRecipe(type, kMarkerScrambled)});
  }
  set.push_back({"FC4.BIN", SampleRecipe(4, kMarkerPlain)});
  set.push_back({"FC1.BIN", SampleRecipe(1, kMarkerPlain)});
  return set;
}

bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& data, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  bool written = file != nullptr && std::fwrite(data.data(), 1, data.size(), file) == data.size();
  // The close comes first in the condition so that it runs even after a short write. Its result
  // counts too, because buffered bytes may fail to reach the disk only then.
  if (file != nullptr) written = std::fclose(file) == 0 && written;
  if (!written) error = "cannot write " + path;
  return written;
}

bool WriteImageFiles(const std::string& dir, const std::string& romCodeFile, const ImageRecipe& recipe,
                     std::string& error) {
  // The address file is attempted once the image is written; if it then fails, the image stays on
  // disk.
  return WriteBytes(JoinPath(dir, romCodeFile), BuildImage(recipe), error) &&
         WriteBytes(JoinPath(dir, AddressFileName(romCodeFile)), BuildAddressFile(recipe), error);
}

bool WriteBmpMapFile(const std::string& dir, const std::string& name, std::uint32_t seed,
                     std::string& error) {
  const BmpMap map = BuildBmpMap(seed);
  return WriteBytes(JoinPath(dir, name), std::vector<std::uint8_t>(map.begin(), map.end()), error);
}

// A false result can leave earlier samples in the directory, and the error names the file that
// failed.
bool WriteSampleSet(const std::string& dir, std::string& error) {
  for (const SampleImage& sample : SampleSet()) {
    if (!WriteImageFiles(dir, sample.romCodeFile, sample.recipe, error)) return false;
  }
  return WriteBmpMapFile(dir, kSampleBmpMapFile, kSampleBmpMapSeed, error);
}

}  // namespace image_fixture
