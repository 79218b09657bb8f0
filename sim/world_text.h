// A world description as text, as the launcher reads it from its --world
// file: JSON nested at most kMaxWorldDepth levels deep, then the machine it
// describes. The depth is checked on the text itself, before any parsing,
// so that no hostile file can exhaust the stack.
#pragma once

#include <memory>
#include <string>

#include "sim/machine.h"

namespace sim {

// A real world nests a handful of levels (world, readers, a reader, its
// faults, a fault); this leaves room for any that makes sense.
inline constexpr int kMaxWorldDepth = 64;

// The machine, or nullptr with `error` saying what is wrong.
std::unique_ptr<Machine> MachineFromText(const std::string& text, std::string& error);

}  // namespace sim
