// The live line of the terminal session's status bar: what the front end
// tells the operator beside the dialogs, whose texts are the tool's own.
#pragma once

#include <string>

#include "production/production_record.h"
#include "update/run_outcome.h"

namespace launcher {

struct SessionStatus {
  int waitingSeconds = 0;  // whole seconds one request has waited; 0: none waits
  bool replugged = false;  // re-plugged since the last command
  RunOutcome lastRun;      // number 0: no run yet
  bool nextSerialKnown = false;
  std::string nextSerial;
  bool quitting = false;    // a signal came during the command: the tool ends after it
  std::string station;      // the station of a line; "" for a station on its own
  int poolWaitSeconds = 0;  // whole seconds a lease has waited for the serial pool; 0: none waits
  std::string poolHolder;   // "S03 since 10:42:05" as POOL.WHO names the pool's holder; "": none named
};

// "readers re-plugged | ISP PASS 018B37020010 | next serial 018B37020011";
// with several readers "ISP PASS 018B37020010 on reader 2"; a failed run
// "ISP FAIL, 018B37020010 not programmed"; while a request waits,
// "waiting for the reader: 3 s | next serial ..."; while a lease waits for
// another station, "waiting for the serial pool: 2 s".
// "... | will quit when the update ends" once a signal waits for the command.
// A station of a line leads with its name: "station S03 | ...".
std::string StatusLine(const SessionStatus& status);

// "record HISTORY.CSV: today 3 PASS, 1 FAIL"; "record off" without a
// History_file, so that the bar keeps its height either way.
std::string RecordLine(const RecordTally& tally);

}  // namespace launcher
