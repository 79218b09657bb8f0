#include "production/station_lock.h"

#include <cstdint>
#include <string>

#include "config/update_config.h"
#include "platform/file_io.h"
#include "platform/kernel.h"
#include "production/pool_folder.h"
#include "production/station_name.h"

namespace {

platform::HANDLE held = platform::INVALID_HANDLE_VALUE;

std::string StationLockPath(const std::string& station) {
  return PathInPool((station + ".LCK").c_str());
}

}  // namespace

StepResult HoldStationLock(bool afresh) {
  if (UpdateConfig.SerialPoolActive == 0) return StepResult::Done();
  platform::KernelServices& kernel = platform::Kernel();
  if (held != platform::INVALID_HANDLE_VALUE) {
    std::uint64_t length = 0;
    if (!afresh || platform::FileLength(held, length)) return StepResult::Done();
  }
  const std::string station = StationName();
  if (station.empty()) return StepResult::Done();
  ReleaseStationLock();
  held =
      kernel.CreateFileA(StationLockPath(station).c_str(), platform::GENERIC_READ | platform::GENERIC_WRITE,
                         0, nullptr, platform::OPEN_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL, 0);
  if (held != platform::INVALID_HANDLE_VALUE || kernel.GetLastError() != platform::ERROR_SHARING_VIOLATION)
    return StepResult::Done();
  return StepResult::Failure(StepReason::kLineKeys,
                             "Error!!! Another station named " + station + " is on the line [" +
                                 UpdateConfig.SerialPool +
                                 "], each station needs a Station_name of its own in [DEVICE.TXT], "
                                 "program terminate");
}

void ReleaseStationLock() {
  if (held != platform::INVALID_HANDLE_VALUE) platform::Kernel().CloseHandle(held);
  held = platform::INVALID_HANDLE_VALUE;
}

void ResetStationLock() {
  held = platform::INVALID_HANDLE_VALUE;
}
