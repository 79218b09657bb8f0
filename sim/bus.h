// One USB hub's bus, shared by the readers plugged into it: its bandwidth is
// handed out in time, so readers that transfer at once share it and none
// goes faster than the bus allows. A reader's own latency is not bus time.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace sim {

class Bus {
 public:
  explicit Bus(std::uint32_t bytesPerSecond) : bytesPerSecond_(bytesPerSecond) {}

  std::uint32_t BytesPerSecond() const { return bytesPerSecond_; }
  // The bus time `bytes` take at the bus's bandwidth.
  std::uint64_t MicrosFor(std::uint32_t bytes) const;
  // Takes `micros` of bus time in the free stretches from `start` on (a
  // transfer's packets fit between another reader's) and answers when the
  // last of them ends. Safe from several threads at once.
  std::uint64_t Take(std::uint64_t start, std::uint64_t micros);
  // Forgets the stretches that end before `micros`: no request starts earlier.
  void ForgetBefore(std::uint64_t micros);

 private:
  const std::uint32_t bytesPerSecond_;
  std::mutex lock_;
  std::map<std::uint64_t, std::uint64_t> busy_;  // start -> end, not overlapping
};

}  // namespace sim
