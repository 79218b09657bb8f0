#include "sim/bus.h"

#include <algorithm>
#include <iterator>

namespace sim {

std::uint64_t Bus::MicrosFor(std::uint32_t bytes) const {
  if (bytesPerSecond_ == 0) return 0;
  return (std::uint64_t{bytes} * 1000000u + bytesPerSecond_ - 1) / bytesPerSecond_;
}

std::uint64_t Bus::Take(std::uint64_t start, std::uint64_t micros) {
  std::lock_guard guard(lock_);
  std::uint64_t at = start;
  while (micros > 0) {
    // Out of any stretch that holds `at` (stretches may touch one another).
    auto next = busy_.upper_bound(at);
    while (next != busy_.begin() && std::prev(next)->second > at) {
      at = std::prev(next)->second;
      next = busy_.upper_bound(at);
    }
    const std::uint64_t piece = next == busy_.end() ? micros : std::min(micros, next->first - at);
    auto before = next == busy_.begin() ? busy_.end() : std::prev(next);
    // Joined to the stretch it follows, so the map stays small.
    if (before != busy_.end() && before->second == at) {
      before->second = at + piece;
    } else {
      busy_[at] = at + piece;
    }
    micros -= piece;
    at += piece;
  }
  return at;
}

void Bus::ForgetBefore(std::uint64_t micros) {
  std::lock_guard guard(lock_);
  while (!busy_.empty() && busy_.begin()->second < micros) busy_.erase(busy_.begin());
}

}  // namespace sim
