#include "platform/address32.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <unordered_map>

namespace platform {

namespace {

std::atomic<ConversionObserver> observer{nullptr};

Address32 Convert(const void* pointer);

Address32 Observed(const void* pointer, std::size_t length, bool routine) {
  const Address32 address = Convert(pointer);
  if (ConversionObserver watching = observer.load(std::memory_order_acquire); watching != nullptr)
    watching(Conversion{address, pointer, length, routine});
  return address;
}

}  // namespace

Address32 ToAddress32(const void* pointer, std::size_t length) {
  return Observed(pointer, length, false);
}

Address32 CodeAddress32(const void* routine) {
  return Observed(routine, 0, true);
}

void ObserveConversions(ConversionObserver watching) {
  observer.store(watching, std::memory_order_release);
}

#if UINTPTR_MAX == 0xFFFFFFFFu

namespace {
Address32 Convert(const void* pointer) {
  return static_cast<Address32>(reinterpret_cast<std::uintptr_t>(pointer));
}
}  // namespace

void* FromAddress32(Address32 address) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
}

#else

namespace {

// A ring of recent conversions. A request block's address is resolved while
// the request is outstanding, long before 4096 newer buffers have been named,
// so slots can be reused without the table growing over thousands of runs.
constexpr std::size_t kSlots = 4096;
constexpr Address32 kBase = 0x00400000u;  // where a 32-bit process has its image

struct Table {
  std::mutex lock;  // the ASPI completion thread resolves addresses too
  std::array<const void*, kSlots> pointers{};
  std::unordered_map<const void*, std::size_t> slotOf;
  std::size_t next = 0;
};

Table& table() {
  static Table t;
  return t;
}

Address32 Convert(const void* pointer) {
  if (pointer == nullptr) return 0;
  Table& t = table();
  std::lock_guard guard(t.lock);
  auto found = t.slotOf.find(pointer);
  if (found != t.slotOf.end()) return kBase + static_cast<Address32>(found->second) * 16u;
  std::size_t slot = t.next;
  t.next = (t.next + 1) % kSlots;
  if (t.pointers[slot] != nullptr) t.slotOf.erase(t.pointers[slot]);
  t.pointers[slot] = pointer;
  t.slotOf[pointer] = slot;
  return kBase + static_cast<Address32>(slot) * 16u;
}

}  // namespace

void* FromAddress32(Address32 address) {
  if (address < kBase || (address - kBase) % 16u != 0) return nullptr;
  std::size_t slot = (address - kBase) / 16u;
  if (slot >= kSlots) return nullptr;
  Table& t = table();
  std::lock_guard guard(t.lock);
  return const_cast<void*>(t.pointers[slot]);
}

#endif

}  // namespace platform
