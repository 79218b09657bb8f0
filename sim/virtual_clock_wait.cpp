// The real-time part of the virtual clock: a wait in slices, so that a
// front end hears how long it has lasted.
#include <algorithm>
#include <chrono>
#include <thread>

#include "sim/machine.h"

namespace sim {
namespace {

constexpr std::chrono::microseconds kReportEvery{VirtualClock::kReportEveryMicros};

}  // namespace

void VirtualClock::AdvanceReal(std::uint64_t micros) {
  std::this_thread::sleep_for(std::chrono::microseconds(micros));
  micros_.fetch_add(micros, std::memory_order_acq_rel);
}

void VirtualClock::WaitReal(std::uint64_t micros, bool report) {
  const auto length = std::chrono::microseconds(micros);
  if (!report || !waitListener_ || length < kReportEvery) {
    std::this_thread::sleep_for(length);
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const auto waited =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    if (waited >= length) break;
    waitListener_(static_cast<std::uint64_t>(waited.count()), false);
    std::this_thread::sleep_for(std::min(kReportEvery, length - waited));
  }
  waitListener_(micros, true);
}

}  // namespace sim
