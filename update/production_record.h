// The production record: one CSV line for every update run, appended to the
// file DEVICE.TXT names with History_file (off without it), so that a line
// can say for every reader that left it when it was programmed, with which
// image and serial, and whether it passed. It also keeps a restored or copied
// SERIAL.TXT from handing out a serial that already passed.
//
// Fields, in this order:
//   time        local date and time, YYYY-MM-DD HH:MM:SS
//   command     ISP, Verify, MS ISP, MS Verify
//   transport   PortDriver, Usb20PortDriver, Aspi, OwnDriverNt, PassThrough
//   CEM, PC     the counter's, as 0x%02x, where the run read it
//   serial      the 12 characters sent to the reader; empty when none
//   usb_serial  the reader's USB serial as found before the run
//   vid_pid     its VID and PID as found before the run, 1234-5678
//   rom_file    the ROM code file
//   crc32       CRC-32 of the image bytes handed to the transfer, 8 hex digits
//   outcome     PASS, FAIL, STOPPED when nothing was sent, INTERRUPTED for
//               a run cut off after its serial may have reached the reader
//   text        the first failure or stop text
//   station     the station of a line that ran it (empty for a station on
//               its own); lines written before it was added end at text
//
// The file is append-only: each line is written whole with one write and
// flushed to the disk; nothing is ever rewritten.
#pragma once

#include <cstdint>
#include <string>

#include "update/run_outcome.h"
#include "update/step_result.h"

inline constexpr const char* kRecordHeader =
    "time,command,transport,CEM,PC,serial,usb_serial,vid_pid,rom_file,crc32,outcome,text,station";

// Forgets what was read: a new process reads the record afresh.
void ResetProductionRecord();

// Whether DEVICE.TXT switches the record on.
bool ProductionRecordActive();

// Reads the record once its file is named (and again only for another
// name): the serials that passed an ISP and today's counts. A damaged line
// (a half-written last line after a power cut) is skipped.
void LoadProductionRecord();

// Whether `serial` passed an ISP on record, or was set aside as INTERRUPTED.
bool SerialOnRecord(const std::string& serial);

// Before a program run whose serial comes from the counter sends anything:
// the serial is not on record (a SERIAL.TXT restored from a backup or
// copied from another station would hand out one already in the field).
// Done while the record is off.
StepResult CheckSerialNotOnRecord(const std::string& serial);

// Before a program run sends anything: whether the record takes a line.
StepResult CheckProductionRecordWritable();

// Appends the line of one run; false when it could not be written.
bool AppendProductionRecord(const RunOutcome& outcome);

// The INTERRUPTED line of an ISP run with `serial` and the counter's CEM
// and PC that a cut-off session left behind; false when it could not be written.
bool AppendInterruptedRecord(const std::string& serial, std::uint32_t cem, std::uint32_t pc,
                             const std::string& text);

// For a front end's status line: the file and today's PASS and FAIL lines.
struct RecordTally {
  std::string file;
  std::uint32_t passToday = 0;
  std::uint32_t failToday = 0;
};
RecordTally ProductionRecordTally();

// The text of a record that cannot be written, shown and logged by the run.
std::string RecordNotWritableText();
