#include "update/run_stops.h"

#include <utility>

#include "production/serial_counter.h"
#include "update/guard_report.h"

bool Stopped(const StepResult& result) {
  return ShowGuardResult(result, GuardMoment::kRun);
}

bool StoppedAtGuard(RunTracker& run, const StepResult& result) {
  if (result.ok) return false;
  run.StoppedBy(result.reason);
  return Stopped(result);
}

bool StoppedBeforeSerial(RunTracker& run, const SerialPlan& plan, bool& counterRead) {
  StepResult guarded = GuardsBeforeSerial(plan, counterRead);
  if (!guarded.notice.empty()) ShowLineNews(std::exchange(guarded.notice, {}));
  // A line's CEM and PC say which counter its serial came from: a serial
  // fixed in DEVICE.TXT came from none, whatever the counter holds.
  if (counterRead && plan.savesCounter) run.CounterRead(SerialCounter.CEM, SerialCounter.PC);
  return StoppedAtGuard(run, guarded);
}
