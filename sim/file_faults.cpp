// The world's "file_faults": file calls that fail, as a full or read-only
// disk or a file server that went away makes them, so that a whole session
// can meet a counter that cannot be saved or a serial pool out of reach.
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
      if (key != "call" && key != "path" && key != "under" && key != "error" && key != "skip" &&
          key != "count") {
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
    if (fault.contains("under") && !fault["under"].is_string()) {
      error = at + ".under: expected the start of a path, such as \"P:\\LINE\"";
      return false;
    }
    for (const char* number : {"error", "skip", "count"}) {
      if (fault.contains(number) && !fault[number].is_number_unsigned()) {
        error = at + "." + number + ": expected a number from 0";
        return false;
      }
    }
    machine.Files().FailNext(fault["call"].get<std::string>(), fault.value("path", std::string()),
                             fault.value("error", static_cast<DWORD>(platform::ERROR_DISK_FULL)),
                             fault.value("skip", 0u), fault.value("count", 1u),
                             fault.value("under", std::string()));
  }
  return true;
}

}  // namespace sim
