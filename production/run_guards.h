// The line's guards around the update engine, in their one order. Each entry
// returns what it found; the caller shows it (one reporter picks the box and
// the log line) and decides by the result's reason, never by its text.
//
//   session    entry                 guards, in this order
//   --------   -------------------   ------------------------------------------
//   opens      OpenSession           the working directory's and the counter's
//                                    locks (a second copy ends here, and so
//                                    does a lock file that is a folder, a
//                                    device, a pipe or a link to nothing)
//   config     GuardsAfterConfig     the locks are none of the tool's other
//                                    files (after DEVICE.TXT is read, before
//                                    the record; the session ends here too)
//   config     CheckRecordName       History_file names a file of its own
//                                    (after DEVICE.TXT is read, every time)
//   start-up   GuardsAtStartUp       a journal left by a run cut off (its
//                                    serial set aside, a notice); the line
//                                    keys read; the block in SERIAL.TXT is
//                                    this station's; no other station of
//                                    this name on the line (its lock in the
//                                    pool's folder held)
//   run        GuardsAtRunStart      a journal left by a run cut off (as at
//                                    start-up; a notice, not the run's failure)
//   run        GuardsBeforeSerial    DEVICE.TXT's line keys and record name
//                                    read; a pending save settled; the
//                                    station's lock held; a block leased
//                                    where needed (the station's lock taken
//                                    again, a holder that stopped mid-lease
//                                    a notice) and this station's; the
//                                    counter read; a block in it only with a
//                                    pool; the locks still held; the counter
//                                    savable; the record takes a line and
//                                    holds none pending
//   run        GuardsWithSerial      the serial not on record; the serial set
//                                    aside in the journal before sending
//   run        SettleRun             the counter saved after a pass; the run's
//                                    line on the record; the journal removed
//                                    once that line is on the disk (a PASS
//                                    line the record did not take is kept
//                                    in the journal and written first next)
//   press      GuardsBeforeSerial    as for a run, once for a gang press
//   press      GuardsWithGangSerials every reader's serial not on record; all
//                                    set aside in the journal before anything
//                                    is sent to any reader
//   press      SettleGangPress       the counter saved past every serial sent
//                                    (pass or fail); each reader's line on the
//                                    record; the journal removed
//   closes     CloseSession          the locks released, the station's too
//   any        ResetStationState     every piece of the station's state
//                                    forgotten (a new process begins afresh)
//
// A run that stops at a guard sends nothing; SettleRun runs for every run,
// stopped or not, when it ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "production/production_record.h"
#include "production/serial_counter.h"
#include "production/step_result.h"

// Before the first file is read: Done, kLocked where another copy of the
// tool holds the counter, or kLockUnusable where a lock file is none.
StepResult OpenSession();

// After DEVICE.TXT is read, before the record is: Done, or kLockUnusable
// where a lock is the same file as another of the tool's files (both locks
// are then let go, so that the tool is not kept from that file).
StepResult GuardsAfterConfig();

// At start-up, after DEVICE.TXT is read. `journal`: a run cut off in an
// earlier session settled (its notice to show, or why it cannot be);
// `block`: the station's block checked against the pool's ledger (Done where
// the pool cannot be reached now: the first run looks again).
struct StartUpFindings {
  StepResult journal;
  StepResult block;
};
StartUpFindings GuardsAtStartUp();

// Before a program run loads anything: a journal left by a run cut off is
// settled; its notice is for the operator, its failure stops the run.
StepResult GuardsAtRunStart();

// What the run is about to do with the counter.
struct SerialPlan {
  bool takesSerial = false;   // the controller's image carries a serial
  bool savesCounter = false;  // that serial comes from SERIAL.TXT
  std::uint32_t serials = 1;  // how many it takes: a gang press one per reader
};

// Before the serial is chosen. `counterRead` is set once SERIAL.TXT was read,
// whether or not a later guard stops the run.
StepResult GuardsBeforeSerial(const SerialPlan& plan, bool& counterRead);

// With the serial, before anything is sent. `carriesSerial`: the image will
// carry it, so it is set aside.
StepResult GuardsWithSerial(const SerialPlan& plan, const std::string& serial, bool carriesSerial);

// When the run has ended. `saveCounter`: it passed with the counter's serial.
// `lineOfRun` is called once the counter's save is done, with its result, and
// gives the run's record line. Returns the counter's result and the line's.
struct Settlement {
  StepResult counterSaved;
  StepResult lineWritten;
};
Settlement SettleRun(bool saveCounter, const std::function<RecordEntry(const StepResult&)>& lineOfRun);

// A gang press's serials in the readers' order, each with the counter it
// was made from.
using GangSerials = std::vector<std::pair<std::string, SerialCounterType>>;

// With every reader's serial, before anything is sent to any reader.
StepResult GuardsWithGangSerials(const SerialPlan& plan, const GangSerials& serials);

// When every reader of the press has ended. `serialsSent`: how many of the
// counter's serials went to readers; each is used up, pass or fail, and the
// counter is saved past them. `linesOfPress` is called once the save is done
// and gives each reader's record line. Returns the counter's result and the
// first line's failure, if any.
Settlement SettleGangPress(std::uint32_t serialsSent,
                           const std::function<std::vector<RecordEntry>(const StepResult&)>& linesOfPress);

// At the session's end: the locks released.
void CloseSession();

// Forgets the record, the locks, the journal, the pool's block and the
// computer's name: a new process in this one starts afresh.
void ResetStationState();
