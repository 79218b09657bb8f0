#include "config/line_keys.h"

#include <cstring>
#include <string_view>

#include "config/device_file.h"

namespace {

// Long enough to see a value that is too long, so that it is refused as
// wrong instead of read as absent: a station that silently left the pool
// would hand out its own SERIAL.TXT's serials.
constexpr int kSeenMaximum = kValueTokenSize - 3;

// The characters of a key's value; 0 when the key is absent.
int ValueOf(std::string_view key, ValueToken& value) {
  value = ValueToken{};
  const int result = LookupKey(key, kSeenMaximum, value);
  return value.found ? result - 3 : 0;
}

bool IsDecimal(const char* text, int n, std::uint32_t& number) {
  if (n == 0 || n > 4) return false;
  number = 0;
  for (int i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    number = number * 10 + static_cast<std::uint32_t>(text[i] - '0');
  }
  return true;
}

// A station's name goes into the ledger and the record as a plain field:
// printable characters without a comma or a quote.
bool IsPlainName(const char* text, int n) {
  for (int i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x21 || c > 0x7E || c == ',' || c == '"') return false;
  }
  return true;
}

}  // namespace

void LoadLineKeys(UpdateConfigType& config) {
  config.SerialPoolActive = 0;
  std::memset(config.SerialPool, 0, sizeof config.SerialPool);
  config.SerialBlock = kSerialBlockDefault;
  std::memset(config.StationName, 0, sizeof config.StationName);
  config.LineKeyWrong = nullptr;
  ValueToken value;
  const int pool = ValueOf("Serial_pool", value);
  if (pool == 0) return;
  config.SerialPoolActive = 1;
  if (pool > kSerialPoolMaximum) {
    config.LineKeyWrong = "Serial_pool";
  } else {
    std::memcpy(config.SerialPool, value.text + 1, static_cast<std::size_t>(pool));
  }
  if (const int n = ValueOf("Serial_block", value); n != 0) {
    std::uint32_t block = 0;
    if (IsDecimal(value.text + 1, n, block) && block >= 1 && block <= kSerialBlockMaximum) {
      config.SerialBlock = block;
    } else if (config.LineKeyWrong == nullptr) {
      config.LineKeyWrong = "Serial_block";
    }
  }
  if (const int n = ValueOf("Station_name", value); n != 0) {
    if (n <= kStationNameMaximum && IsPlainName(value.text + 1, n)) {
      std::memcpy(config.StationName, value.text + 1, static_cast<std::size_t>(n));
    } else if (config.LineKeyWrong == nullptr) {
      config.LineKeyWrong = "Station_name";
    }
  }
}
