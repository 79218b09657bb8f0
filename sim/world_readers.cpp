// The world's "readers": one simulated reader per entry, in order. A reader's
// own fields are read by ReaderConfigFromJson; the fields that say where the
// machine shows the reader are the machine's and are taken out first.
#include <map>
#include <memory>

#include "sim/machine.h"
#include "sim/reader.h"
#include "sim/world_sections.h"

namespace sim {

namespace {
// Read by the machine's drive set-up, not by the reader.
constexpr const char* kMachineFields[] = {"letters", "hub"};
}  // namespace

bool InstallReaders(Machine& machine, const nlohmann::json& world, std::string& error) {
  if (!world.contains("readers")) return true;
  const nlohmann::json& readers = world["readers"];
  if (!readers.is_array()) {
    error = "readers: expected an array";
    return false;
  }
  std::map<std::string, std::shared_ptr<Bus>> hubs;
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
    auto reader = std::make_unique<Reader>(std::move(config));
    if (readers[i].contains("hub")) {
      const nlohmann::json& hub = readers[i]["hub"];
      if (!hub.is_string() || hub.get<std::string>().empty()) {
        error = path + ".hub: expected the hub's name";
        return false;
      }
      const std::uint32_t speed = reader->Config().deviceTime.bytesPerSecond;
      std::shared_ptr<Bus>& bus = hubs[hub.get<std::string>()];
      if (!bus) bus = std::make_shared<Bus>(speed);
      // One bus runs at one speed: a full-speed reader on a high-speed
      // hub's bus would make that bus a different one.
      if (bus->BytesPerSecond() != speed) {
        error = path + ".hub: the readers of one hub have one device_time speed";
        return false;
      }
      reader->PlugIntoHub(bus);
    }
    machine.AddReader(std::move(reader));
  }
  return true;
}

}  // namespace sim
