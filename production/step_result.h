// What a preparation step answers: done, or the failure text for the run's
// error box and the text it appends to the ActivityLog. The two texts are the
// same except where a step says otherwise (the ROM code read failure).
#pragma once

#include <string>
#include <utility>

struct StepResult {
  bool ok = true;
  std::string message;  // the box text
  std::string logText;  // the log text

  static StepResult Done() { return {}; }
  static StepResult Failure(std::string text) { return {false, text, text}; }
  static StepResult Failure(std::string boxText, std::string logText) {
    return {false, std::move(boxText), std::move(logText)};
  }
};
