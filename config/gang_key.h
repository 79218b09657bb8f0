// The DEVICE.TXT key of a station that programs every reader on its hub in
// one press:
//   Gang_readers = "8";  at most this many readers, 2 to 10 (the device table's size)
// Without it a station programs one reader per press.
#pragma once

#include "config/update_config.h"

inline constexpr std::uint32_t kGangReadersLeast = 2;
inline constexpr std::uint32_t kGangReadersMost = 10;

// Reads the key into config.GangReaders; a value that is present and wrong
// sets config.GangKeyWrong.
void LoadGangKey(UpdateConfigType& config);
