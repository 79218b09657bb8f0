// The DEVICE.TXT keys of a line of stations on one serial pool:
//   Serial_pool  = "P:\LINE";  the pool folder, at most 127 characters
//   Serial_block = "100";      serials per lease, 1 to 4096 (default 100)
//   Station_name = "S03";      at most 15 characters (default the computer's name)
// Without Serial_pool none of them changes anything.
#pragma once

#include "config/update_config.h"

inline constexpr int kSerialPoolMaximum = 127;
inline constexpr int kStationNameMaximum = 15;
inline constexpr std::uint32_t kSerialBlockDefault = 100;
inline constexpr std::uint32_t kSerialBlockMaximum = 4096;

// Reads the three keys into config; a value that is present and wrong sets
// config.LineKeyWrong to its key.
void LoadLineKeys(UpdateConfigType& config);
