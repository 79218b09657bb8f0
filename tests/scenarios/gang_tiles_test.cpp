// The terminal's tiles of a gang press: every state, the count and the day,
// eight readers within 77 columns and nine lines.
#include "tools/updater-sim/gang_tiles.h"

#include <gtest/gtest.h>

namespace {

using launcher::GangTilesText;

// Builds one board of eight readers and compares its whole printed text with the expected lines.
// Progress, serial and reason are filled in for all eight tiles, so the state alone decides which
// of them shows under a tile: the serial for a pass, the reason cut to 34 characters for a fail, a
// bar while programming or verifying, nothing while waiting.
TEST(GangTiles, EveryStateInTwoColumnsWithTheCount) {
  GangBoard board;
  const TileState states[] = {TileState::kPass,      TileState::kFail,    TileState::kProgramming,
                              TileState::kVerifying, TileState::kWaiting, TileState::kPass,
                              TileState::kPass,      TileState::kPass};
  for (std::uint32_t i = 0; i < 8; ++i) {
    GangTile tile;
    tile.reader = i + 1;
    tile.letters = std::string(1, static_cast<char>('E' + i)) + ":";
    tile.state = states[i];
    // The third tile gets 2 * 3 = 6 and the fourth 9, which print as 6 and 9 marks in a bar of 15.
    tile.progress = static_cast<int>(i) * 3;
    tile.serial = "018B3702001" + std::to_string(i);
    tile.reason = "Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!";
    board.tiles.push_back(tile);
  }
  // Four tiles pass, yet the last line must say 5: the counts come from the board and are not
  // added up from the tiles.
  board.pass = 5;
  board.fail = 1;
  board.station = "S03";
  board.day = "2024-11-23";
  const std::string text = GangTilesText(board);
  EXPECT_EQ(text,
            "[1] E:                            PASS [2] F:                            FAIL\n"
            "    018B37020010                           Error!!! ISP TRANSFER DATA ERROR W\n"
            "[3] G:                     programming [4] H:                       verifying\n"
            "    [######.........]                      [#########......]\n"
            "[5] I:                         waiting [6] J:                            PASS\n"
            "                                           018B37020015\n"
            "[7] K:                            PASS [8] L:                            PASS\n"
            "    018B37020016                           018B37020017\n"
            "PASS 5 FAIL 1 | station S03 | 2024-11-23\n");
  EXPECT_EQ(GangTilesText(GangBoard{}), "");
}

}  // namespace
