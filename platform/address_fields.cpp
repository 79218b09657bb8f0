#include "platform/address_fields.h"

#include <algorithm>

#include "platform/bytes.h"

namespace platform {
namespace {

AddressWatch* active = nullptr;
// A request names a handful of buffers; a burst of conversions with no
// kernel call between them keeps only the latest.
constexpr std::size_t kKept = 16;

// The conversions of the calling thread since its last kernel call: a gang
// press's readers call from threads of their own. Plain data, so that no
// thread has anything to destroy when it ends (the Windows program's
// runtime would import a wide-character call for that).
struct Recent {
  Conversion items[kKept];
  std::size_t count = 0;
};
thread_local Recent recent;

}  // namespace

AddressWatch::AddressWatch() {
  active = this;
  ObserveConversions(&AddressWatch::Observe);
}

AddressWatch::~AddressWatch() {
  ObserveConversions(nullptr);
  active = nullptr;
}

void AddressWatch::Observe(const Conversion& conversion) {
  if (active == nullptr || conversion.address == 0) return;
  if (recent.count == kKept) {
    std::copy(recent.items + 1, recent.items + kKept, recent.items);
    --recent.count;
  }
  recent.items[recent.count++] = conversion;
}

std::vector<AddressField> AddressWatch::Take(const void* block, std::size_t length) {
  const std::vector<Conversion> taken(recent.items, recent.items + recent.count);
  recent.count = 0;
  std::vector<AddressField> fields;
  if (block == nullptr) return fields;
  const auto* bytes = static_cast<const std::uint8_t*>(block);
  for (const Conversion& c : taken) {
    for (std::size_t at = 0; at + 4 <= length; at += 4) {
      if (bytes::GetLe32(bytes + at) != c.address) continue;
      const bool known =
          std::any_of(fields.begin(), fields.end(), [&](const AddressField& f) { return f.at == at; });
      if (!known)
        fields.push_back(
            AddressField{at, static_cast<std::uint8_t*>(const_cast<void*>(c.pointer)), c.length, c.routine});
      break;
    }
  }
  std::sort(fields.begin(), fields.end(),
            [](const AddressField& a, const AddressField& b) { return a.at < b.at; });
  return fields;
}

}  // namespace platform
