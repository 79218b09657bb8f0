// A simulated Windows machine behind the kernel-services interface: the
// version it reports, its drives and the devices behind their paths, the
// maker's drivers, the registry, loadable libraries, a virtual clock, handle
// and library accounting, and a trace of every kernel call.
//
// It is strict: a request that differs from what the real driver or system
// accepts is refused and recorded as a violation, so a wrong field shows up
// as a failing test rather than passing by luck.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel.h"
#include "sim/host_files.h"

namespace sim {

using platform::BOOL;
using platform::DWORD;
using platform::FARPROC;
using platform::HANDLE;
using platform::HKEY;
using platform::HMODULE;
using platform::LONG;

class Machine;
class Reader;
struct CommandResult;

// What CreateFileA opened.
struct OpenFile {
  std::string path;
  DWORD access = 0;
  DWORD share = 0;
  DWORD flags = 0;
};

// Something behind a device path: a drive, a driver's device.
class Device {
 public:
  virtual ~Device() = default;
  // DeviceIoControl on a handle of this device.
  virtual BOOL Control(Machine& machine, const OpenFile& file, DWORD code, void* in, DWORD inLength,
                       void* out, DWORD outLength, DWORD* returned) = 0;
  // Whether the path may be opened with these arguments; a refusal makes
  // CreateFileA fail. Strictness about the arguments lives here.
  virtual bool Open(Machine& machine, const OpenFile& file) {
    (void)machine;
    (void)file;
    return true;
  }
  // The handle was closed.
  virtual void Closed(Machine& machine, const OpenFile& file) {
    (void)machine;
    (void)file;
  }
};

// A loadable library and its exports.
struct Library {
  std::map<std::string, FARPROC> exports;
};

// Time as the simulated machine sees it. In tests it is virtual: Sleep and
// device time advance it at no cost. The demo may ask for real waits. The
// tool's thread advances it; the ASPI completion thread reads it.
//
// Readers of a gang press run on threads of the tool's own, at once: each
// such thread keeps its own time (a lane), which starts at the clock's time
// when the thread first waits, so that their waits overlap as they would on
// a real machine. Once the thread has ended the clock is at least where its
// lane came to. The thread that made the clock has no lane.
class VirtualClock {
 public:
  VirtualClock();
  // The calling thread's time.
  std::uint64_t Micros() const;
  // Whether the calling thread is the clock's owner, which keeps no lane.
  bool OnOwner() const;
  // A device's time is a request that waits; the tool's own Sleep is not.
  void Advance(std::uint64_t micros, bool deviceWait = true);
  // On a lane with the real-time clock, a device's wait is owed until the
  // machine's lock is released, so that lanes wait at once; elsewhere the
  // wait was already made. Called by the machine outside its lock.
  void PayOwedWait();
  // Time that passes in real time whatever the clock is: a wait for what
  // another process holds, which goes on there while this one sleeps.
  void AdvanceReal(std::uint64_t micros);
  // Real time that has already passed (a call on a real file server).
  void Passed(std::uint64_t micros) { micros_.fetch_add(micros, std::memory_order_acq_rel); }
  void SetReal(bool real) { real_.store(real, std::memory_order_release); }
  bool IsReal() const { return real_.load(std::memory_order_acquire); }

  // For a front end that shows a long wait: while one real-time wait of a
  // device request of the clock's owner lasts, called on that thread every tenth
  // of a second with the time waited so far, and once more with over set
  // when it ends. A wait shorter than a tenth of a second is not reported.
  // Set before the tool runs.
  using WaitListener = std::function<void(std::uint64_t waitedMicros, bool over)>;
  static constexpr std::uint64_t kReportEveryMicros = 100000;
  void SetWaitListener(WaitListener listener) { waitListener_ = std::move(listener); }
  // A wait the clock does not make itself (an ASPI request the tool polls
  // for in short sleeps), reported the same way by what knows of it.
  void ReportWait(std::uint64_t waitedMicros, bool over) {
    if (waitListener_) waitListener_(waitedMicros, over);
  }

 private:
  void WaitReal(std::uint64_t micros, bool report);
  friend struct ClockLane;
  // A lane's thread ended at `micros`.
  void LaneEnded(std::uint64_t micros);

