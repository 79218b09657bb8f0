// The drive letters of the simulated machine and what answers behind them.
//
// C: is always the machine's fixed disk. The world may add drives of its own
// ("drives": a CD-ROM, another fixed disk, a network drive) and gives each
// card slot of each reader a letter ("letters" of a reader; by default the
// next free letters from E: on). "\\.\X:" opens the drive, and
// IOCTL_SCSI_PASS_THROUGH on its handle carries a command block to it: a
// reader slot hands the block to the reader's logical unit, the fixed disk
// and the CD-ROM answer INQUIRY with an identity of their own and refuse the
// reader's vendor commands with a check condition, and a network drive fails
// the request outright. A buffer that differs from the documented
// SCSI_PASS_THROUGH layout is refused as a violation.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sim {

class Machine;

// The drive letter of each slot of each reader of the machine, in reader
// order, from the world's "readers" and "drives". False with a message
// naming the field for a letter that is malformed, taken twice, or a count
// of letters that differs from the reader's slots.
bool ReaderDriveLetters(Machine& machine, const nlohmann::json& world,
                        std::vector<std::vector<char>>& letters, std::string& error);

}  // namespace sim
