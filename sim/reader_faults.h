// Faults injected into a simulated reader, kept apart from the reader's own
// behaviour: the reader asks the injector before each command and acts on its
// decision. Every rule is keyed to one command and can be limited to a number
// of occurrences, start after a number of occurrences, or fire at random with
// a probability drawn from a seeded generator, so a run is reproducible.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sim/reader_command.h"

namespace sim {

enum class FaultKind {
  // The request does not complete: the command never reaches the reader.
  kTransportFailure,
  // The reader ends the command with a check condition and does nothing.
  kCheckCondition,
  // The reader never answers; the transport's timeout ends the request.
  kHang,
  // get_status or slot_count only: the reply's first byte (the status, the
  // slot count) answers `byte` instead of the real one.
  kAnswer,
  // transfer_verify only: the compare reports a difference even when the
  // contents are equal.
  kVerifyDiffers,
  // transfer_program only: the loader answers as if it had programmed the
  // image but the flash keeps its old contents.
  kDropWrite,
  // enter_isp or write_block (the Memory Stick jump) only: the command
  // completes but the firmware stays where it was; the status is unchanged.
  kJumpFails,
  // enter_isp or write_block only: the jump happens but the loader answers
  // `byte` instead of 0x9C.
  kJumpStatus,
  // The reader is pulled out as the command comes: neither it nor any
  // command after it completes until the reader is plugged in again.
  kRemoved,
};

// "transport_failure", "check_condition", ... as the world description spells them.
const char* FaultKindName(FaultKind kind);
bool FaultKindFromName(const std::string& name, FaultKind& kind);
// Whether a fault of this kind can be keyed to this command.
bool FaultAppliesTo(FaultKind kind, ReaderCommand command);

struct FaultRule {
  ReaderCommand command = ReaderCommand::kInquiry;
  FaultKind kind = FaultKind::kCheckCondition;
  // The byte answered by kAnswer and kJumpStatus.
  std::uint8_t byte = 0;
  // Occurrences of the command let through before the rule can fire.
  std::uint32_t skip = 0;
  // How many times the rule fires at most; 0 = without limit.
  std::uint32_t count = 0;
  // Chance that an eligible occurrence fires, 0..1.
  double probability = 1.0;
};

struct FaultDecision {
  bool fired = false;
  FaultKind kind = FaultKind::kCheckCondition;
  std::uint8_t byte = 0;
};

class FaultInjector {
 public:
  FaultInjector(std::vector<FaultRule> rules, std::uint32_t seed);

  // One occurrence of the command: every rule keyed to it counts the
  // occurrence; the first rule in order that fires decides.
  FaultDecision Decide(ReaderCommand command);

  // How often rule `index` has fired so far.
  std::uint32_t Fired(std::size_t index) const { return rules_[index].fired; }

 private:
  struct RuleState {
    FaultRule rule;
    std::uint32_t seen = 0;
    std::uint32_t fired = 0;
  };

  std::vector<RuleState> rules_;
  // The standard fixes mt19937's sequence for a seed, so runs repeat on every platform.
  std::mt19937 random_;
};

}  // namespace sim
