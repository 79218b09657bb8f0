#include "update/gang_board.h"

const char* TileStateWord(TileState state) {
  switch (state) {
    case TileState::kWaiting:
      return "waiting";
    case TileState::kProgramming:
      return "programming";
    case TileState::kVerifying:
      return "verifying";
    case TileState::kPass:
      return "PASS";
    case TileState::kFail:
      return "FAIL";
  }
  return "";
}

std::string GangCountLine(const GangBoard& board) {
  std::string count = "PASS " + std::to_string(board.pass) + " FAIL " + std::to_string(board.fail);
  if (!board.station.empty()) count += " | station " + board.station;
  return count + " | " + board.day;
}
