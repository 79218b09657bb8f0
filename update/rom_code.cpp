/*
 * Fills the shared FirmwareImage buffer from a file and gives it a length only once bytes have
 * arrived. LoadRomCode is LoadImageFile with the configured name, the whole buffer as the limit
 * and no handle asked for. The open and length checks come before the buffer is touched, so a file
 * that fails them leaves the earlier image in place.
 */
#include "update/rom_code.h"

#include <algorithm>
#include <string>

#include "config/update_config.h"
#include "platform/file_io.h"
#include "update/firmware_image.h"

StepResult LoadRomCode() {
  return LoadImageFile(FileNameText(UpdateConfig.RomCodeFile), static_cast<long>(kImageBufferSize), nullptr);
}

StepResult LoadImageFile(const std::string& fileName, long limit, platform::HANDLE* opened) {
  const platform::HANDLE file = platform::OpenFileToRead(fileName.c_str());
  if (file == platform::INVALID_HANDLE_VALUE) {
    return StepResult::Failure("Error!!! Can Not Open " + fileName + " ISP Binary ROM Code");
  }
  std::uint64_t length = 0;
  if (!platform::FileLength(file, length)) {
    platform::Kernel().CloseHandle(file);
    return StepResult::Failure("Error!!! File length error !!!,-1");
  }
  // A length equal to the limit still passes: with a limit of 65536, a file of 65537 bytes is
  // refused.
  if (length > static_cast<std::uint64_t>(limit)) {
    platform::Kernel().CloseHandle(file);
    return FileTooLarge(static_cast<long long>(length));
  }
  FirmwareImage.length = 0;
  const std::size_t count = platform::ReadBytes(file, FirmwareImage.bytes, static_cast<std::size_t>(length));
  // Zeros after what was read, as after a fresh buffer; the read's own
  // bytes need no clearing first.
  std::fill(std::begin(FirmwareImage.bytes) + count, std::end(FirmwareImage.bytes), std::uint8_t{0});
  // An empty file passes the length check and ends here.
  if (count == 0) {
    platform::Kernel().CloseHandle(file);
    return StepResult::Failure("Error!!! Problem reading file!!!",
                               "Error!!! Problem reading ROM code file!!!");
  }
  FirmwareImage.length = static_cast<std::uint32_t>(count);
  if (opened != nullptr) {
    *opened = file;
  } else {
    platform::Kernel().CloseHandle(file);
  }
  return StepResult::Done();
}
