#include "production/station_name.h"

#include "config/line_keys.h"
#include "config/update_config.h"
#include "platform/kernel.h"

namespace {

std::string computerName;
bool computerNameRead = false;

// The computer's name, read once, where it is to name the station.
const std::string& ComputerName() {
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

bool ComputerNamesStation() {
  return UpdateConfig.StationName[0] == '\0' && UpdateConfig.SerialPoolActive != 0 &&
         UpdateConfig.StationNameRefused == 0;
}

}  // namespace

std::string StationName() {
  if (UpdateConfig.StationName[0] != '\0') return UpdateConfig.StationName;
  if (!ComputerNamesStation()) return "";
  const std::string& name = ComputerName();
  return IsPlainStationName(name) ? name : "";
}

std::string RefusedComputerName() {
  if (!ComputerNamesStation()) return "";
  const std::string& name = ComputerName();
  return IsPlainStationName(name) ? "" : name;
}

void ResetStationName() {
  computerName.clear();
  computerNameRead = false;
}
