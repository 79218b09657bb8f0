/*
 * Decides whether a run uses the bitmap map and loads it from its file, taking it only when both
 * the length and the byte count read match kBmpMapSize.
 */
#include "update/bmp_map.h"

#include <string>

#include "platform/file_io.h"
#include "update/firmware_image.h"

bool BmpMapWanted(const StringAddressRecord& record, const UpdateConfigType& config,
                  std::string_view controllerCode) {
  return controllerCode.substr(0, 4) == "6823" && record.MapOffset != 0 && config.BmpMapActive != 0;
}

StepResult LoadBmpMap(BmpMap& map) {
  const std::string fileName = FileNameText(UpdateConfig.BmpMapFile);
  const platform::HANDLE file = platform::OpenFileToRead(fileName.c_str());
  if (file == platform::INVALID_HANDLE_VALUE) {
    return StepResult::Failure("Error!!! Can Not Open " + fileName + "File");
  }
  std::uint64_t size = 0;
  const long long length = platform::FileLength(file, size) ? static_cast<long long>(size) : -1;
  // Filled in place of map, so that a read that stops early, say after 600 bytes, leaves the
  // caller's bytes as they were.
  BmpMap read;
  const bool whole = length == static_cast<long long>(kBmpMapSize) &&
                     platform::ReadBytes(file, read.data(), read.size()) == read.size();
  platform::Kernel().CloseHandle(file);
  if (!whole) return FileTooLarge(length);
  map = read;
  return StepResult::Done();
}
