// The run journal, SERIAL.RUN beside the counter's data: a program run whose
// serial comes from the counter sets the serial aside in it before anything
// is sent, and removes it once the run has settled (the counter saved after
// a pass and the record line written, or the run ended without a pass). A
// journal found at start-up or before a program run is a run that was cut
// off (a power cut, the process killed) after its serial may have reached
// a reader: that serial is then never given again, and the operator is told
// to set the reader aside.
//
// The file, one line written whole and flushed before the run goes on:
//   <serial> 0x<CEM> 0x<PC> 0x<CNT> YYYY-MM-DD HH:MM:SS CR LF
// the serial sent, the counter it was made from (as SERIAL.TXT writes it)
// and the local time. A gang press writes one such line per reader, in the
// readers' order, in one file. A file whose last line lacks its CR LF, or
// with a line of any other form, was cut short before anything was sent,
// and is dropped.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "production/serial_counter.h"
#include "production/step_result.h"

inline constexpr const char* kRunJournalFileName = "SERIAL.RUN";

// Before a program run that saves the counter sends anything: the journal
// of `serial`, made from `counter`, is on the disk. The stop text otherwise.
StepResult SetSerialAside(const std::string& serial, const SerialCounterType& counter);

// Before a gang press sends anything: one line per reader, in the readers'
// order, each as a one-reader run writes it, in one file written whole.
StepResult SetSerialsAside(const std::vector<std::pair<std::string, SerialCounterType>>& serials);

// At the end of a program run: removes this session's journal unless the
// counter's save is still pending (SerialSavePending), when the journal
// stays until a later save succeeds.
void SettleRunJournal();

// At start-up and before each program run: settles a journal left by a run
// that was cut off. Where the counter still stands at the journal's value it
// is advanced past the serial and saved (a complete SERIAL.NEW one ahead is
// past it too); where the serial is not on record, the record gets an
// INTERRUPTED line and the result carries a notice that names the serial;
// then the journal goes. A
// serial that is on record (the run's PASS line was written) only has its
// journal removed. The stop text when the counter cannot be read or saved,
// or the record does not take the line; the journal then stays.
StepResult RecoverRunJournal();

// A new process has written no journal.
void ResetRunJournal();
