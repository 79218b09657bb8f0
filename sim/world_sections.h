// The parts of a world description that set up devices, each read by the
// file that models those devices. Machine::FromWorld calls them in order.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace sim {

class Machine;

// Each returns false with a message naming the field when its section is invalid.
bool InstallReaders(Machine& machine, const nlohmann::json& world, std::string& error);
bool InstallDrives(Machine& machine, const nlohmann::json& world, std::string& error);
bool InstallNtDriver(Machine& machine, const nlohmann::json& world, std::string& error);
bool InstallPortDrivers(Machine& machine, const nlohmann::json& world, std::string& error);
bool InstallRegistry(Machine& machine, const nlohmann::json& world, std::string& error);
bool InstallAspi(Machine& machine, const nlohmann::json& world, std::string& error);
bool InstallFileFaults(Machine& machine, const nlohmann::json& world, std::string& error);
bool InstallShares(Machine& machine, const nlohmann::json& world, std::string& error);

}  // namespace sim
