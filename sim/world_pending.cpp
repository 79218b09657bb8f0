// Device sections of the world description not modelled yet. Each function
// moves to the file that models its devices; this file goes when it is empty.
#include "sim/machine.h"
#include "sim/world_sections.h"

namespace sim {

bool InstallReaders(Machine&, const nlohmann::json&, std::string&) { return true; }
bool InstallDrives(Machine&, const nlohmann::json&, std::string&) { return true; }
bool InstallNtDriver(Machine&, const nlohmann::json&, std::string&) { return true; }
bool InstallPortDrivers(Machine&, const nlohmann::json&, std::string&) { return true; }
bool InstallRegistry(Machine&, const nlohmann::json&, std::string&) { return true; }
bool InstallAspi(Machine&, const nlohmann::json&, std::string&) { return true; }

}  // namespace sim
