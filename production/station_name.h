// The name of this station in a line: Station_name from DEVICE.TXT, or in a
// line without it the computer's name. The pool's ledger gives blocks to it
// and the production record names it.
#pragma once

#include <string>

// The station's name; "" outside a line when DEVICE.TXT names none (the
// computer is asked only where a serial pool is set, so a station on its own
// makes no call it did not make before). "" also where Station_name is
// refused, and where the computer's name cannot be read or would be refused
// as Station_name: the lines of a refused station carry no name rather than
// another.
std::string StationName();

// The computer's name where it was to name the station and is no name
// Station_name would take (a comma, a blank); "" otherwise.
std::string RefusedComputerName();

// Forgets the computer's name read so far: a new process reads it afresh.
void ResetStationName();
