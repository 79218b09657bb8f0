// One name, one station: while it works on the line, each station holds
// <Station_name>.LCK in the pool's folder open without sharing. A second
// station of the same name (a cloned installation with the same DEVICE.TXT
// and SERIAL.TXT) would give the same block's serials; it is refused that
// file and stops before it sends anything.
#pragma once

#include "production/step_result.h"

// Takes the station's lock where a serial pool is set. `afresh`: make sure
// of the one held with one call on it, and take it again where that fails
// (at each lease: a file server that restarted has forgotten the old
// handle, and a second station of the name may have taken it). Done where no pool is set, the
// lock is already held (and not `afresh`) or the pool's folder cannot be
// reached (the pool's own guards say so when it matters); the failure, with
// kLineKeys, where another station of this name holds it.
StepResult HoldStationLock(bool afresh);

// Lets go of the station's lock (the session's end).
void ReleaseStationLock();

// Forgets the handle without a call: a new process begins afresh.
void ResetStationLock();
