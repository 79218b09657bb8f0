#include "production/station_name.h"

#include "config/update_config.h"
#include "platform/kernel.h"

namespace {

std::string computerName;
bool computerNameRead = false;

}  // namespace

std::string StationName() {
  if (UpdateConfig.StationName[0] != '\0') return UpdateConfig.StationName;
  if (UpdateConfig.SerialPoolActive == 0) return "";
  if (!computerNameRead) {
    char name[platform::MAX_COMPUTERNAME_LENGTH + 1] = {};
    platform::DWORD size = sizeof name;
    if (platform::Kernel().GetComputerNameA(name, &size) != 0 && size < sizeof name) {
      computerName.assign(name, size);
      computerNameRead = true;
    }
  }
  return computerName;
}

void ResetStationName() {
  computerName.clear();
  computerNameRead = false;
}
