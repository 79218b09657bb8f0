/*
 * Keeps the one gang board, passes it to a single replaceable listener and words its states and
 * counts; a change reaches the front end only when whoever made it calls NotifyGangBoard.
 */
#include "update/gang_board.h"

#include <utility>

GangBoard GangPressBoard;

namespace {

std::function<void(const GangBoard&)> boardListener;

}  // namespace

void SetGangBoardListener(std::function<void(const GangBoard&)> listener) {
  boardListener = std::move(listener);
}

void NotifyGangBoard() {
  // An empty listener, as before registration or after nullptr was set, makes this a no-op.
  if (boardListener) boardListener(GangPressBoard);
}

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
