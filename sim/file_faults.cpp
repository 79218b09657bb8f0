// The world's "file_faults": calls on the working directory's files that
// fail, as a full or read-only disk makes them, so that a whole session can
// meet a counter that cannot be saved.
#include <nlohmann/json.hpp>
#include <string>

#include "sim/machine.h"
#include "sim/world_sections.h"

namespace sim {

bool InstallFileFaults(Machine& machine, const nlohmann::json& world, std::string& error) {
  if (!world.contains("file_faults")) return true;
  const nlohmann::json& faults = world["file_faults"];
  if (!faults.is_array()) {
    error = "file_faults: expected an array";
    return false;
  }
  for (std::size_t i = 0; i < faults.size(); ++i) {
    const std::string at = "file_faults[" + std::to_string(i) + "]";
    const nlohmann::json& fault = faults[i];
    if (!fault.is_object()) {
      error = at + ": expected an object";
      return false;
    }
    for (const auto& [key, value] : fault.items()) {
      if (key != "call" && key != "path" && key != "error" && key != "skip") {
        error = at + "." + key + ": unknown field";
        return false;
      }
    }
    if (!fault.contains("call") || !fault["call"].is_string() ||
        !HostFiles::IsFileCall(fault["call"].get<std::string>())) {
      error = at + ".call: expected the name of a file call, such as \"MoveFileExA\"";
      return false;
    }
    if (fault.contains("path") && !fault["path"].is_string()) {
      error = at + ".path: expected the end of a path, such as \"SERIAL.TXT\"";
      return false;
    }
    for (const char* number : {"error", "skip"}) {
      if (fault.contains(number) && !fault[number].is_number_unsigned()) {
        error = at + "." + number + ": expected a number from 0";
        return false;
      }
    }
    machine.Files().FailNext(fault["call"].get<std::string>(), fault.value("path", std::string()),
                             fault.value("error", static_cast<DWORD>(platform::ERROR_DISK_FULL)),
                             fault.value("skip", 0u));
  }
  return true;
}

}  // namespace sim
