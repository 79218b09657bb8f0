#include "update/bmp_map.h"

#include <cstdio>
#include <string>

#include "update/firmware_image.h"

bool BmpMapWanted(const StringAddressRecord& record, const UpdateConfigType& config,
                  std::string_view controllerCode) {
  return controllerCode.substr(0, 4) == "6823" && record.MapOffset != 0 && config.BmpMapActive != 0;
}

StepResult LoadBmpMap(BmpMap& map) {
  const std::string fileName = FileNameText(UpdateConfig.BmpMapFile);
  std::FILE* file = std::fopen(fileName.c_str(), "rb");
  if (file == nullptr) return StepResult::Failure("Error!!! Can Not Open " + fileName + "File");
  long length = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
  BmpMap read;
  const bool whole = length == static_cast<long>(kBmpMapSize) && std::fseek(file, 0, SEEK_SET) == 0 &&
                     std::fread(read.data(), 1, read.size(), file) == read.size();
  std::fclose(file);
  if (!whole) return FileTooLarge(length);
  map = read;
  return StepResult::Done();
}
