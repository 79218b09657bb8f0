// The two identity answers of the reader: its information block and its
// INQUIRY data, laid out byte by byte from its identity and revisions.
#pragma once

#include <array>
#include <cstdint>

#include "sim/reader_config.h"

namespace sim {

// Fills all 528 bytes of the information block (family 0xFF and the port
// driver hand out the first 512). `msRevision` is the text shown at the
// Memory Stick revision bytes: the 32K code's, or the 4K loader's while it runs.
void BuildInfoBlock(const ReaderIdentity& identity, const ReaderRevisions& revisions,
                    const std::array<char, 8>& msRevision, std::uint8_t* out);

// Fills the 36 bytes of standard INQUIRY data.
void BuildInquiry(const ReaderIdentity& identity, std::uint8_t* out);

}  // namespace sim
