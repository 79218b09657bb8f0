// The name of this station in a line: Station_name from DEVICE.TXT, or in a
// line without it the computer's name. The pool's ledger gives blocks to it
// and the production record names it.
#pragma once

#include <string>

// The station's name; "" outside a line when DEVICE.TXT names none (the
// computer is asked only where a serial pool is set, so a station on its own
// makes no call it did not make before). "" also when the computer's name
// cannot be read.
std::string StationName();

// Forgets the computer's name read so far: a new process reads it afresh.
void ResetStationName();
