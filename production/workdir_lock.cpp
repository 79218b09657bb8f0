#include "production/workdir_lock.h"

#include <string>

#include "platform/kernel.h"
#include "production/serial_counter.h"
#include "production/tool_files.h"

namespace {

constexpr const char* kAnotherUpdater = "Error!!! Another updater is using [SERIAL.TXT], program terminate";

std::string NotALockText(const std::string& lock) {
  return "Error!!! [" + lock + "] is not a lock file, program terminate";
}

std::string SameFileText(const std::string& lock, const std::string& other) {
  return "Error!!! [" + lock + "] is the same file as [" + other + "], program terminate";
}

// Room for a resolved path, as the counter's paths have.
constexpr platform::DWORD kLinkRoom = 1024;

struct HeldLock {
  platform::HANDLE handle = platform::INVALID_HANDLE_VALUE;
  std::string path;  // as opened
};

struct HeldLocks {
  HeldLock workdir;
  HeldLock counter;
};

HeldLocks held;

enum class Take { kHeld, kTaken, kBusy, kNotALock, kNotCreated };

// Read access is enough to hold a file and also opens a lock file left
// read-only; OPEN_ALWAYS leaves an existing one as it is. A name that is a
// folder, a device or a pipe never holds anything, and one that OPEN_ALWAYS
// finds no file for is a link to nothing: either way no copy of the tool
// would keep another out, so it is no lock file.
Take TakeLock(const std::string& path, HeldLock& lock) {
  if (lock.handle != platform::INVALID_HANDLE_VALUE) return Take::kHeld;
  platform::KernelServices& kernel = platform::Kernel();
  lock.handle = kernel.CreateFileA(path.c_str(), platform::GENERIC_READ, 0, nullptr, platform::OPEN_ALWAYS,
                                   platform::FILE_ATTRIBUTE_NORMAL, 0);
  lock.path = path;
  if (lock.handle != platform::INVALID_HANDLE_VALUE) return Take::kTaken;
  const platform::DWORD error = kernel.GetLastError();
  if (error == static_cast<platform::DWORD>(platform::ERROR_SHARING_VIOLATION)) return Take::kBusy;
  if (error == static_cast<platform::DWORD>(platform::ERROR_FILE_NOT_FOUND) ||
      error == static_cast<platform::DWORD>(platform::ERROR_PATH_NOT_FOUND))
    return Take::kNotALock;
  const platform::DWORD attributes = kernel.GetFileAttributesA(path.c_str());
  if (attributes != platform::INVALID_FILE_ATTRIBUTES &&
      (attributes & (platform::FILE_ATTRIBUTE_DIRECTORY | platform::FILE_ATTRIBUTE_DEVICE)) != 0)
    return Take::kNotALock;
  return Take::kNotCreated;
}

void Release(HeldLock& lock) {
  if (lock.handle != platform::INVALID_HANDLE_VALUE) platform::Kernel().CloseHandle(lock.handle);
  lock.handle = platform::INVALID_HANDLE_VALUE;
}

bool IsLink(const std::string& path) {
  char resolved[kLinkRoom];
  const platform::DWORD length = platform::Kernel().ResolveFileLinkA(path.c_str(), resolved, sizeof resolved);
  return length != 0 && std::string(resolved, length) != path;
}

// Both locks, the working directory's first; kBusy, then kNotALock, before
// kNotCreated. `notALock` is the path of the lock that is none.
Take TakeBoth(std::string& notALock) {
  const Take workdir = TakeLock(kWorkdirLockFileName, held.workdir);
  if (workdir == Take::kBusy) return Take::kBusy;
  const Take counter = TakeLock(PathBesideCounter(kCounterLockFileName), held.counter);
  if (counter == Take::kBusy) return Take::kBusy;
  for (const auto& [take, lock] : {std::pair{workdir, &held.workdir}, std::pair{counter, &held.counter}}) {
    if (take == Take::kNotALock) {
      notALock = lock->path;
      return Take::kNotALock;
    }
  }
  if (workdir == Take::kNotCreated || counter == Take::kNotCreated) return Take::kNotCreated;
  return workdir == Take::kTaken || counter == Take::kTaken ? Take::kTaken : Take::kHeld;
}

}  // namespace

// A lock that is another of the tool's files (a link or a hard link to the
// record, or the record a link to it) would hold that file against the tool
// itself: both locks are let go and the failure names the lock. Done when
// neither is. Two names reach one file only through a link: a lock of one
// link and no symbolic link is compared with the tool's linked files alone,
// so that a plain session opens nothing more.
StepResult CheckLockFiles() {
  const std::vector<ToolFile> files = ToolFiles();
  std::vector<ToolFile> linked;
  for (const ToolFile& file : files)
    if (IsLink(file.path)) linked.push_back(file);
  for (const HeldLock* lock : {&held.workdir, &held.counter}) {
    platform::BY_HANDLE_FILE_INFORMATION information;
    if (lock->handle == platform::INVALID_HANDLE_VALUE ||
        !platform::Kernel().GetFileInformationByHandle(lock->handle, &information))
      continue;
    const FileIdentity identity{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                                information.nFileIndexLow};
    bool linkedItself = information.nNumberOfLinks > 1;
    for (const ToolFile& file : linked) linkedItself = linkedItself || file.path == lock->path;
    if (const ToolFile* other = ToolFileWithIdentity(linkedItself ? files : linked, identity, lock->path)) {
      const std::string text = SameFileText(lock->path, other->name);
      ReleaseWorkdirLocks();
      return StepResult::Failure(StepReason::kLockUnusable, text);
    }
  }
  return StepResult::Done();
}

StepResult TakeWorkdirLocks() {
  std::string notALock;
  switch (TakeBoth(notALock)) {
    case Take::kBusy:
      ReleaseWorkdirLocks();
      return StepResult::Failure(StepReason::kLocked, kAnotherUpdater);
    case Take::kNotALock:
      ReleaseWorkdirLocks();
      return StepResult::Failure(StepReason::kLockUnusable, NotALockText(notALock));
    default:
      // DEVICE.TXT is not read yet: the files it names are compared once it is.
      return CheckLockFiles();
  }
}

StepResult RetakeWorkdirLocks() {
  std::string notALock;
  switch (TakeBoth(notALock)) {
    case Take::kHeld:
      return StepResult::Done();
    case Take::kTaken:
      return CheckLockFiles();
    case Take::kBusy:
      return StepResult::Failure(StepReason::kLocked, kAnotherUpdater);
    case Take::kNotALock:
      ReleaseWorkdirLocks();
      return StepResult::Failure(StepReason::kLockUnusable, NotALockText(notALock));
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
