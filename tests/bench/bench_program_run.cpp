// One whole ISP command, from the button press to the counter summary, on
// each transport: the image files read and personalised, the serial
// counter read and saved, the image written and verified by a simulated
// reader that takes no time, on the virtual clock. tool_us is the tool's
// own share (its time outside the kernel calls); ui_thread_cpu_us adds the
// simulated machine's work (its strict request checks, its trace events,
// the reader's flash copies) and the host's file calls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/activity_log.h"
#include "config/update_config.h"
#include "production/production_record.h"
#include "production/run_journal.h"
#include "production/serial_counter.h"
#include "production/serial_pool.h"
#include "tests/bench/bench_session.h"
#include "update/commands.h"

namespace {

void ProgramRun(benchmark::State& state) {
  const engine::Transport& transport = engine::Transports()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(transport.name);
  bench::UiSession ui;
  std::unique_ptr<sim::Machine> machine = bench::MachineFor(transport);
  if (machine == nullptr || !bench::PrepareSession(transport)) {
    state.SkipWithError("the session could not be prepared");
    return;
  }
  ResetIspCounters();
  // Every kernel call is timed, the simulated ASPI library's routines too.
  bench::TimedKernel timed(*machine);
  platform::InstallKernel(&timed);
  std::int64_t uiThread = 0;
  std::int64_t wall = 0;
  std::int64_t inside = 0;
  std::int64_t calls = 0;
  bench::ThreadCounts counts;
  for (auto _ : state) {
    const bench::ThreadCounts countsBefore = bench::ReadThreadCounts();
    const std::int64_t cpuStart = bench::ThreadCpuNanos();
    const std::int64_t insideBefore = timed.InsideNanos();
    const std::int64_t callsBefore = timed.Calls();
    const std::int64_t wallStart = bench::WallNanos();
    IspCommand();
    wall += bench::WallNanos() - wallStart;
    uiThread += bench::ThreadCpuNanos() - cpuStart;
    inside += timed.InsideNanos() - insideBefore;
    calls += timed.Calls() - callsBefore;
    const bench::ThreadCounts countsAfter = bench::ReadThreadCounts();
    counts.voluntary += countsAfter.voluntary - countsBefore.voluntary;
    counts.involuntary += countsAfter.involuntary - countsBefore.involuntary;
    counts.faults += countsAfter.faults - countsBefore.faults;
    // The next reader is plugged in; on ASPI the operator asks for its
    // information first, so that the run confirms the reader it found.
    state.PauseTiming();
    ui.Recorder().ClearEvents();
    machine->Replug();
    if (transport.kind == TransportKind::Aspi) DiscoverDevices(false);
    state.ResumeTiming();
  }
  if (IspCounters.success != static_cast<std::uint32_t>(state.iterations()) || IspCounters.error != 0) {
    state.SkipWithError("not every run programmed the reader");
  }
  const auto perRun = [](std::int64_t total, double unit) {
    return benchmark::Counter(static_cast<double>(total) / unit, benchmark::Counter::kAvgIterations);
  };
  // The user-interface thread's CPU in a run: the tool, its dialog library,
  // the headless recorder and the simulated machine.
  state.counters["ui_thread_cpu_us"] = perRun(uiThread, 1000.0);
  // The tool's own time: the run's wall time outside the kernel calls, its
  // dialog library and the headless recorder included. It bounds the tool's
  // CPU from above: it also holds any time the scheduler took the thread
  // away outside a call (counted in preempted), and about one clock reading
  // per kernel call (clock_reads_us), both left in.
  state.counters["tool_us"] = perRun(wall - inside, 1000.0);
  state.counters["kernel_calls"] = perRun(calls, 1.0);
  state.counters["clock_reads_us"] =
      perRun(static_cast<std::int64_t>(static_cast<double>(calls) * bench::WallClockReadNanos()), 1000.0);
  // How often the thread gave up its processor in a run to wait (a file
  // flush, the simulated ASPI library's thread), and how often the
  // scheduler took it.
  state.counters["ui_thread_parked"] = perRun(counts.voluntary, 1.0);
  state.counters["preempted"] = perRun(counts.involuntary, 1.0);
  state.counters["page_faults"] = perRun(counts.faults, 1.0);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          bench::LargestImage(transport.kind));
  CloseDriver();
  platform::InstallKernel(nullptr);
}

