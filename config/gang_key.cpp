#include "config/gang_key.h"

#include <string_view>

#include "config/device_file.h"

namespace {

// Long enough to see a value that is too long, so that it is refused as
// wrong instead of read as absent: a station that silently fell back to one
// reader would leave the others on the hub unprogrammed.
constexpr int kSeenMaximum = 8;

}  // namespace

void LoadGangKey(UpdateConfigType& config) {
  config.GangReaders = 0;
  config.GangKeyWrong = 0;
  ValueToken value;
  const int result = LookupKey("Gang_readers", kSeenMaximum, value);
  if (!value.found && !value.entry) return;
  const int n = value.found ? result - 3 : 0;
  std::uint32_t readers = 0;
  bool decimal = n >= 1 && n <= 2;
  for (int i = 1; decimal && i <= n; ++i) {
    const char c = value.text[i];
    decimal = c >= '0' && c <= '9';
    readers = readers * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (decimal && readers >= kGangReadersLeast && readers <= kGangReadersMost) {
    config.GangReaders = readers;
  } else {
    config.GangKeyWrong = 1;
  }
}
