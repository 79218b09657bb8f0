#include "tools/updater-sim/gang_tiles.h"

namespace launcher {
namespace {

constexpr int kBarCells = 15;
static_assert(kBarCells == kGangProgressHigh, "one cell a step");

// Cut or blank-filled to the tile's width.
std::string Fit(std::string text) {
  text.resize(kTileWidth, ' ');
  return text;
}

std::string TopLine(const GangTile& tile) {
  std::string place = "[" + std::to_string(tile.reader) + "] " + tile.letters;
  const std::string word = TileStateWord(tile.state);
  if (place.size() + 1 + word.size() < kTileWidth) place.resize(kTileWidth - word.size(), ' ');
  return Fit(place + word);
}

std::string BottomLine(const GangTile& tile) {
  switch (tile.state) {
    case TileState::kPass:
      return Fit("    " + tile.serial);
    case TileState::kFail:
      return Fit("    " + tile.reason);
    case TileState::kWaiting:
      return Fit("");
    case TileState::kProgramming:
    case TileState::kVerifying:
      break;
  }
  const int filled = tile.progress < 0 ? 0 : tile.progress > kBarCells ? kBarCells : tile.progress;
  return Fit("    [" + std::string(static_cast<std::size_t>(filled), '#') +
             std::string(static_cast<std::size_t>(kBarCells - filled), '.') + "]");
}

// Ends the line without the trailing blanks of its last tile.
std::string Trimmed(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line + "\n";
}

}  // namespace

std::string GangTilesText(const GangBoard& board) {
  if (board.tiles.empty()) return "";
  std::string text;
  for (std::size_t i = 0; i < board.tiles.size(); i += 2) {
    const bool pair = i + 1 < board.tiles.size();
    text += Trimmed(TopLine(board.tiles[i]) + (pair ? " " + TopLine(board.tiles[i + 1]) : ""));
    text += Trimmed(BottomLine(board.tiles[i]) + (pair ? " " + BottomLine(board.tiles[i + 1]) : ""));
  }
  return text + GangCountLine(board) + "\n";
}

}  // namespace launcher
