// The tool in the terminal front end on a simulated machine.
#pragma once

#include <iosfwd>

#include "platform/kernel.h"

namespace sim {
class Machine;
}

namespace launcher {

// Runs the tool until its main dialog ends; 0, or 2 when there is no
// terminal to draw on. kernel is the machine, or a recorder over it.
int RunTerminalSession(sim::Machine& machine, platform::KernelServices* kernel, const char* appName,
                       std::ostream& err);

}  // namespace launcher
