/*
 * Compares the loaded image with the attached controller by walking a table from top to bottom.
 * Each row pairs an image matcher with a controller matcher and says which of the two is the
 * condition; the other is then the requirement. Rows in both directions let a mismatch show from
 * the image's side or from the controller's. An image and a controller that no row names pass. The
 * marker and type come from the global FirmwareImage, so the image must be loaded before the call.
 */
#include "update/controller_check.h"

#include <array>
#include <string_view>

#include "update/firmware_image.h"

namespace {

constexpr const char* kHardwareNotCorrect = "nError!!! HardWare version not correct!!!";
constexpr const char* kEncodingNotCorrect = "nError!!! Firmware encoding not correct!!!";
constexpr const char* kFirmwareNotCorrect = "nError!!! This Firmware not correct!!!";

constexpr std::uint8_t kRevisionC = 0x43;

// An image family: the marker and one or two whole type bytes, or (for the
// 4735C and 4778C images) the low four bits of the type.
struct Images {
  std::uint8_t marker;
  std::uint8_t type;
  // Equals `type` where a family has a single type byte, so the second comparison in Match changes
  // nothing.
  std::uint8_t otherType;
  bool typeNibble;

  bool Match(std::uint8_t imageMarker, std::uint8_t imageType) const {
    if (imageMarker != marker) return false;
    // Type 0x12 counts as 2 here, since 0x12 & 0x0F is 2.
    if (typeNibble) return (imageType & 0x0F) == type;
    return imageType == type || imageType == otherType;
  }
};

// Controller codes, and whether only their revision C counts.
struct Controllers {
  // Rows with fewer than four codes leave the remaining views empty.
  std::array<std::string_view, 4> codes;
  bool revisionC;

  bool Match(std::string_view controller, std::uint8_t revisionLetter) const {
    // A 4735 with another letter counts as no match: as a condition that skips the row, as a
    // requirement it refuses the image.
    if (revisionC && revisionLetter != kRevisionC) return false;
    for (std::string_view code : codes) {
      // Without the empty test, an empty hardware code would equal an unused entry and pass as a
      // listed controller.
      if (!code.empty() && code == controller) return true;
    }
    return false;
  }
};

// A row either holds an image family to its controllers (imageFirst) or a
// controller to its image family.
struct Row {
  Images images;
  Controllers controllers;
  bool imageFirst;
  const char* text;
};

constexpr Images kFeNibble2{kMarkerScrambled, 2, 2, true};
constexpr Images kFe3{kMarkerScrambled, 3, 3, false};
constexpr Images kFc4{kMarkerPlain, 4, 4, false};
constexpr Images kFe7{kMarkerScrambled, 7, 7, false};
constexpr Images kFe9{kMarkerScrambled, 9, 9, false};
constexpr Images kFe8{kMarkerScrambled, 8, 8, false};
constexpr Images kFe5Or6{kMarkerScrambled, 5, 6, false};

// Order decides the text when two rows would refuse. A 0xFE type 9 image on a 6837 fails the
// controller-first kFe3 row before it reaches the kFe9 rows, so the firmware text is given, not
// the hardware one.
constexpr std::array<Row, 15> kRows = {{
    {kFeNibble2, {{"4735", "4778"}, true}, true, kHardwareNotCorrect},
    {kFeNibble2, {{"4735"}, true}, false, kEncodingNotCorrect},
    {kFeNibble2, {{"4778"}, true}, false, kEncodingNotCorrect},
    {kFe3, {{"6837", "6849"}, false}, true, kHardwareNotCorrect},
    {kFe3, {{"6837", "6849"}, false}, false, kFirmwareNotCorrect},
    {kFc4, {{"6811", "6862", "6877", "6915"}, false}, true, kHardwareNotCorrect},
    {kFc4, {{"6811", "6862", "6877", "6915"}, false}, false, kFirmwareNotCorrect},
    {kFe7, {{"6886", "6928"}, false}, true, kHardwareNotCorrect},
    {kFe7, {{"6886", "6928"}, false}, false, kFirmwareNotCorrect},
    {kFe9, {{"6939", "6898"}, false}, true, kHardwareNotCorrect},
    {kFe9, {{"6939", "6898"}, false}, false, kFirmwareNotCorrect},
    {kFe8, {{"6947"}, false}, true, kHardwareNotCorrect},
    {kFe8, {{"6947"}, false}, false, kFirmwareNotCorrect},
    {kFe5Or6, {{"6823", "6858"}, false}, true, kHardwareNotCorrect},
    {kFe5Or6, {{"6823", "6858"}, false}, false, kEncodingNotCorrect},
}};

}  // namespace

StepResult CheckImageForController(const std::uint8_t hwRevision[3], const std::string& hardwareCode) {
  // A text shorter than four characters is taken whole and then equals no code.
  const std::string_view controller = std::string_view(hardwareCode).substr(0, 4);
  for (const Row& row : kRows) {
    const bool image = row.images.Match(FirmwareImage.Marker(), FirmwareImage.Type());
    const bool reader = row.controllers.Match(controller, hwRevision[2]);
    const bool condition = row.imageFirst ? image : reader;
    const bool requirement = row.imageFirst ? reader : image;
    if (condition && !requirement) return StepResult::Failure(row.text);
  }
  return StepResult::Done();
}
