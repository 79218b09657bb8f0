// What the benchmark and the soak share: a working directory of their own
// with a ROM code image of the largest size each transport carries, its
// string-address file and SERIAL.TXT; and one transport's simulated machine
// with a zero-time reader on the virtual clock, set up as the device
// information command leaves it.
#pragma once

#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/templates.h"
#include "config/update_config.h"
#include "devicelink/settings.h"
#include "devicelink/transport_select.h"
#include "discovery/device_table.h"
#include "discovery/discover.h"
#include "platform/dialog.h"
#include "platform/headless/recorder.h"
#include "sim/aspi.h"
#include "sim/machine.h"
#include "tests/support/image_fixture.h"
#include "tests/update/engine_fixture.h"

namespace bench {

// CPU time of the calling thread, in nanoseconds.
inline std::int64_t ThreadCpuNanos() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The monotonic clock, in nanoseconds: read in user space, a few tens of
// nanoseconds, where the thread's CPU clock is a system call costing half a
// microsecond, as much as the tool's own work between two kernel calls.
inline std::int64_t WallNanos() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// How often the calling thread gave up its processor to wait (voluntary),
// had it taken by the scheduler (involuntary) and faulted a page in.
struct ThreadCounts {
  std::int64_t voluntary = 0;
  std::int64_t involuntary = 0;
  std::int64_t faults = 0;
};
inline ThreadCounts ReadThreadCounts() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return {usage.ru_nvcsw, usage.ru_nivcsw, usage.ru_minflt};
}

// What one reading of the monotonic clock costs, in nanoseconds.
inline double WallClockReadNanos() {
  constexpr int kReadings = 10000;
  const std::int64_t start = WallNanos();
  for (int i = 1; i < kReadings; ++i) WallNanos();
  return static_cast<double>(WallNanos() - start) / kReadings;
}

// Passes every kernel call on to the simulated machine and adds up the wall
// time spent inside, so that the tool's own share of a run can be told from
// the simulator's. Wall time, not the thread's CPU: a call that parks the
// thread (a file flush, a wait for the ASPI library's thread) parks it
// inside the call, so the run's wall time outside the calls is the time the
// tool's own code held the processor or was preempted in it, never less
// than its CPU.
class TimedKernel : public platform::KernelServices {
  template <typename Call>
  auto Timed(Call call) {
    const std::int64_t start = WallNanos();
    auto result = call();
    inside_ += WallNanos() - start;
    ++calls_;
    return result;
  }

 public:
  // On a machine, the simulated ASPI library's routines find it through
  // this kernel, and their calls are timed as the kernel's.
  explicit TimedKernel(platform::KernelServices& inner) : inner_(inner) {
    sim::AspiKernelStandsFor(this, dynamic_cast<sim::Machine*>(&inner_));
    current = this;
  }
  ~TimedKernel() override {
    sim::AspiKernelStandsFor(this, nullptr);
    if (current == this) current = nullptr;
  }
  TimedKernel(const TimedKernel&) = delete;
  TimedKernel& operator=(const TimedKernel&) = delete;
  std::int64_t InsideNanos() const { return inside_; }
  std::int64_t Calls() const { return calls_; }

