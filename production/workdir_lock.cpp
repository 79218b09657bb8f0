#include "production/workdir_lock.h"

#include <string>

#include "platform/kernel.h"
#include "production/serial_counter.h"

namespace {

constexpr const char* kAnotherUpdater = "Error!!! Another updater is using [SERIAL.TXT], program terminate";

struct HeldLocks {
  platform::HANDLE workdir = platform::INVALID_HANDLE_VALUE;
  platform::HANDLE counter = platform::INVALID_HANDLE_VALUE;
};

HeldLocks held;

enum class Take { kHeld, kBusy, kNotCreated };

// Read access is enough to hold a file and also opens a lock file left
// read-only; OPEN_ALWAYS leaves an existing one as it is.
Take TakeLock(const std::string& path, platform::HANDLE& handle) {
  if (handle != platform::INVALID_HANDLE_VALUE) return Take::kHeld;
  platform::KernelServices& kernel = platform::Kernel();
  handle = kernel.CreateFileA(path.c_str(), platform::GENERIC_READ, 0, nullptr, platform::OPEN_ALWAYS,
                              platform::FILE_ATTRIBUTE_NORMAL, 0);
  if (handle != platform::INVALID_HANDLE_VALUE) return Take::kHeld;
  return kernel.GetLastError() == static_cast<platform::DWORD>(platform::ERROR_SHARING_VIOLATION)
             ? Take::kBusy
             : Take::kNotCreated;
}

void Release(platform::HANDLE& handle) {
  if (handle != platform::INVALID_HANDLE_VALUE) platform::Kernel().CloseHandle(handle);
  handle = platform::INVALID_HANDLE_VALUE;
}

// Both locks, the working directory's first; kBusy before kNotCreated.
Take TakeBoth() {
  const Take workdir = TakeLock(kWorkdirLockFileName, held.workdir);
  if (workdir == Take::kBusy) return Take::kBusy;
  const Take counter = TakeLock(PathBesideCounter(kCounterLockFileName), held.counter);
  if (counter == Take::kBusy) return Take::kBusy;
  return workdir == Take::kHeld && counter == Take::kHeld ? Take::kHeld : Take::kNotCreated;
}

}  // namespace

StepResult TakeWorkdirLocks() {
  if (TakeBoth() != Take::kBusy) return StepResult::Done();
  ReleaseWorkdirLocks();
  return StepResult::Failure(StepReason::kLocked, kAnotherUpdater);
}

StepResult RetakeWorkdirLocks() {
  switch (TakeBoth()) {
    case Take::kHeld:
      return StepResult::Done();
    case Take::kBusy:
      return StepResult::Failure(StepReason::kLocked, kAnotherUpdater);
    case Take::kNotCreated:
      break;
  }
  return StepResult::Failure(StepReason::kCounterUnusable, SerialSaveFailedText());
}

void ReleaseWorkdirLocks() {
  Release(held.counter);
  Release(held.workdir);
}

void ResetWorkdirLocks() {
  held = HeldLocks{};
}
