#include "sim/world_text.h"

#include <nlohmann/json.hpp>

namespace sim {

namespace {

// The deepest nesting of arrays and objects in JSON text; brackets inside
// strings do not count. The text need not be valid JSON.
bool NestedWithin(const std::string& text, int limit) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<Machine> MachineFromText(const std::string& text, std::string& error) {
  if (!NestedWithin(text, kMaxWorldDepth)) {
    error = "nested more than " + std::to_string(kMaxWorldDepth) + " levels deep";
    return nullptr;
  }
  const nlohmann::json world = nlohmann::json::parse(text, nullptr, false);
  if (world.is_discarded()) {
    error = "not valid JSON";
    return nullptr;
  }
  return Machine::FromWorld(world, error);
}

}  // namespace sim