  platform::HANDLE CreateFileA(const char* path, platform::DWORD access, platform::DWORD share,
                               void* security, platform::DWORD disposition, platform::DWORD flags,
                               platform::HANDLE tmpl) override {
    return Timed([&] { return inner_.CreateFileA(path, access, share, security, disposition, flags, tmpl); });
  }
  platform::BOOL DeviceIoControl(platform::HANDLE device, platform::DWORD code, void* in,
                                 platform::DWORD inSize, void* out, platform::DWORD outSize,
                                 platform::DWORD* returned, void* overlapped) override {
    return Timed(
        [&] { return inner_.DeviceIoControl(device, code, in, inSize, out, outSize, returned, overlapped); });
  }
  platform::BOOL CloseHandle(platform::HANDLE handle) override {
    return Timed([&] { return inner_.CloseHandle(handle); });
  }
  platform::DWORD GetLogicalDrives() override {
    return Timed([&] { return inner_.GetLogicalDrives(); });
  }
  platform::DWORD GetVersion() override {
    return Timed([&] { return inner_.GetVersion(); });
  }
  void Sleep(platform::DWORD ms) override {
    Timed([&] {
      inner_.Sleep(ms);
      return 0;
    });
  }
  platform::HMODULE LoadLibraryA(const char* name) override {
    return Timed([&] { return inner_.LoadLibraryA(name); });
  }
  platform::FARPROC GetProcAddress(platform::HMODULE module, const char* name) override {
    const platform::FARPROC found = Timed([&] { return inner_.GetProcAddress(module, name); });
    if (found == nullptr || name == nullptr) return found;
    if (std::strcmp(name, "GetASPI32SupportInfo") == 0) {
      supportInfo_ = reinterpret_cast<platform::DWORD (*)()>(found);
      return reinterpret_cast<platform::FARPROC>(&TimedSupportInfo);
    }
    if (std::strcmp(name, "SendASPI32Command") == 0) {
      send_ = reinterpret_cast<platform::DWORD (*)(void*)>(found);
      return reinterpret_cast<platform::FARPROC>(&TimedSend);
    }
    return found;
  }
  platform::BOOL FreeLibrary(platform::HMODULE module) override {
    return Timed([&] { return inner_.FreeLibrary(module); });
  }
  platform::LONG RegOpenKeyExA(platform::HKEY key, const char* sub, platform::DWORD options,
                               platform::DWORD sam, platform::HKEY* result) override {
    return Timed([&] { return inner_.RegOpenKeyExA(key, sub, options, sam, result); });
  }
  platform::LONG RegQueryValueExA(platform::HKEY key, const char* name, platform::DWORD* reserved,
                                  platform::DWORD* type, std::uint8_t* data, platform::DWORD* size) override {
    return Timed([&] { return inner_.RegQueryValueExA(key, name, reserved, type, data, size); });
  }
  platform::LONG RegCloseKey(platform::HKEY key) override {
    return Timed([&] { return inner_.RegCloseKey(key); });
  }
  platform::LocalDate GetLocalDate() override {
    return Timed([&] { return inner_.GetLocalDate(); });
  }
  platform::BOOL ReadFile(platform::HANDLE file, void* buffer, platform::DWORD toRead, platform::DWORD* read,
                          void* overlapped) override {
    return Timed([&] { return inner_.ReadFile(file, buffer, toRead, read, overlapped); });
  }
  platform::BOOL WriteFile(platform::HANDLE file, const void* buffer, platform::DWORD toWrite,
                           platform::DWORD* written, void* overlapped) override {
    return Timed([&] { return inner_.WriteFile(file, buffer, toWrite, written, overlapped); });
  }
  platform::DWORD GetFileSize(platform::HANDLE file, platform::DWORD* high) override {
    return Timed([&] { return inner_.GetFileSize(file, high); });
  }
  platform::BOOL FlushFileBuffers(platform::HANDLE file) override {
    return Timed([&] { return inner_.FlushFileBuffers(file); });
  }
  platform::BOOL GetFileInformationByHandle(platform::HANDLE file,
                                            platform::BY_HANDLE_FILE_INFORMATION* information) override {
    return Timed([&] { return inner_.GetFileInformationByHandle(file, information); });
  }
  platform::DWORD GetFileAttributesA(const char* path) override {
    return Timed([&] { return inner_.GetFileAttributesA(path); });
  }
  platform::BOOL DeleteFileA(const char* path) override {
    return Timed([&] { return inner_.DeleteFileA(path); });
  }
  platform::BOOL MoveFileA(const char* from, const char* to) override {
    return Timed([&] { return inner_.MoveFileA(from, to); });
  }
  platform::BOOL MoveFileExA(const char* from, const char* to, platform::DWORD flags) override {
    return Timed([&] { return inner_.MoveFileExA(from, to, flags); });
  }
  platform::DWORD ResolveFileLinkA(const char* path, char* buffer, platform::DWORD size) override {
    return Timed([&] { return inner_.ResolveFileLinkA(path, buffer, size); });
  }
  platform::DWORD GetTickCount() override {
    return Timed([&] { return inner_.GetTickCount(); });
  }
  platform::LocalTime GetLocalTime() override {
    return Timed([&] { return inner_.GetLocalTime(); });
  }
  platform::BOOL GetComputerNameA(char* buffer, platform::DWORD* size) override {
    return Timed([&] { return inner_.GetComputerNameA(buffer, size); });
  }
  platform::DWORD SetFilePointer(platform::HANDLE file, platform::LONG distance, platform::LONG* high,
                                 platform::DWORD method) override {
    return Timed([&] { return inner_.SetFilePointer(file, distance, high, method); });
  }
  platform::DWORD GetLastError() override {
    return Timed([&] { return inner_.GetLastError(); });
  }

