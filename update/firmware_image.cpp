/*
 * Gives the shared image and scratch buffers zero-initialised storage and words the size failure.
 */
#include "update/firmware_image.h"

FirmwareImageType FirmwareImage;
std::uint8_t ImageScratch[kImageScratchSize];

StepResult FileTooLarge(long long length) {
  return StepResult::Failure("Error!!! File too large !!!, " + std::to_string(length));
}
