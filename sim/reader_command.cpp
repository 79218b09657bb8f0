/*
 * Maps command values to their text names and back through one table indexed by the enum's value.
 */
#include "sim/reader_command.h"

#include <array>

namespace sim {

namespace {

// The entries must keep the enum's order, with "unknown" last, where the search in CommandFromName
// stops short.
constexpr std::array<const char*, kReaderCommandCount> kNames = {
    "inquiry",         "read_info",   "enter_isp",   "get_status", "transfer_program",
    "transfer_verify", "write_block", "fw_revision", "slot_count", "unknown",
};

}  // namespace

const char* CommandName(ReaderCommand command) {
  return kNames[static_cast<std::size_t>(command)];
}

bool CommandFromName(const std::string& name, ReaderCommand& command) {
  for (std::size_t i = 0; i + 1 < kReaderCommandCount; ++i) {
    if (name == kNames[i]) {
      command = static_cast<ReaderCommand>(i);
      return true;
    }
  }
  return false;
}

}  // namespace sim
