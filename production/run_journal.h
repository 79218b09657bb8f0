// The run journal, SERIAL.RUN beside the counter's data: a program run whose
// serial comes from the counter sets the serial aside in it before anything
// is sent, and removes it once the run has settled (the counter saved after
// a pass and the record line on the disk). A
// journal found at start-up or before a program run is a run that was cut
// off (a power cut, the process killed) after its serial may have reached
// a reader: that serial is then never given again, and the operator is told
// to set the reader aside.
//
// The file, one line written whole and flushed before the run goes on:
//   <serial> 0x<CEM> 0x<PC> 0x<CNT> YYYY-MM-DD HH:MM:SS CR LF
// the serial sent (the counter's digits in it), the counter it was made
// from (as SERIAL.TXT writes it) and the local time. A line without its
// CR LF was cut short before anything was sent, and is dropped. A run that
// passed and whose record line could not be written adds that line:
//   PASS <the record line, in the columns of a new record> CR LF
// and the journal stays until the line is on record: the next run writes
// it first, or the next start-up writes it from here. Anything else is no
// journal of the tool's: it stops program runs until someone has looked.
// A gang press writes a serial line for each of its readers, in their
// order, in one file written whole, and holds no PASS line.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "production/production_record.h"
#include "production/serial_counter.h"
#include "production/step_result.h"
#include "production/tool_file_names.h"

// Before a program run that saves the counter sends anything: the journal
// of `serial`, made from `counter`, is on the disk. The stop text otherwise.
StepResult SetSerialAside(const std::string& serial, const SerialCounterType& counter);

// Before a gang press sends anything: one serial line per reader, in the
// readers' order, each as a one-reader run writes it, in one file written
// whole.
StepResult SetSerialsAside(const std::vector<std::pair<std::string, SerialCounterType>>& serials);

// At the end of a program run, after its record `line` was written with
// `lineWritten`: removes this session's journal once that line is on the
// disk and the counter's save is not pending (SerialSavePending); a journal
// that stays is settled by the next run's RecoverRunJournal.
void SettleRunJournal(const RecordEntry& line, const StepResult& lineWritten);

// At start-up and before each program run: settles this session's journal
// that waits for its line (the held line written first), or a journal left
// by a run that was cut off. Where the counter still stands at the journal's value it
// is advanced past the serial and saved (a complete SERIAL.NEW one ahead is
// past it too); where the serial is not on record, the record gets an
// INTERRUPTED line and the result carries a notice that names the serial
// (or the record gets the PASS line the journal holds); then the journal
// goes. A serial
// that is on record (the run's PASS line was written) only has its journal
// removed. The stop text when the journal is not in the tool's form, the
// counter cannot be read or saved, or the record does not take the line;
// the journal then stays.
StepResult RecoverRunJournal();

// A new process has written no journal.
void ResetRunJournal();
