// ISP commands one after another on the five transports, each transport's
// reader failing at random (every fault kind, seeded) and re-plugged after
// every command, as a line hands one reader after another to the tool. What
// it checks is what a line must never see: two readers that passed with one
// serial, a reader that passed without the serial the run reports, or a
// counter that moved other than once per pass.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "app/activity_log.h"
#include "devicelink/transport_select.h"
#include "production/serial_counter.h"
#include "sim/reader.h"
#include "tests/bench/bench_session.h"
#include "update/commands.h"
#include "update/run_outcome.h"

namespace bench {

struct SerialSoakResult {
  int runs = 0;
  int passes = 0;
  std::uint32_t firstCount = 0;
  std::uint32_t lastCount = 0;
  std::string problem;  // the first thing that went wrong; empty when nothing did
};

// Every fault kind on a command it applies to, each firing now and then.
inline nlohmann::json SoakFaults() {
  const char* rules[][2] = {
      {"enter_isp", "transport_failure"},
      {"get_status", "check_condition"},
      {"transfer_program", "hang"},
      {"get_status", "answer"},
      {"transfer_verify", "verify_differs"},
      {"transfer_program", "drop_write"},
      {"enter_isp", "jump_fails"},
      {"enter_isp", "jump_status"},
      {"transfer_verify", "check_condition"},
      {"inquiry", "transport_failure"},
  };
  nlohmann::json faults = nlohmann::json::array();
  for (const auto& [command, kind] : rules) {
    nlohmann::json rule = {{"command", command}, {"kind", kind}, {"probability", 0.04}};
    if (std::string(kind) == "answer" || std::string(kind) == "jump_status") rule["byte"] = 0x33u;
    faults.push_back(rule);
  }
  return faults;
}

inline std::string SerialOfReader(sim::Reader& reader) {
  const auto& serial = reader.Identity().serial;
  return std::string(serial.begin(), serial.end());
}

// `runs` ISP commands, transport after transport, in the current working
// directory as EnterWorkDirectory leaves it.
inline SerialSoakResult RunSerialSoak(std::uint32_t seed, int runs) {
  SerialSoakResult result;
  UiSession ui;
  std::vector<std::unique_ptr<sim::Machine>> machines;
  for (const engine::Transport& transport : engine::Transports()) {
    nlohmann::json world = nlohmann::json::parse(WorldFor(transport));
    world["readers"][0]["faults"] = SoakFaults();
    world["readers"][0]["fault_seed"] = seed + static_cast<std::uint32_t>(machines.size());
    std::string error;
    machines.push_back(sim::Machine::FromWorld(world, error));
    if (machines.back() == nullptr) {
      result.problem = "world: " + error;
      return result;
    }
  }
  ResetIspCounters();
  SerialSavePending = false;
  platform::InstallKernel(machines.front().get());
  if (!ReadSerialCounter().ok) {
    platform::InstallKernel(nullptr);
    result.problem = "SERIAL.TXT cannot be read";
    return result;
  }
  result.firstCount = SerialCounter.CNT;
  std::set<std::string> given;
  for (int run = 0; run < runs && result.problem.empty(); ++run) {
    const engine::Transport& transport = engine::Transports()[static_cast<std::size_t>(run) % 5];
    sim::Machine& machine = *machines[static_cast<std::size_t>(run) % 5];
    platform::InstallKernel(&machine);
    if (!PrepareSession(transport)) {
      // A fault during the session's own set-up is the line's business, not the tool's.
      machine.Replug();
      continue;
    }
    if (transport.kind == TransportKind::Aspi) DiscoverDevices(false);
    const std::uint32_t before = IspCounters.success;
    const std::uint32_t runsBefore = LastRunOutcome.number;
    IspCommand();
    CloseDriver();
    machine.Replug();
    ui.Recorder().ClearEvents();
    ++result.runs;
    const bool passed = IspCounters.success == before + 1;
    const std::string label = "run " + std::to_string(run) + " on " + transport.name + ": ";
    // A command that found no reader to program (a fault during its own
    // scan) makes no run and leaves the last outcome as it was.
    const bool ranNow = LastRunOutcome.number != runsBefore;
    if (passed != (ranNow && LastRunOutcome.verdict == RunVerdict::kPass)) {
      result.problem = label + "the count and the outcome disagree";
    } else if (passed) {
      ++result.passes;
      const std::string serial = LastRunOutcome.serial;
      if (!given.insert(serial).second) result.problem = label + "serial " + serial + " given twice";
      if (SerialOfReader(*machine.Readers()[0]) != serial)
        result.problem = label + "the reader carries " + SerialOfReader(*machine.Readers()[0]) +
                         " after a pass with " + serial;
    }
    if (!machine.Violations().empty()) result.problem = label + "refused: " + machine.Violations().front();
  }
  // What the next session would start from.
  platform::InstallKernel(machines.front().get());
  SerialCounter = SerialCounterType{};
  if (!ReadSerialCounter().ok && result.problem.empty())
    result.problem = "SERIAL.TXT cannot be read at the end";
  result.lastCount = SerialCounter.CNT;
  platform::InstallKernel(nullptr);
  if (result.problem.empty() &&
      result.lastCount != result.firstCount + static_cast<std::uint32_t>(result.passes))
    result.problem = "the counter ends at " + std::to_string(result.lastCount) + " after " +
                     std::to_string(result.passes) + " passes from " + std::to_string(result.firstCount);
  return result;
}

}  // namespace bench
