// What a step or a guard answers: done, or why not (a reason code to decide
// by) with the failure text for the box and the text it appends to the
// ActivityLog. The two texts are the same except where a step says otherwise
// (the ROM code read failure). A guard that found something the operator
// must hear even when it goes on (a run cut off in an earlier session)
// returns that as its notice; the caller shows it before any failure.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

enum class StepReason : std::uint8_t {
  kDone,
  kFailed,           // a step of the engine: a file, the image, the reader
  kLocked,           // another copy of the tool holds the counter
  kLockUnusable,     // a lock file is a folder, a device, a link to nothing or another tool file
  kRecordName,       // History_file names no usable file
  kRecordUnusable,   // the record cannot be read to its end or takes no line
  kSerialOnRecord,   // the serial already passed or was set aside
  kCounterUnusable,  // SERIAL.TXT cannot be read, or saved, or a save is pending
  kJournalUnusable,  // SERIAL.RUN cannot be written, read or settled
  kLineKeys,         // Serial_pool, Serial_block or Station_name not usable
  kPoolUnreachable,  // the pool's folder cannot be reached
  kPoolRefused,      // the pool is held, damaged, used up, unwritable or of another counter
  kBlockWrong        // SERIAL.TXT holds a block not given to this station, or CNT outside it
};

struct StepResult {
  bool ok = true;
  std::string message;  // the box text
  std::string logText;  // the log text
  StepReason reason = StepReason::kDone;
  std::string notice;  // shown before the failure, or alone when the step went on

  static StepResult Done() { return {}; }
  static StepResult Failure(std::string text) { return Failure(StepReason::kFailed, std::move(text)); }
  static StepResult Failure(std::string boxText, std::string logText) {
    return {false, std::move(boxText), std::move(logText), StepReason::kFailed, {}};
  }
  static StepResult Failure(StepReason why, std::string text) {
    std::string log = text;
    return {false, std::move(text), std::move(log), why, {}};
  }
  // Done, with a notice for the operator.
  static StepResult Notice(std::string text) { return {true, {}, {}, StepReason::kDone, std::move(text)}; }
};
