// The terminal session's tiles of a gang press, above its status bar: two
// tiles a row, each two lines of 38 columns (place and state, then the bar,
// the serial of a PASS or the reason of a FAIL), and the press's count with
// the station's day. Eight readers take nine lines of 77 columns, so they
// fit the bar of an 80 by 24 terminal (which keeps a column at each side)
// with a view of the dialog.
#pragma once

#include <string>

#include "update/gang_board.h"

namespace launcher {

inline constexpr std::size_t kTileWidth = 38;

// The tiles' lines, each ending in "\n"; "" for a board without tiles.
std::string GangTilesText(const GangBoard& board);

}  // namespace launcher
