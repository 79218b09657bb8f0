// What a gang press shows while it runs: one tile per reader, in the device
// table's order (which follows the ports), and the press's count. The press
// keeps it on the dialog's thread and hands it to the front end's listener
// after every change; the readers' threads only send events.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class TileState : std::uint8_t {
  kWaiting,      // the press has not reached this reader yet
  kProgramming,  // the image is going to the reader
  kVerifying,    // the image is being read back
  kPass,         // verified, with its serial
  kFail,         // ended with a reason
};

struct GangTile {
  std::uint32_t reader = 0;  // its number in the device table, from 1
  std::string letters;       // its drive letters, "E: F:"
  TileState state = TileState::kWaiting;
  int progress = 0;  // steps of the bar so far, 0..kGangProgressHigh
  std::string serial;
  std::string reason;  // a FAIL's first text
};

inline constexpr int kGangProgressHigh = 15;

struct GangBoard {
  std::uint32_t press = 0;  // presses so far in this process, this one included
  std::vector<GangTile> tiles;
  std::uint32_t pass = 0;
  std::uint32_t fail = 0;
  std::string station;  // StationName(); empty for a station on its own
  std::string day;      // the station's local date, YYYY-MM-DD
  bool over = false;    // every reader has ended
};

// The board of the press under way, or of the last one.
extern GangBoard GangPressBoard;

// Called on the dialog's thread whenever the board changed; set by a front
// end before the tool runs, an empty function for none.
void SetGangBoardListener(std::function<void(const GangBoard&)> listener);
void NotifyGangBoard();

// "waiting", "programming", "verifying", "PASS", "FAIL".
const char* TileStateWord(TileState state);

// The press's count, "PASS 7 FAIL 1 | station S03 | 2024-11-23" (without
// the station's piece for a station on its own).
std::string GangCountLine(const GangBoard& board);
