// The identity a reader presents after it restarts on new firmware: the
// firmware carries it in its descriptor area, where the tool personalised
// the image before programming it.
#pragma once

#include <cstdint>

#include "sim/reader_config.h"

namespace sim {

// Takes each identity field from the descriptor area that starts at `base`
// in the 64 KiB firmware `flash`. A field whose bytes are all zero was not
// written into the image, so the reader keeps what it had.
void ApplyDescriptorArea(const std::uint8_t* flash, std::uint32_t base, ReaderIdentity& identity);

}  // namespace sim