// Five repetitions of each, shown as their median, least and most: this
// machine's noise (another guest on the host, a cold cache after a flush)
// only ever adds to a figure, so the least is the nearest to the tool's own
// cost and the median what a run usually costs.
BENCHMARK(ProgramRun)
    ->DenseRange(0, 4)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max",
                        [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

// The wall time the counter's save adds to a run on this disk: the new
// file written and flushed, renamed over the old one, the rename flushed.
void SerialSave(benchmark::State& state) {
  sim::Machine machine;
  platform::InstallKernel(&machine);
  if (!ReadSerialCounter().ok) {
    state.SkipWithError("SERIAL.TXT cannot be read");
    return;
  }
  for (auto _ : state) {
    if (!SaveSerialCounter().ok) {
      state.SkipWithError("the counter could not be saved");
      break;
    }
  }
  platform::InstallKernel(nullptr);
}

BENCHMARK(SerialSave)->UseRealTime()->Unit(benchmark::kMillisecond);

// The wall time the run journal adds to a program run: SERIAL.RUN written
// whole and flushed before sending, removed once the run has settled.
void RunJournal(benchmark::State& state) {
  sim::Machine machine;
  platform::InstallKernel(&machine);
  ResetRunJournal();
  SerialSavePending = false;
  for (auto _ : state) {
    if (!SetSerialAside("123402010000", SerialCounter).ok) {
      state.SkipWithError("the journal could not be written");
      break;
    }
    SettleRunJournal(RecordEntry{}, StepResult::Done());
  }
  platform::InstallKernel(nullptr);
}

BENCHMARK(RunJournal)->UseRealTime()->Unit(benchmark::kMillisecond);

// Every durable write of one program run together: the journal, the
// counter's save, the record's line, the journal's removal.
void DurableWrites(benchmark::State& state) {
  sim::Machine machine;
  platform::InstallKernel(&machine);
  ResetRunJournal();
  ResetProductionRecord();
  SerialSavePending = false;
  UpdateConfig = UpdateConfigType{};
  UpdateConfig.HistoryActive = 1;
  std::snprintf(UpdateConfig.HistoryFile, sizeof UpdateConfig.HistoryFile, "RUNS.CSV");
  if (!ReadSerialCounter().ok) {
    state.SkipWithError("SERIAL.TXT cannot be read");
    return;
  }
  RecordEntry outcome;
  outcome.command = "ISP";
  outcome.outcome = "PASS";
  outcome.transport = "PassThrough";
  outcome.romFile = "R64K.BIN";
  for (auto _ : state) {
    outcome.serial = "1234020100" + std::to_string(10 + SerialCounter.CNT % 90);
    const bool aside = SetSerialAside(outcome.serial, SerialCounter).ok && SaveSerialCounter().ok;
    const StepResult line = AppendProductionRecord(outcome);
    SettleRunJournal(outcome, line);
    const bool written = aside && line.ok;
    if (!written) {
      state.SkipWithError("a durable write failed");
      break;
    }
  }
  std::remove("RUNS.CSV");
  UpdateConfig = UpdateConfigType{};
  ResetProductionRecord();
  platform::InstallKernel(nullptr);
}

BENCHMARK(DurableWrites)->UseRealTime()->Unit(benchmark::kMillisecond);

// A production record of a million lines, as a busy line writes in a year or two.
constexpr int kRecordLines = 1000000;

bool WriteLargeRecord() {
  std::FILE* file = std::fopen("BIGREC.CSV", "wb");
  if (file == nullptr) return false;
  std::fprintf(file, "%s\r\n", kRecordHeader);
  for (int i = 0; i < kRecordLines; ++i) {
    const bool pass = i % 10 != 0;
    std::fprintf(
        file,
        "2024-11-23 09:%02d:%02d,ISP,PassThrough,0x01,0x02,018B3702%04X,000000000001,1234-5678,FC4.BIN,"
        "600c7f15,%s,%s\r\n",
        i / 60 % 60, i % 60, i % 0x10000, pass ? "PASS" : "FAIL",
        pass ? "" : "\"Error!!! ISP Data Verify Error, Program Fail!!!\"");
  }
  return std::fclose(file) == 0;
}

// Reading the record at start: wall time, the disk's cache warm.
void RecordLoad(benchmark::State& state) {
  sim::Machine machine;
  platform::InstallKernel(&machine);
  if (!WriteLargeRecord()) {
    state.SkipWithError("the record could not be written");
    return;
  }
  UpdateConfig = UpdateConfigType{};
  UpdateConfig.HistoryActive = 1;
  std::snprintf(UpdateConfig.HistoryFile, sizeof UpdateConfig.HistoryFile, "BIGREC.CSV");
  for (auto _ : state) {
    ResetProductionRecord();
    LoadProductionRecord();
  }
  state.counters["lines"] = kRecordLines;
  state.counters["pass_today"] = ProductionRecordTally().passToday;
  // The check each ISP run makes once its serial is known.
  const auto start = std::chrono::steady_clock::now();
  int found = 0;
  for (int i = 0; i < 100000; ++i)
    found += SerialOnRecord(i % 2 == 0 ? "018B37020011" : "018B3702FFFF") ? 1 : 0;
  state.counters["check_ns"] =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / 100000;
  state.counters["found"] = found;
  std::remove("BIGREC.CSV");
  ResetProductionRecord();
  platform::InstallKernel(nullptr);
}

BENCHMARK(RecordLoad)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// One lease of a block from the serial pool on the simulated share, wall
// time: the lock taken, POOL.TXT and the ledger read, the ledger line
// appended and flushed, POOL.TXT replaced, the lock released, SERIAL.TXT
// saved. Each lease finds the ledger one line longer; the count of leases
// is a few weeks' of a busy station.
void SerialLease(benchmark::State& state) {
  std::string error;
  const std::unique_ptr<sim::Machine> machine =
      sim::Machine::FromWorld(nlohmann::json::parse(R"({"shares": {"P:": "."}})"), error);
  platform::InstallKernel(machine.get());
  std::filesystem::create_directory("LINE");
  std::FILE* pool = std::fopen("LINE/POOL.TXT", "wb");
  std::fputs("0x1 0x2 0x100 0xffff ", pool);
  std::fclose(pool);
  UpdateConfig = UpdateConfigType{};
  UpdateConfig.SerialPoolActive = 1;
  std::snprintf(UpdateConfig.SerialPool, sizeof UpdateConfig.SerialPool, "P:\\LINE");
  UpdateConfig.SerialBlock = 10;
  std::snprintf(UpdateConfig.StationName, sizeof UpdateConfig.StationName, "S01");
  ResetSerialPool();
  SerialSavePending = false;
  std::remove("SERIAL.TXT");
  for (auto _ : state) {
    if (!LeaseBlockWhenNeeded().ok) {
      state.SkipWithError("a lease failed");
      break;
    }
    // The block used up, as its last run leaves it.
    state.PauseTiming();
    SerialCounter.CNT = SerialCounter.END;
    SaveSerialCounter();
    state.ResumeTiming();
  }
  state.counters["ledger_lines"] = static_cast<double>(state.iterations());
  std::filesystem::remove_all("LINE");
  std::remove("SERIAL.TXT");
  UpdateConfig = UpdateConfigType{};
  platform::InstallKernel(nullptr);
}

BENCHMARK(SerialLease)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(500);

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  if (!bench::EnterWorkDirectory(error)) {
    std::fprintf(stderr, "bench_program_run: %s\n", error.c_str());
    return 1;
  }
  const std::filesystem::path workDirectory = std::filesystem::current_path();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::current_path(workDirectory.parent_path());
  std::filesystem::remove_all(workDirectory);
  return 0;
}
