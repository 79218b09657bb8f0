#include "update/rom_code.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "config/update_config.h"
#include "update/firmware_image.h"

StepResult LoadRomCode() {
  return LoadImageFile(FileNameText(UpdateConfig.RomCodeFile), static_cast<long>(kImageBufferSize), nullptr);
}

StepResult LoadImageFile(const std::string& fileName, long limit, std::FILE** opened) {
  std::FILE* file = std::fopen(fileName.c_str(), "rb");
  if (file == nullptr) {
    return StepResult::Failure("Error!!! Can Not Open " + fileName + " ISP Binary ROM Code");
  }
  long length = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
  if (length < 0) {
    std::fclose(file);
    return StepResult::Failure("Error!!! File length error !!!,-1");
  }
  if (length > limit) {
    std::fclose(file);
    return FileTooLarge(length);
  }
  std::fill(std::begin(FirmwareImage.bytes), std::end(FirmwareImage.bytes), std::uint8_t{0});
  FirmwareImage.length = 0;
  const std::size_t count = length == 0 || std::fseek(file, 0, SEEK_SET) != 0
                                ? 0
                                : std::fread(FirmwareImage.bytes, 1, static_cast<std::size_t>(length), file);
  if (count == 0) {
    std::fclose(file);
    return StepResult::Failure("Error!!! Problem reading file!!!",
                               "Error!!! Problem reading ROM code file!!!");
  }
  FirmwareImage.length = static_cast<std::uint32_t>(count);
  if (opened != nullptr) {
    *opened = file;
  } else {
    std::fclose(file);
  }
  return StepResult::Done();
}