 private:
  platform::KernelServices& inner_;
  // The ASPI routines the tool is handed in place of the library's.
  static platform::DWORD TimedSupportInfo() {
    return current->Timed([] { return current->supportInfo_(); });
  }
  static platform::DWORD TimedSend(void* srb) {
    return current->Timed([srb] { return current->send_(srb); });
  }
  static inline TimedKernel* current = nullptr;
  platform::DWORD (*supportInfo_)() = nullptr;
  platform::DWORD (*send_)(void*) = nullptr;
  std::int64_t inside_ = 0;
  std::int64_t calls_ = 0;
};

// The application, its main dialog and the headless recorder for the whole
// process; the recorder's events are dropped after each run.
class UiSession {
 public:
  UiSession() : mainDialog_(MainDialogTemplate()) {
    ui::InstallBackend(&recorder_);
    app_.SetAppName("updater");
    app_.m_pMainWnd = &mainDialog_;
  }
  ~UiSession() {
    app_.m_pMainWnd = nullptr;
    ui::InstallBackend(nullptr);
  }
  UiSession(const UiSession&) = delete;
  UiSession& operator=(const UiSession&) = delete;
  headless::Recorder& Recorder() { return recorder_; }

 private:
  class App : public ui::CWinApp {
   public:
    bool InitInstance() override { return false; }
  };
  headless::Recorder recorder_;
  App app_;
  ui::CDialog mainDialog_;
};

// The family-0x06 block describes at most 65024 bytes; the port driver and
// the Windows 2000 driver take a whole 64 KiB image.
inline std::uint32_t LargestImage(TransportKind kind) {
  return kind == TransportKind::PortDriver || kind == TransportKind::OwnDriverNt ? 65536u : 65024u;
}

inline std::string RomFile(TransportKind kind) {
  return LargestImage(kind) == 65536u ? "R64K.BIN" : "R63K.BIN";
}

// Creates a fresh directory, makes it current and writes both images.
inline bool EnterWorkDirectory(std::string& error) {
  std::string pattern = (std::filesystem::temp_directory_path() / "bench_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    error = "cannot create a working directory";
    return false;
  }
  std::filesystem::current_path(pattern);
  for (const std::uint32_t length : {65536u, 65024u}) {
    image_fixture::ImageRecipe recipe = image_fixture::SampleRecipe(2, 0xFE);
    recipe.length = length;
    if (!image_fixture::WriteImageFiles(".", length == 65536u ? "R64K.BIN" : "R63K.BIN", recipe, error))
      return false;
  }
  std::ofstream("SERIAL.TXT") << "0x12 0x34 0x0 ";
  return true;
}

inline std::string WorldFor(const engine::Transport& transport) {
  return engine::WorldText(transport.windows, {"{}"}, transport.drivers);
}

// The operator settings for `transport`, UpdateConfig for its image, the
// driver opened where the transport has one and the reader discovered.
inline bool PrepareSession(const engine::Transport& transport) {
  OsKind = DetectOsKind();
  ResetOperatorSettings();
  IspEnabled = 1;
  SelfDriverSelected = transport.selfDriver;
  SetDriverFileName(transport.driverFile);
  Usb20DriverSelected = IsUsb20Driver();
  UpdateConfig = UpdateConfigType{};
  const std::string rom = RomFile(transport.kind);
  std::snprintf(UpdateConfig.RomCodeFile, sizeof UpdateConfig.RomCodeFile, "%s", rom.c_str());
  std::snprintf(UpdateConfig.AddressFile, sizeof UpdateConfig.AddressFile, "%s",
                image_fixture::AddressFileName(rom).c_str());
  std::memcpy(UpdateConfig.IdentityA, "        USB Reader      01.A", sizeof UpdateConfig.IdentityA);
  if (SelectTransport() != transport.kind) return false;
  if (transport.kind == TransportKind::PortDriver || transport.kind == TransportKind::Usb20PortDriver) {
    if (OpenDriver() != 0) return false;
  }
  return DiscoverDevices(false) == 0 && DeviceTable.count == 1;
}

// The machine of one transport, installed as the kernel, without a trace.
inline std::unique_ptr<sim::Machine> MachineFor(const engine::Transport& transport) {
  std::string error;
  std::unique_ptr<sim::Machine> machine =
      sim::Machine::FromWorld(nlohmann::json::parse(WorldFor(transport)), error);
  if (machine != nullptr) platform::InstallKernel(machine.get());
  return machine;
}

}  // namespace bench
