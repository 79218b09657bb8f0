#include "production/record_name.h"

#include <string>

#include "config/update_config.h"
#include "production/tool_files.h"

StepResult CheckRecordName() {
  if (UpdateConfig.HistoryKeyWrong != 0) {
    return StepResult::Failure(StepReason::kRecordName,
                               "Error!!! History_file in [DEVICE.TXT] not correct, program terminate");
  }
  if (UpdateConfig.HistoryActive == 0) return StepResult::Done();
  const std::string name = FileNameText(UpdateConfig.HistoryFile);
  if (name.empty()) {
    return StepResult::Failure(
        StepReason::kRecordName,
        "Error!!! History_file needs a file name of 1 to 12 characters, program terminate");
  }
  // By name: the pool's names too, as a pool folder may be the working
  // directory itself.
  for (const std::string& own : ToolFileNames(false)) {
    if (SameFileName(own, name)) {
      return StepResult::Failure(
          StepReason::kRecordName,
          "Error!!! History_file [" + name + "] is one of the tool's own files, program terminate");
    }
  }
  return StepResult::Done();
}
