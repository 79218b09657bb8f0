// 10,000 ISP commands in one process, 2,000 on each transport, each on a
// machine of its own so that only the tool's state carries from run to run.
// Reports the heap in use, the resident set and the open file descriptors
// before and after, for the whole soak and for each transport after a short
// warm-up, and checks every run: one more success, no handle or library left
// open on the simulated machine, no status dialog left behind, no request
// refused as malformed.
//
// ASPI shows a few kilobytes more per thousand runs, slowing as it goes:
// blocks in the allocator's per-thread caches, which the heap figure counts
// as in use. ASPI's request blocks and data buffers are made per request
// and released by the completion routine on ASPI's own thread, a new one
// with each machine, so blocks move between the threads' caches. Those hold
// at most 7 blocks of each size up to 1032 bytes per thread (some 230 KB at
// the very most); with the caches off (GLIBC_TUNABLES=
// glibc.malloc.tcache_count=0) ASPI's runs 1000 to 8000 leave the heap at +0.
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/activity_log.h"
#include "app/status_dlg.h"
#include "devicelink/nt_driver.h"
#include "devicelink/pass_through.h"
#include "devicelink/port_driver.h"
#include "tests/bench/bench_session.h"
#include "update/commands.h"

namespace {

constexpr int kRunsPerTransport = 2000;
// The first runs of a transport fill what a process keeps once and then
// reuses: the log's capacity, the recorder's event list, the allocator's
// free lists, the bounded ring of 32-bit addresses the platform hands out.
constexpr int kWarmUp = 1000;

struct Usage {
  std::size_t heapInUse = 0;
  long residentKiB = 0;
  int descriptors = 0;
};

Usage Measure() {
  Usage usage;
  usage.heapInUse = mallinfo2().uordblks;
  long pages = 0;
  long resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  usage.residentKiB = resident * 4;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++usage.descriptors;
  return usage;
}

void Print(const char* when, const Usage& usage) {
  std::printf("%-22s heap in use %9zu bytes, resident %7ld KiB, open descriptors %d\n", when, usage.heapInUse,
              usage.residentKiB, usage.descriptors);
}

// One ISP command on a fresh machine for `transport`; false with a message
// when anything of it went wrong.
bool OneRun(const engine::Transport& transport, bench::UiSession& ui, std::string& problem) {
  std::unique_ptr<sim::Machine> machine = bench::MachineFor(transport);
  if (machine == nullptr || !bench::PrepareSession(transport)) {
    problem = "the session could not be prepared";
    return false;
  }
  const std::uint32_t before = IspCounters.success;
  IspCommand();
  CloseDriver();
  int shown = 0;
  int destroyed = 0;
  for (const std::string& event : ui.Recorder().Events()) {
    shown += event == R"({"event":"show","dialog":131})" ? 1 : 0;
    destroyed += event == R"({"event":"destroy","dialog":131})" ? 1 : 0;
  }
  ui.Recorder().ClearEvents();
  if (IspCounters.success != before + 1) problem = "the reader was not programmed";
  if (shown != 1 || destroyed != 1 || ActiveStatusDlg != nullptr) problem = "a status dialog was left behind";
  if (machine->OpenHandleCount() != 0 || machine->LoadedLibraryCount() != 0)
    problem = "a handle was left open";
  if (DriveHandle != 0 || NtDriverHandle != 0 || PortDriverHandle != 0)
    problem = "a handle variable is still set";
  if (!machine->Violations().empty()) problem = "a request was refused: " + machine->Violations().front();
  platform::InstallKernel(nullptr);
  return problem.empty();
}

}  // namespace

int main() {
  std::string error;
  const Usage start = Measure();
  if (!bench::EnterWorkDirectory(error)) {
    std::fprintf(stderr, "soak_program_run: %s\n", error.c_str());
    return 1;
  }
  const std::filesystem::path workDirectory = std::filesystem::current_path();
  bench::UiSession ui;
  ResetIspCounters();
  int failures = 0;
  for (const engine::Transport& transport : engine::Transports()) {
    Usage warm;
    for (int run = 0; run < kRunsPerTransport; ++run) {
      if (run == kWarmUp) {
        // The first reading among the runs allocates once for itself; a
        // throwaway reading keeps that out of the figure.
        Measure();
        warm = Measure();
      }
      std::string problem;
      if (!OneRun(transport, ui, problem) && failures++ < 5) {
        std::fprintf(stderr, "run %d (%s): %s\n", run, transport.name, problem.c_str());
      }
    }
    const Usage done = Measure();
    std::printf("%-16s runs %d..%d: heap %+lld bytes, resident %+ld KiB, descriptors %+d\n", transport.name,
                kWarmUp, kRunsPerTransport,
                static_cast<long long>(done.heapInUse) - static_cast<long long>(warm.heapInUse),
                done.residentKiB - warm.residentKiB, done.descriptors - warm.descriptors);
  }
  const Usage end = Measure();
  Print("before the first run", start);
  Print("after 10000 runs", end);
  std::printf("runs %d, successes %u, errors %u, failed checks %d\n", 5 * kRunsPerTransport,
              IspCounters.success, IspCounters.error, failures);
  std::filesystem::current_path(workDirectory.parent_path());
  std::filesystem::remove_all(workDirectory);
  return failures == 0 ? 0 : 1;
}
