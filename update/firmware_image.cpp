/*
 * Defines the shared image and scratch buffers and two small helpers.
 */
#include "update/firmware_image.h"

FirmwareImageType FirmwareImage;
std::uint8_t ImageScratch[kImageScratchSize];

std::string FileNameText(const char (&field)[13]) {
  // The size bound lets a field without a terminator yield all 13 characters.
  std::size_t length = 0;
  while (length < sizeof field && field[length] != '\0') ++length;
  return std::string(field, length);
}

StepResult FileTooLarge(long long length) {
  return StepResult::Failure("Error!!! File too large !!!, " + std::to_string(length));
}
