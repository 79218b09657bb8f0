// Readers per hour of one station in gang presses: 1, 2, 4 and 8 readers on
// one hub, full speed and high speed, through the system's disk drivers on
// Windows XP with the production record on. A press's time is the simulated
// machine's (the readers' device time and the tool's waits, on the virtual
// clock); its floor is what the bus allows for that many readers: one
// reader's press with its transfers' bus time taken once per reader, the
// fixed waits overlapped. The tool's own CPU per reader is measured beside it.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/gang_key.h"
#include "config/update_config.h"
#include "devicelink/settings.h"
#include "devicelink/transport_select.h"
#include "discovery/device_table.h"
#include "discovery/discover.h"
#include "production/run_guards.h"
#include "sim/bus.h"
#include "sim/machine.h"
#include "sim/reader_config.h"
#include "tests/bench/bench_session.h"
#include "update/gang_board.h"
#include "update/gang_press.h"
#include "update/personalise.h"

namespace {

constexpr int kPresses = 20;
// Each command's turn-around inside the reader, besides its data.
constexpr std::uint32_t kCommandLatencyMicros = 1000;

std::string World(int readers, const char* speed) {
  std::string world = R"({"windows": "xp", "readers": [)";
  for (int i = 0; i < readers; ++i) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "%012d", i + 1);
    world += std::string(i > 0 ? ", " : "") + R"({"letters": [")" +
             std::string(1, static_cast<char>('E' + i)) + R"(:"], "hub": "H1", "usb": {"serial": ")" +
             serial + R"("}, "device_time": {"usb": ")" + speed + R"(", "command_latency_us": )" +
             std::to_string(kCommandLatencyMicros) + "}}";
  }
  return world + "]}";
}

std::int64_t ProcessCpuNanos() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (static_cast<std::int64_t>(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000000 +
         (static_cast<std::int64_t>(usage.ru_utime.tv_usec) + usage.ru_stime.tv_usec) * 1000;
}

struct Figures {
  double pressSeconds = 0;   // the median press, on the simulated machine's clock
  double cpuPerReader = 0;   // the tool's CPU, and the simulator's, per reader, in ms
  std::uint32_t passed = 0;  // readers that passed, of kPresses * readers
};

bool Measure(int readers, const char* speed, Figures& figures, std::string& error) {
  std::unique_ptr<sim::Machine> machine =
      sim::Machine::FromWorld(nlohmann::json::parse(World(readers, speed)), error);
  if (machine == nullptr) return false;
  platform::InstallKernel(machine.get());
  OsKind = DetectOsKind();
  ResetOperatorSettings();
  IspEnabled = 1;
  UpdateConfig = UpdateConfigType{};
  const std::string rom = bench::RomFile(TransportKind::PassThrough);
  std::snprintf(UpdateConfig.RomCodeFile, sizeof UpdateConfig.RomCodeFile, "%s", rom.c_str());
  std::snprintf(UpdateConfig.AddressFile, sizeof UpdateConfig.AddressFile, "%s",
                image_fixture::AddressFileName(rom).c_str());
  std::memcpy(UpdateConfig.IdentityA, "        USB Reader      01.A", sizeof UpdateConfig.IdentityA);
  // The record on, as the sample DEVICE.TXT has it.
  UpdateConfig.HistoryActive = 1;
  std::snprintf(UpdateConfig.HistoryFile, sizeof UpdateConfig.HistoryFile, "HISTORY.CSV");
  UpdateConfig.GangReaders = kGangReadersMost;
  ResetStationState();
  std::vector<double> seconds;
  std::int64_t cpu = 0;
  figures.passed = 0;
  for (int press = 0; press < kPresses; ++press) {
    machine->Replug();
    if (DiscoverDevices(false) != 0 || DeviceTable.count != static_cast<std::uint32_t>(readers)) {
      error = "the readers were not discovered";
      return false;
    }
    BuildHardwareCode(SelectedRecord().hwRevision);
    const std::uint64_t start = machine->Clock().Micros();
    const std::int64_t cpuStart = ProcessCpuNanos();
    RunGangProgram();
    cpu += ProcessCpuNanos() - cpuStart;
    seconds.push_back(static_cast<double>(machine->Clock().Micros() - start) / 1e6);
    figures.passed += GangPressBoard.pass;
  }
  std::sort(seconds.begin(), seconds.end());
  figures.pressSeconds = seconds[seconds.size() / 2];
  figures.cpuPerReader = static_cast<double>(cpu) / 1e6 / (kPresses * readers);
  platform::InstallKernel(nullptr);
  return true;
}

}  // namespace

int main() {
  std::string error;
  if (!bench::EnterWorkDirectory(error)) {
    std::fprintf(stderr, "bench_gang: %s\n", error.c_str());
    return 1;
  }
  bench::UiSession ui;
  std::printf("gang presses on one hub, pass-through, record on; median of %d presses\n", kPresses);
  std::printf("%-5s %7s %9s %9s %7s %13s %11s %8s\n", "speed", "readers", "press s", "floor s", "x floor",
              "readers/hour", "CPU/reader", "passed");
  int worst = 0;
  for (const char* speed : {"full", "high"}) {
    const std::uint32_t rate =
        std::string(speed) == "full" ? sim::kFullSpeedBytesPerSecond : sim::kHighSpeedBytesPerSecond;
    // One reader's transfers on the bus: the image out and back once each.
    const double busSeconds =
        2.0 * static_cast<double>(sim::Bus(rate).MicrosFor(bench::LargestImage(TransportKind::PassThrough))) /
        1e6;
    double one = 0;
    for (const int readers : {1, 2, 4, 8}) {
      Figures figures;
      if (!Measure(readers, speed, figures, error)) {
        std::fprintf(stderr, "bench_gang: %s\n", error.c_str());
        return 1;
      }
      if (readers == 1) one = figures.pressSeconds;
      const double floor = one + (readers - 1) * busSeconds;
      const double ratio = figures.pressSeconds / floor;
      if (readers == 8 && ratio > 1.1) worst = 1;
      std::printf("%-5s %7d %9.3f %9.3f %7.3f %13.0f %8.2f ms %4u/%u\n", speed, readers, figures.pressSeconds,
                  floor, ratio, readers * 3600.0 / figures.pressSeconds, figures.cpuPerReader, figures.passed,
                  kPresses * readers);
    }
  }
  if (worst != 0) std::fprintf(stderr, "bench_gang: eight readers took more than 1.1 times the floor\n");
  return worst;
}
