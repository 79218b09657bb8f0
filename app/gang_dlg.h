// The list of a gang press: one row per reader (its place, its state, the
// serial of a PASS or the reason of a FAIL) and the press's count, in a
// window of the dialog library's, so that it takes the dialogs' style and
// fonts. Made afresh for each press and kept after it until the next, so
// that the operator reads which readers to set aside.
#pragma once

#include <string>

#include "update/gang_board.h"

inline constexpr int kGangListRows = 10;
inline constexpr int kGangFirstRowControl = 1101;
inline constexpr int kGangCountControl = 1120;

// A reader's row: "[3] G:    FAIL  Error!!! ISP Data Verify Error, ...",
// "[2] F:    programming 60%".
std::string GangRowText(const GangTile& tile);

// The board listener of a front end that shows the press as a list.
void ShowGangList(const GangBoard& board);

// The list's window goes (tests, a new process in this one).
void EndGangList();
