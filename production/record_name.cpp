#include "production/record_name.h"

#include <string>
#include <string_view>

#include "config/update_config.h"
#include "production/run_journal.h"
#include "production/serial_counter.h"
#include "production/serial_pool.h"
#include "production/workdir_lock.h"

namespace {

constexpr const char* kDeviceFileName = "DEVICE.TXT";

// The name as Windows opens it: letter case aside, a leading ".\" and
// trailing dots and blanks do not change the file.
std::string Normalised(std::string_view name) {
  while (name.size() >= 2 && name[0] == '.' && (name[1] == '\\' || name[1] == '/')) name.remove_prefix(2);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

}  // namespace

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
  const std::string ownFiles[] = {
      kDeviceFileName,
      kSerialFileName,
      kSerialTempFileName,
      kRunJournalFileName,
      kWorkdirLockFileName,
      kCounterLockFileName,
      // A pool folder may be the working directory itself.
      kPoolCounterName,
      kPoolLedgerName,
      kPoolLockName,
      kPoolTempName,
      FileNameText(UpdateConfig.RomCodeFile),
      FileNameText(UpdateConfig.AddressFile),
      FileNameText(UpdateConfig.BmpMapFile),
      FileNameText(UpdateConfig.MsRomCodeFile),
  };
  const std::string normalised = Normalised(name);
  for (const std::string& own : ownFiles) {
    if (!own.empty() && Normalised(own) == normalised) {
      return StepResult::Failure(
          StepReason::kRecordName,
          "Error!!! History_file [" + name + "] is one of the tool's own files, program terminate");
    }
  }
  return StepResult::Done();
}
