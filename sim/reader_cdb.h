// The reader's strict reading of a command block and its data phase: which
// command it is, and whether the block and the phase are exactly what the
// reader's firmware accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/reader_command.h"

namespace sim {

enum class DataDirection { kNone, kIn, kOut };

// The three paths that carry the tool's command blocks to the reader. Each
// sends some blocks in a form of its own, and the reader takes from each
// path only that form.
enum class CdbPath { kPassThrough, kUsb20PortDriver, kAspi };

const char* DirectionName(DataDirection direction);

struct CdbRequest {
  ReaderCommand command = ReaderCommand::kUnknown;
  // Transfers: the image length the block announces, the mode byte and the
  // ROM select code.
  std::uint32_t imageLength = 0;
  std::uint8_t mode = 0;
  std::uint8_t romSelect = 0;
};

// Accepts (true) only these blocks, every byte not named being 0, with their data phase:
//   12 L0 00 00 24 00 ... (12 bytes, L0 = lun x 32)     in 36
//   12 00 00 00 28 00     (6 bytes)                      in 40
//   FF 13|03 AA AA AA AA 00 00 01 (AA = kInfoBlockAddress big-endian)  in 512
//   06 05 00 00 00 00 00 00 80                           in 528
//   06 BF 00 00 08 P5                                    no data: pass-through P5 = 00 and
//                                                        in 0; USB 2.0 08 and none; ASPI 08 and in 0
//   06 B0 00 00 08                                       in 8 (pass-through) or 28 (the others)
//   06 B1|B2 M RS LL LH BB (B1 when M = 0, B2 otherwise) out BB x 512: LL LH the image length,
//                                                        1 to 65535, BB its 512-byte blocks;
//                                                        pass-through fills after the image with 0
// `data` is the data phase (the image for a transfer). Anything else is a
// protocol violation: false, with `violation` naming the block, the phase
// and what is wrong.
bool ClassifyCdb(CdbPath path, unsigned lun, const std::uint8_t* cdb, std::size_t cdbLength,
                 DataDirection direction, const std::uint8_t* data, std::uint32_t dataLength,
                 CdbRequest& request, std::string& violation);

}  // namespace sim
