// The fault layer on its own: which occurrences of a command a rule hits.
#include "sim/reader_faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace sim {
namespace {

// Builds a rule from the values a case varies. A probability of 1.0 makes it fire on each
// occurrence that skip and count admit; a count of 0 sets no upper limit.
FaultRule Rule(ReaderCommand command, FaultKind kind, std::uint32_t skip, std::uint32_t count,
               double probability = 1.0) {
  FaultRule rule;
  rule.command = command;
  rule.kind = kind;
  rule.skip = skip;
  rule.count = count;
  rule.probability = probability;
  return rule;
}

// One character per occurrence: '.' when nothing fired, else the first letter of the kind's name.
std::string Pattern(FaultInjector& faults, ReaderCommand command, int occurrences) {
  std::string pattern;
  for (int i = 0; i < occurrences; ++i) {
    // Each Decide call is one occurrence and uses up rule state, so a second Pattern call on the
    // same injector carries on where the first one stopped.
    const FaultDecision decision = faults.Decide(command);
    pattern += decision.fired ? FaultKindName(decision.kind)[0] : '.';
  }
  return pattern;
}

TEST(ReaderFaults, SkipAndCountChooseTheOccurrences) {
  struct Case {
    std::uint32_t skip;
    std::uint32_t count;
    const char* pattern;
  };
  // With {1, 3} the first occurrence passes, the next three fire and the last two pass, which
  // gives ".hhh..".
  for (const Case& c :
       std::vector<Case>{{0, 0, "hhhhhh"}, {0, 2, "hh...."}, {2, 0, "..hhhh"}, {1, 3, ".hhh.."}}) {
    SCOPED_TRACE(c.pattern);
    FaultInjector faults({Rule(ReaderCommand::kEnterIsp, FaultKind::kHang, c.skip, c.count)}, 0);
    EXPECT_EQ(Pattern(faults, ReaderCommand::kEnterIsp, 6), c.pattern);
  }
}

TEST(ReaderFaults, RulesAreKeyedToTheirCommandAndTheFirstThatFiresDecides) {
  FaultInjector faults({Rule(ReaderCommand::kGetStatus, FaultKind::kCheckCondition, 0, 1),
                        Rule(ReaderCommand::kGetStatus, FaultKind::kTransportFailure, 0, 0),
                        Rule(ReaderCommand::kTransferVerify, FaultKind::kVerifyDiffers, 0, 0)},
                       0);
  // No rule names this command, so nothing fires, and the counts of the kGetStatus rules stay
  // where they were.
  EXPECT_EQ(Pattern(faults, ReaderCommand::kEnterIsp, 2), "..");
  // The second rule counts the first occurrence too, but it fires only once the first rule is spent.
  EXPECT_EQ(Pattern(faults, ReaderCommand::kGetStatus, 3), "ctt");
  // Fired takes the rule's position in the list given to the constructor.
  EXPECT_EQ(faults.Fired(0), 1u);
  EXPECT_EQ(faults.Fired(1), 2u);
  EXPECT_EQ(faults.Fired(2), 0u);
  EXPECT_EQ(Pattern(faults, ReaderCommand::kTransferVerify, 1), "v");
}

TEST(ReaderFaults, RandomFaultsRepeatForTheSameSeed) {
  const auto rules = std::vector<FaultRule>{Rule(ReaderCommand::kGetStatus, FaultKind::kHang, 0, 0, 0.3)};
  FaultInjector first(rules, 1234);
  FaultInjector again(rules, 1234);
  FaultInjector other(rules, 99);
  const std::string pattern = Pattern(first, ReaderCommand::kGetStatus, 200);
  EXPECT_EQ(Pattern(again, ReaderCommand::kGetStatus, 200), pattern);
  EXPECT_NE(Pattern(other, ReaderCommand::kGetStatus, 200), pattern);
  const auto fired = std::count(pattern.begin(), pattern.end(), 'h');
  // At 0.3 about 60 of 200 occurrences should fire. The standard deviation is about 6.5, so the
  // bounds leave more than four of them on either side.
  EXPECT_GT(fired, 30);
  EXPECT_LT(fired, 90);

  // The count limits the faults that fired, not the occurrences tried: exactly five fire, however
  // many draws come up empty in between.
  FaultInjector limited({Rule(ReaderCommand::kGetStatus, FaultKind::kHang, 0, 5, 0.3)}, 1234);
  const std::string limitedPattern = Pattern(limited, ReaderCommand::kGetStatus, 200);
  EXPECT_EQ(std::count(limitedPattern.begin(), limitedPattern.end(), 'h'), 5);
}

}  // namespace
}  // namespace sim
