// The one road by which the line's guards reach the operator: a guard returns
// what it found, and this shows it. The box kind and the log line follow from
// where the guard ran and, at start-up, from the result's reason.
#pragma once

#include <string>

#include "production/step_result.h"

enum class GuardMoment {
  kStartUp,  // before the main window shows: the box only
  kRun,      // a run stopped before sending: the box, then the same text in the log
  kSettled,  // after the run: the box only, the run's log stays as it was
};

// Shows the result's notice (a stop box: the operator must act on it), then
// its failure. True when the result is a failure.
bool ShowGuardResult(const StepResult& result, GuardMoment moment);

// What a guard found of the line that is not this run's failure (a station
// that stopped mid-lease): a notice, information icon.
void ShowLineNews(const std::string& text);
