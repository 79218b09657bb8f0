// The world's "readers": one simulated reader per entry, in order. A reader's
// own fields are read by ReaderConfigFromJson; the fields that say where the
// machine shows the reader are the machine's and are taken out first.
#include <memory>

#include "sim/machine.h"
#include "sim/reader.h"
#include "sim/world_sections.h"

namespace sim {

namespace {
// Read by the machine's drive set-up, not by the reader.
constexpr const char* kMachineFields[] = {"letters"};
}  // namespace

bool InstallReaders(Machine& machine, const nlohmann::json& world, std::string& error) {
  if (!world.contains("readers")) return true;
  const nlohmann::json& readers = world["readers"];
  if (!readers.is_array()) {
    error = "readers: expected an array";
    return false;
  }
  for (std::size_t i = 0; i < readers.size(); ++i) {
    const std::string path = "readers[" + std::to_string(i) + "]";
    if (!readers[i].is_object()) {
      error = path + ": expected an object";
      return false;
    }
    nlohmann::json section = readers[i];
    for (const char* field : kMachineFields) section.erase(field);
    ReaderConfig config;
    std::string readerError;
    if (!ReaderConfigFromJson(section, config, readerError)) {
      error = path + "." + readerError;
      return false;
    }
    machine.AddReader(std::make_unique<Reader>(std::move(config)));
  }
  return true;
}

}  // namespace sim
