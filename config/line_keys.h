// The DEVICE.TXT keys of a line of stations on one serial pool:
//   Serial_pool  = "P:\LINE";  the pool folder, at most 127 characters
//   Serial_block = "100";      serials per lease, 1 to 4096 (default 100)
//   Station_name = "S03";      at most 15 characters (default the computer's name)
// Without Serial_pool none of them changes anything.
#pragma once

#include <string_view>

#include "config/update_config.h"

inline constexpr int kSerialPoolMaximum = 127;
inline constexpr int kStationNameMaximum = 15;
inline constexpr std::uint32_t kSerialBlockDefault = 100;
inline constexpr std::uint32_t kSerialBlockMaximum = 4096;

// Reads the three keys into config, from one read of DEVICE.TXT; a value
// that is present and wrong, or a line meant as one of them that cannot be
// read as its entry, sets config.LineKeyWrong to its key. A line meant as
// History_file that cannot be read sets config.HistoryKeyWrong (and keeps
// the record on).
void LoadLineKeys(UpdateConfigType& config);

// A station's name goes into the ledger and the record as a plain field:
// 1 to 15 printable characters without a blank, a comma or a quote. It
// also names the station's lock file in the pool's folder, so it holds none
// of \ / : * ? < > |, and it is neither POOL (whose lock is the pool's) nor
// a device's name (CON, NUL, COM1 ...), before a dot or alone, in any case.
bool IsPlainStationName(std::string_view name);
