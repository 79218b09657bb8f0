// What each update run came to, for the reports beyond the dialog's own
// texts: the front end's status line, the production record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "devicelink/settings.h"
#include "platform/kernel.h"
#include "production/production_record.h"
#include "production/step_result.h"

enum class RunVerdict : std::uint8_t {
  kNone,     // no run yet
  kPass,     // the reader took the update (or matched, for a verify)
  kFail,     // something went to the reader and the run failed
  kStopped,  // the run ended before anything was sent
  // a run cut off (a power cut, the process killed) after its serial may
  // have reached the reader, found by the next session
  kInterrupted,
};

// "PASS", "FAIL", "STOPPED", "INTERRUPTED"; "" for kNone.
const char* VerdictWord(RunVerdict verdict);

struct RunOutcome {
  std::string command;  // "ISP", "Verify", "MS ISP", "MS Verify"
  RunVerdict verdict = RunVerdict::kNone;
  std::string serial;        // the 12 characters sent to the reader; empty when none
  std::string text;          // the first failure or stop text; empty on a pass
  std::uint32_t number = 0;  // runs so far in this process, this one included
  platform::LocalTime time;  // when the run ended
  std::string transport;     // the TransportKind's name; empty when nothing was sent
  std::string cem;           // the counter's CEM and PC as 0x%02x where the run's serial is the counter's
  std::string pc;
  std::string usbSerial;  // the selected reader's USB serial and VID-PID before the run
  std::string vidPid;
  std::string romFile;  // the ROM code file
  std::string crc32;    // CRC-32 of the image handed to the transfer; empty when none or the record is off
  std::uint32_t reader = 0;   // the reader it worked on, by its number in the device list from 1; 0: none
  std::uint32_t readers = 0;  // how many readers the device list held when it started
  std::string station;        // the station of a line (StationName); empty for a station on its own
};

// The last run's outcome.
extern RunOutcome LastRunOutcome;

// One run from its start to its end: it ends STOPPED unless Sent() was
// called, then FAIL unless Passed() was. When the object goes the run is
// settled by the line's guards (the counter saved where SaveCounter() was
// called, the record line, the journal), and the outcome is published with
// the first failure text shown since it was made.
class RunTracker {
 public:
  RunTracker(const char* command, std::string romFile);
  ~RunTracker();
  RunTracker(const RunTracker&) = delete;
  RunTracker& operator=(const RunTracker&) = delete;

  // The run works on the reader at `index` of the device list rather than
  // the selected one.
  void OnReader(std::uint32_t index) { outcome_.reader = index + 1; }
  // The run read the serial counter.
  void CounterRead(std::uint32_t cem, std::uint32_t pc);
  // The update is on its way to the reader over `transport`: the image's
  // first `length` bytes, carrying `serial` (may be empty).
  void Sent(TransportKind transport, const std::uint8_t* image, std::size_t length, std::string serial = {});
  void Passed() { passed_ = true; }
  // The run passed with the counter's serial: the counter moves on when it settles.
  void SaveCounter() { saveCounter_ = true; }
  // The run stopped at a guard for `reason` before sending.
  void StoppedBy(StepReason reason) { stoppedBy_ = reason; }
  // The text of a run that showed no failure, e.g. that the image went
  // without personalisation.
  void Note(std::string text) { note_ = std::move(text); }
  // A gang press settles its readers itself: the object goes without
  // settling anything.
  void HandOver() { handedOver_ = true; }
  // The outcome as it ends, published, with its record line; for a reader
  // of a gang press, which hands over after this.
  RecordEntry Ended() { return Publish(); }
  const RunOutcome& Outcome() const { return outcome_; }

 private:
  // The outcome as it ends, published; its record line.
  RecordEntry Publish();

  RunOutcome outcome_;
  std::string note_;
  bool sent_ = false;
  bool passed_ = false;
  bool saveCounter_ = false;
  bool handedOver_ = false;
  StepReason stoppedBy_ = StepReason::kDone;
};

// "PortDriver", "Usb20PortDriver", "Aspi", "OwnDriverNt", "PassThrough".
const char* TransportName(TransportKind kind);
