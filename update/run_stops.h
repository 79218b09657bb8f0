// How a run or a gang press stops at a failed step or a guard: through the
// guards' reporter, with the run's record line told why.
#pragma once

#include "production/run_guards.h"
#include "production/step_result.h"
#include "update/run_outcome.h"

// A run's step failed: the run shows it, logs it and ends. True when it failed.
bool Stopped(const StepResult& result);

// The same for a guard's refusal, which the run's record line remembers.
bool StoppedAtGuard(RunTracker& run, const StepResult& result);

// The guards before the serial, for a run or a gang press, shown: what a
// lease found of another station (one that stopped mid-lease) is the line's
// news in a notice, not the run's failure; the counter's CEM and PC go to
// `run` once SERIAL.TXT was read (`counterRead` says so) for a serial of the
// counter's. True when the run stopped.
bool StoppedBeforeSerial(RunTracker& run, const SerialPlan& plan, bool& counterRead);
