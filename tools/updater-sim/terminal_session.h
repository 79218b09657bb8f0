// The tool in the terminal front end on a simulated machine.
#pragma once

#include <iosfwd>

namespace sim {
class Machine;
}

namespace launcher {

// Runs the tool until its main dialog ends; 0, or 2 when there is no
// terminal to draw on.
int RunTerminalSession(sim::Machine& machine, const char* appName, std::ostream& err);

}  // namespace launcher
