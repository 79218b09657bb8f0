#include "update/guard_report.h"

#include "app/messages.h"
#include "update/sequence_progress.h"

namespace {

// At start-up the pool's and the station's findings belong to the dialog:
// the operator can still look at the reader, but no program run goes.
bool DialogOwned(StepReason reason) {
  switch (reason) {
    case StepReason::kLineKeys:
    case StepReason::kPoolUnreachable:
    case StepReason::kPoolRefused:
    case StepReason::kBlockWrong:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool ShowGuardResult(const StepResult& result, GuardMoment moment) {
  if (!result.notice.empty()) ShowFailure(result.notice);
  if (result.ok) return false;
  switch (moment) {
    case GuardMoment::kStartUp:
      if (DialogOwned(result.reason)) {
        ShowDialogError(result.message);
      } else {
        ShowFailure(result.message);
      }
      break;
    case GuardMoment::kRun:
      ReportFailure(result.message, result.logText);
      break;
    case GuardMoment::kSettled:
      ShowFailure(result.message);
      break;
  }
  return true;
}

void ShowLineNews(const std::string& text) {
  ShowNotice(text);
}
