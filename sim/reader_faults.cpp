/*
 * Translates fault kinds to and from their names, rules which commands a kind can be keyed to, and
 * decides for each command whether a fault strikes. The injector keeps two counters per rule, one
 * for the command's occurrences and one for the times the rule fired. Decide updates both, so it
 * must be called exactly once per command.
 */
#include "sim/reader_faults.h"

#include <array>
#include <utility>

namespace sim {

namespace {

// Indexed by the enumerator's value: a name must stand at the same place as its kind in FaultKind.
constexpr std::array<const char*, 9> kKindNames = {
    "transport_failure", "check_condition", "hang",        "answer",  "verify_differs",
    "drop_write",        "jump_fails",      "jump_status", "removed",
};

}  // namespace

const char* FaultKindName(FaultKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}

// Leaves `kind` untouched when no name matches.
bool FaultKindFromName(const std::string& name, FaultKind& kind) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (name == kKindNames[i]) {
      kind = static_cast<FaultKind>(i);
      return true;
    }
  }
  return false;
}

bool FaultAppliesTo(FaultKind kind, ReaderCommand command) {
  switch (kind) {
    case FaultKind::kTransportFailure:
    case FaultKind::kCheckCondition:
    case FaultKind::kHang:
    case FaultKind::kRemoved:
      return command != ReaderCommand::kUnknown;
    case FaultKind::kAnswer:
      return command == ReaderCommand::kGetStatus || command == ReaderCommand::kSlotCount;
    case FaultKind::kVerifyDiffers:
      return command == ReaderCommand::kTransferVerify;
    case FaultKind::kDropWrite:
      return command == ReaderCommand::kTransferProgram;
    case FaultKind::kJumpFails:
    case FaultKind::kJumpStatus:
      return command == ReaderCommand::kEnterIsp || command == ReaderCommand::kWriteBlock;
  }
  return false;
}

FaultInjector::FaultInjector(std::vector<FaultRule> rules, std::uint32_t seed) : random_(seed) {
  for (auto& rule : rules) rules_.push_back(RuleState{std::move(rule)});
}

FaultDecision FaultInjector::Decide(ReaderCommand command) {
  FaultDecision decision;
  for (auto& state : rules_) {
    if (state.rule.command != command) continue;
    ++state.seen;
    // The occurrence is counted before this test, even if an earlier rule has already fired. With
    // skip = 2 the occurrences seen as 1 and 2 pass and the third can fire.
    if (decision.fired || state.seen <= state.rule.skip) continue;
    if (state.rule.count != 0 && state.fired >= state.rule.count) continue;
    // Only random rules draw, so adding a fixed rule does not shift the others' draws.
    if (state.rule.probability < 1.0) {
      // The generator yields 0 to 4294967295, so the draw lies in 0 up to but not including 1, and
      // probability 0 never fires.
      const double draw = static_cast<double>(random_()) / 4294967296.0;
      if (draw >= state.rule.probability) continue;
    }
    ++state.fired;
    decision.fired = true;
    decision.kind = state.rule.kind;
    decision.byte = state.rule.byte;
  }
  return decision;
}

}  // namespace sim
