// What each update run came to, for the reports beyond the dialog's own
// texts: the front end's status line, the production record.
#pragma once

#include <cstdint>
#include <string>

enum class RunVerdict : std::uint8_t {
  kNone,     // no run yet
  kPass,     // the reader took the update (or matched, for a verify)
  kFail,     // something went to the reader and the run failed
  kStopped,  // the run ended before anything was sent
};

// "PASS", "FAIL", "STOPPED"; "" for kNone.
const char* VerdictWord(RunVerdict verdict);

struct RunOutcome {
  std::string command;  // "ISP", "Verify", "MS ISP", "MS Verify"
  RunVerdict verdict = RunVerdict::kNone;
  std::string serial;        // the 12 characters sent to the reader; empty when none
  std::string text;          // the first failure or stop text; empty on a pass
  std::uint32_t number = 0;  // runs so far in this process, this one included
};

// The last run's outcome.
extern RunOutcome LastRunOutcome;

// One run from its start to its end: it ends STOPPED unless Sent() was
// called, then FAIL unless Passed() was. The outcome is published when the
// object goes, with the first failure text shown since it was made.
class RunRecord {
 public:
  explicit RunRecord(const char* command);
  ~RunRecord();
  RunRecord(const RunRecord&) = delete;
  RunRecord& operator=(const RunRecord&) = delete;

  // The update is on its way to the reader, carrying `serial` (may be empty).
  void Sent(std::string serial = {});
  void Passed() { passed_ = true; }

 private:
  std::string command_;
  std::string serial_;
  bool sent_ = false;
  bool passed_ = false;
};
