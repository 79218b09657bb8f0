// Device sections of the world description not modelled yet. Each function
// moves to the file that models its devices; this file goes when it is empty.
#include "sim/machine.h"
#include "sim/world_sections.h"

namespace sim {

bool InstallAspi(Machine&, const nlohmann::json&, std::string&) { return true; }

}  // namespace sim
