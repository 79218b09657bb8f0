// The commands the simulated reader tells apart, whatever form carried them
// (a command block or a port-driver request). Faults and counters are keyed
// by them; the world description names them in lower case.
#pragma once

#include <cstddef>
#include <string>

namespace sim {

enum class ReaderCommand {
  kInquiry,
  kReadInfo,
  kEnterIsp,
  kGetStatus,
  kTransferProgram,
  kTransferVerify,
  kWriteBlock,
  kFwRevision,
  kSlotCount,
  // A command block the reader does not know or that breaks the protocol.
  kUnknown,
};

inline constexpr std::size_t kReaderCommandCount = static_cast<std::size_t>(ReaderCommand::kUnknown) + 1;

// "inquiry", "read_info", ... as the world description spells them.
const char* CommandName(ReaderCommand command);
// False when the name is none of the world's command names ("unknown" is not one).
bool CommandFromName(const std::string& name, ReaderCommand& command);

}  // namespace sim
