/*
 * Maps a controller code to its group and reads the string-address file into a record. Fields are
 * read in file order through one handle, so each read starts where the last one ended. The
 * caller's record is assigned only once the three required fields have been read.
 */
#include "update/string_address.h"

#include <array>
#include <string>

#include "config/update_config.h"
#include "platform/bytes.h"
#include "platform/file_io.h"
#include "update/firmware_image.h"

namespace {

struct ControllerGroup {
  std::string_view code;
  int group;
};

constexpr std::array<ControllerGroup, 10> kGroups = {{
    {"4713", 1},
    {"4759", 1},
    {"4735", 2},
    {"4778", 2},
    {"6823", 3},
    {"6858", 3},
    {"6811", 4},
    {"6862", 4},
    {"6877", 4},
    {"6915", 4},
}};

bool ReadField(platform::HANDLE file, std::uint32_t& value) {
  std::uint8_t field[4];
  if (platform::ReadBytes(file, field, sizeof field) != sizeof field) return false;
  value = bytes::GetLe32(field);
  return true;
}

}  // namespace

int StringAddressGroup(std::string_view controllerCode) {
  // A code shorter than four characters, even an empty one, is accepted here; it matches no entry
  // and gives 0.
  const std::string_view code = controllerCode.substr(0, 4);
  for (const ControllerGroup& entry : kGroups) {
    if (entry.code == code) return entry.group;
  }
  return 0;
}

StepResult LoadStringAddressRecord(std::string_view controllerCode, StringAddressRecord& record) {
  const std::string fileName = FileNameText(UpdateConfig.AddressFile);
  const platform::HANDLE file = platform::OpenFileToRead(fileName.c_str());
  if (file == platform::INVALID_HANDLE_VALUE) {
    return StepResult::Failure("Error!!! Can Not Open " + fileName + " String address file.");
  }
  StringAddressRecord read;
  const bool haveFields = ReadField(file, read.AreaOffset) && ReadField(file, read.SerialFactor1) &&
                          ReadField(file, read.SerialFactor2);
  // The optional fields cannot fail the load: a 6823 file of only 12 bytes still succeeds with
  // MapOffset 0. An offset of 510 is zeroed too, while PlainLength keeps the value read.
  if (haveFields && controllerCode.substr(0, 4) == "6823") {
    // Without a map offset the plain length has no use either.
    if (!ReadField(file, read.PlainLength) || !ReadField(file, read.MapOffset) ||
        read.MapOffset < kMinMapOffset || read.MapOffset > kMaxMapOffset) {
      read.MapOffset = 0;
    }
  }
  platform::Kernel().CloseHandle(file);
  if (!haveFields) return StepResult::Failure("Error!!! Problem reading file" + fileName);
  record = read;
  return StepResult::Done();
}
