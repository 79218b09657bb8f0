#include "update/run_outcome.h"

#include "app/messages.h"

RunOutcome LastRunOutcome;

const char* VerdictWord(RunVerdict verdict) {
  switch (verdict) {
    case RunVerdict::kPass:
      return "PASS";
    case RunVerdict::kFail:
      return "FAIL";
    case RunVerdict::kStopped:
      return "STOPPED";
    case RunVerdict::kNone:
      break;
  }
  return "";
}

RunRecord::RunRecord(const char* command) : command_(command) {
  ClearNotedFailure();
}

RunRecord::~RunRecord() {
  RunOutcome outcome;
  outcome.command = command_;
  outcome.verdict = !sent_ ? RunVerdict::kStopped : passed_ ? RunVerdict::kPass : RunVerdict::kFail;
  outcome.serial = serial_;
  outcome.text = NotedFailure();
  outcome.number = LastRunOutcome.number + 1;
  LastRunOutcome = outcome;
}

void RunRecord::Sent(std::string serial) {
  sent_ = true;
  serial_ = std::move(serial);
}
