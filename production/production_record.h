// The production record: one CSV line for every update run, appended to the
// file DEVICE.TXT names with History_file (off without it), so that a line
// can say for every reader that left it when it was programmed, with which
// image and serial, and whether it passed. It also keeps a restored or copied
// SERIAL.TXT from handing out a serial that already passed.
//
// Fields of a new record, in this order:
//   time        local date and time, YYYY-MM-DD HH:MM:SS
//   command     ISP, Verify, MS ISP, MS Verify
//   transport   PortDriver, Usb20PortDriver, Aspi, OwnDriverNt, PassThrough
//   CEM, PC     the counter's, as 0x%02x, where the run's serial comes from
//               it (empty for a serial fixed in DEVICE.TXT)
//   serial      the 12 characters sent to the reader; empty when none
//   usb_serial  the reader's USB serial as found before the run
//   vid_pid     its VID and PID as found before the run, 1234-5678
//   rom_file    the ROM code file
//   crc32       CRC-32 of the image bytes handed to the transfer, 8 hex digits
//   outcome     PASS, FAIL, STOPPED when nothing was sent, INTERRUPTED for
//               a run cut off after its serial may have reached the reader
//   text        the first failure or stop text
// A record that a spreadsheet saved again keeps its separator and its
// columns' order: the lines appended to it follow its header.
//   station     the station of a line that ran it (empty for a station on
//               its own); a record begun before this column has it after
//               its last column
//
// The file is append-only: each line is written whole with one write and
// flushed to the disk; nothing is ever rewritten. A line that could not be
// written is kept pending and written first by the next run; until then no program
// run sends anything (a run's journal keeps its pending PASS line across the
// session's end). The tool remembers what its session read and wrote: a
// record that loses any of it stops program runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/kernel.h"
#include "production/record_reader.h"
#include "production/step_result.h"

// One line of the record, field by field.
struct RecordEntry {
  platform::LocalTime time;  // when the run ended
  std::string command;
  std::string transport;
  std::string cem;
  std::string pc;
  std::string serial;
  std::string usbSerial;
  std::string vidPid;
  std::string romFile;
  std::string crc32;
  std::string outcome;  // "PASS", "FAIL", "STOPPED", "INTERRUPTED"
  std::string text;
  std::string station;
  std::string build;  // the build that ran it; empty for this one
};

// Forgets what was read and what is pending: a new process reads the record afresh.
void ResetProductionRecord();

// Whether DEVICE.TXT names a History_file (usable or not).
bool ProductionRecordActive();

// Reads the record when it is new or has changed since it was last read:
// the serials that passed an ISP and today's counts.
void LoadProductionRecord();

// Whether `serial` is given on record: it passed an ISP, or its reader was
// set aside when its run was interrupted, or its line is pending, or this
// session read it so in the record or wrote it there (whatever the file
// holds now).
bool SerialOnRecord(const std::string& serial);

// Before a program run whose serial comes from the counter sends anything:
// the serial is not on record (a SERIAL.TXT restored from a backup or
// copied from another station would hand out one already in the field).
// Done while the record is off.
StepResult CheckSerialNotOnRecord(const std::string& serial);

// Before a program run sends anything, looked at afresh every time: the
// History_file is usable, the record can be read to its end and every line
// of it understood, it still holds all this session read in it or wrote to
// it (its length, its lines, its serials; it was not removed), it takes a
// line, and no line is pending (a pending line is written now). The failure text
// names what stops the run.
StepResult CheckProductionRecordWritable();

// Appends the line of one run after any pending line. A line that cannot
// be written is kept pending; a line written whole whose flush fails is not. Done, or
// the text that tells the operator.
StepResult AppendProductionRecord(const RecordEntry& entry);

// Writes any pending line now: Done, or why it still cannot be written. Done
// while the record is off or holds none.
StepResult WritePendingRecordLines();

// The line of `entry` in the columns of a new record, with its CR LF.
std::string RecordEntryText(const RecordEntry& entry);
// Reads such a line back; false unless `line` is exactly one.
bool ParseRecordEntryText(std::string_view line, RecordEntry& entry);

// The INTERRUPTED line of an ISP run with `serial` and the counter's CEM
// and PC that a cut-off session left behind; kept pending like any line when it
// cannot be written.
StepResult AppendInterruptedRecord(const std::string& serial, std::uint32_t cem, std::uint32_t pc,
                                   const std::string& text);

// For a front end's status line: whether the record is on, its file (empty
// where History_file names no usable file) and today's PASS and FAIL lines
// (pending ones included).
struct RecordTally {
  bool on = false;
  std::string file;
  std::uint32_t passToday = 0;
  std::uint32_t failToday = 0;
};
RecordTally ProductionRecordTally();

// Called each time the tally may have changed: the record read or a line
// appended. Empty to stop.
void SetRecordTallyListener(std::function<void()> listener);