  std::thread::id owner_;
  // The owner's time; a lane starts there. The owner moves on past the
  // lanes that ended (lanesEnd_) when it next looks at the clock.
  mutable std::atomic<std::uint64_t> micros_{0};
  std::atomic<std::uint64_t> lanesEnd_{0};
  std::atomic<bool> real_{false};
  WaitListener waitListener_;
};

// GetVersion answers of the Windows versions the tool meets.
bool VersionFromName(const std::string& name, DWORD& version);
std::string VersionName(DWORD version);
// Windows 95, 98 and ME set bit 31 of the GetVersion answer.
inline bool IsWindows95Family(DWORD version) {
  return (version & 0x80000000u) != 0;
}
// Windows ME: the 95 family at version 4.90.
inline bool IsWindowsMe(DWORD version) {
  return IsWindows95Family(version) && (version & 0xFFu) == 4 && ((version >> 8) & 0xFFu) == 90;
}

class Machine : public platform::KernelServices {
 public:
  Machine();
  ~Machine() override;

  // Builds a machine from a world description; false with a message when the
  // world is invalid.
  static std::unique_ptr<Machine> FromWorld(const nlohmann::json& world, std::string& error);

  // Kernel services.
  HANDLE CreateFileA(const char* path, DWORD desiredAccess, DWORD shareMode, void* securityAttributes,
                     DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) override;
  BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, void* inBuffer, DWORD inBufferSize,
                       void* outBuffer, DWORD outBufferSize, DWORD* bytesReturned, void* overlapped) override;
  BOOL CloseHandle(HANDLE handle) override;
  DWORD GetLogicalDrives() override;
  DWORD GetVersion() override { return version_; }
  void Sleep(DWORD milliseconds) override;
  // The virtual clock in milliseconds: sleeps, device time, round trips to
  // the file server and the real time a real server's calls took.
  DWORD GetTickCount() override;
  HMODULE LoadLibraryA(const char* fileName) override;
  FARPROC GetProcAddress(HMODULE module, const char* procName) override;
  BOOL FreeLibrary(HMODULE module) override;
  LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, DWORD samDesired, HKEY* result) override;
  LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, std::uint8_t* data,
                        DWORD* dataSize) override;
  LONG RegCloseKey(HKEY key) override;
  platform::LocalDate GetLocalDate() override { return date_; }
  // The world's date and time of day ("time", 08:00:00 by default) moved on
  // by the clock at the world's "time_pace" (1 by default); past midnight the
  // hours go on counting from 0 on the same date.
  platform::LocalTime GetLocalTime() override;
  // The world's "computer_name", "UPDATER-PC" by default.
  BOOL GetComputerNameA(char* buffer, DWORD* size) override;
  // Files by plain name are the host's, in the working directory (see
  // HostFiles); device paths ("\\.\...") are the machine's.
  BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped) override;
  BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped) override;
  DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) override;
  DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod) override;
  BOOL FlushFileBuffers(HANDLE file) override;
  BOOL GetFileInformationByHandle(HANDLE file, platform::BY_HANDLE_FILE_INFORMATION* information) override;
  DWORD GetFileAttributesA(const char* path) override;
  BOOL DeleteFileA(const char* path) override;
  BOOL MoveFileA(const char* from, const char* to) override;
  BOOL MoveFileExA(const char* from, const char* to, DWORD flags) override;
  DWORD ResolveFileLinkA(const char* path, char* buffer, DWORD bufferSize) override;
  DWORD GetLastError() override { return lastError_; }

  // World set-up.
  void SetVersion(DWORD version) { version_ = version; }
  // A device behind a path such as "\\.\E:" or "\\.\HXPORT"; paths compare
  // without regard to case, as Windows does.
  void AddDevice(const std::string& path, std::shared_ptr<Device> device);
  void AddLibrary(const std::string& name, Library library);
  // Registry values under HKEY_LOCAL_MACHINE, by key path.
  void SetRegistryValue(const std::string& keyPath, const std::string& name, DWORD type,
                        std::vector<std::uint8_t> data);

  // The readers of the world, in order.
  std::vector<std::unique_ptr<Reader>>& Readers() { return readers_; }
  void AddReader(std::unique_ptr<Reader> reader);
  // Every reader is unplugged and plugged in again.
  void Replug();
  // Called after each re-plug, for what the machine rebuilds when a device
  // arrives (the registry's drive-letter keys).
  void OnReplug(std::function<void()> listener) { replugListeners_.push_back(std::move(listener)); }
  // Called by Sleep on the sleeping thread once the clock has advanced, with
  // no machine lock held: what completes on another thread when its time
  // has come (ASPI requests) finishes there before Sleep returns. The
  // machine keeps each listener, and what it holds, until it goes.
  void OnSleep(std::function<void()> listener) { sleepListeners_.push_back(std::move(listener)); }

  // The working directory's files, and the failures planned for them.
  HostFiles& Files() { return files_; }

  // Accounting and observation.
  // Device handles; files are counted apart (Files().OpenCount()).
  int OpenHandleCount() const;
  int LoadedLibraryCount() const;
  const std::vector<std::string>& Violations() const { return violations_; }
  void Violation(const std::string& what);
  // Trace of kernel calls as JSON Lines, kept in memory and/or written out.
  void EnableTrace(bool keep, std::ostream* out = nullptr);
  // The machine's own notes, the events that are no kernel call (a
  // violation, a re-plug, a driver's loading), also go to sink: a session
  // recording carries them among its calls.
  void SendNotesTo(std::function<void(const std::string&)> sink) { notes_ = std::move(sink); }
  const std::vector<std::string>& Trace() const { return trace_; }
  void ClearTrace() { trace_.clear(); }
  void Record(const nlohmann::json& event);
  // Whether Record keeps a kernel call anywhere: a call's event need not be
  // built when nothing is traced.
  bool TracesCalls() const { return keepTrace_ || traceOut_ != nullptr; }
  VirtualClock& Clock() { return clock_; }
  // A reader's command took its device time and, where it shares a hub's
  // bus, the bus time its data needed among the other readers' transfers.
  void DeviceWait(const CommandResult& result);

  // The raw world, for the device set-ups that read their own section.
  const nlohmann::json& World() const { return world_; }
  // Serialises calls from the ASPI completion thread with the tool's thread.
  std::recursive_mutex& Lock() { return lock_; }

 private:
  struct Handle {
    OpenFile file;
    std::shared_ptr<Device> device;
  };

  // A call that goes to a share's file server takes the world's
  // "share_latency_us" of the clock first, as a round trip over the network.
  void ShareTrip(bool onShare);
  // A share of the world's own folders, whose round trips the clock makes up
  // (a real SMB server's take their own time).
  bool OnSimulatedShare(const std::string& path) const;
  bool HandleOnSimulatedShare(HANDLE handle) const;
  // Takes the last file call's error; a refusal by another open's share mode
  // marks the calling thread, whose next Sleep (if no other file call comes
  // first) is a wait for the holder and takes real time.
  void NoteFileAnswer();

  // A path by plain name, not "\\.\...", is a file of the working directory.
  static bool IsFilePath(const std::string& path);
  HANDLE OpenHostFile(const std::string& path, DWORD access, DWORD share, DWORD creation);
  BOOL CloseHostFile(HANDLE handle);

  DWORD version_;
  platform::LocalDate date_;
  std::uint32_t secondsOfDay_ = 8 * 3600;
  double timePace_ = 1.0;  // seconds of the day per second of the clock
  std::string computerName_ = "UPDATER-PC";
  std::uint64_t shareLatencyMicros_ = 0;
  std::map<std::string, std::shared_ptr<Device>> devices_;  // upper-case path
  std::map<HANDLE, Handle> handles_;
  HANDLE nextHandle_ = 0x100;
  std::map<std::string, Library> libraries_;  // upper-case name
  std::map<HMODULE, std::string> loaded_;
  HMODULE nextModule_ = 0x10000000;
  struct RegValue {
    DWORD type;
    std::vector<std::uint8_t> data;
  };
  std::map<std::string, std::map<std::string, RegValue>> registry_;  // upper-case key
  std::map<HKEY, std::string> openKeys_;
  HKEY nextKey_ = 0x2000;
  std::vector<std::unique_ptr<Reader>> readers_;
  std::vector<std::function<void()>> replugListeners_;
  std::vector<std::string> violations_;
  bool keepTrace_ = false;
  std::ostream* traceOut_ = nullptr;
  std::vector<std::string> trace_;
  std::function<void(const std::string&)> notes_;
  VirtualClock clock_;
  nlohmann::json world_;
  std::recursive_mutex lock_;
  std::vector<std::function<void()>> sleepListeners_;
  HostFiles files_;
  DWORD lastError_ = 0;
  std::atomic<std::thread::id> heldWaitThread_{};
};

// Lower-case hex of a byte range, as the trace writes input bytes.
std::string HexBytes(const void* data, std::size_t length);

}  // namespace sim
