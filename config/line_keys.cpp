#include "config/line_keys.h"

#include <cstring>
#include <string>
#include <string_view>

#include "config/device_file.h"
#include "platform/file_io.h"

namespace {

// Long enough to see a value that is too long, so that it is refused as
// wrong instead of read as absent: a station that silently left the pool
// would hand out its own SERIAL.TXT's serials.
constexpr int kSeenMaximum = kValueTokenSize - 3;

// The characters of a key's value; 0 when the key is absent.
int ValueOf(const std::string& text, std::string_view key, ValueToken& value) {
  const int result = LookupKeyIn(text, key, kSeenMaximum, value);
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

// The name before its first dot, in upper case: Windows takes a file name
// by it in any letter case.
std::string BaseName(std::string_view name) {
  std::string base(name.substr(0, name.find('.')));
  for (char& c : base) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return base;
}

// The devices Windows opens for a file of that base name, with any
// extension: NUL.LCK would be the null device, which every station opens.
bool IsDeviceName(const std::string& base) {
  static constexpr const char* kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
  for (const char* device : kDevices)
    if (base == device) return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' &&
         base[3] <= '9';
}

}  // namespace

bool IsPlainStationName(std::string_view name) {
  if (name.empty() || name.size() > static_cast<std::size_t>(kStationNameMaximum)) return false;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x21 || c > 0x7E || c == ',' || c == '"') return false;
    // Not in a file name: the station's lock would be another path.
    if (std::strchr("\\/:*?<>|", ch) != nullptr) return false;
  }
  // POOL.LCK is the pool's own lock.
  const std::string base = BaseName(name);
  return base != "POOL" && !IsDeviceName(base);
}

void LoadLineKeys(UpdateConfigType& config) {
  config.SerialPoolActive = 0;
  std::memset(config.SerialPool, 0, sizeof config.SerialPool);
  config.SerialBlock = kSerialBlockDefault;
  std::memset(config.StationName, 0, sizeof config.StationName);
  config.StationNameRefused = 0;
  config.LineKeyWrong = nullptr;
  auto wrong = [&config](const char* key) {
    if (config.LineKeyWrong == nullptr) config.LineKeyWrong = key;
  };
  config.HistoryKeyWrong = 0;
  std::string text;
  if (!platform::ReadTextFile("DEVICE.TXT", text)) return;
  ValueToken value;
  // An empty or too long History_file keeps the record on with the record's
  // own text; any other line meant as it that cannot be read, with this one.
  const int history = LookupKeyIn(text, "History_file", kSeenMaximum, value);
  value.found = value.found || history == 2;
  if (KeyEntryUnreadable(text, "History_file", value)) {
    config.HistoryActive = 1;
    config.HistoryKeyWrong = 1;
  }
  const int pool = ValueOf(text, "Serial_pool", value);
  // A line meant as Serial_pool keeps the station in the pool even where it
  // cannot be read: a station that silently left it would count on from its
  // own SERIAL.TXT into another station's block.
  const bool poolUnread = KeyEntryUnreadable(text, "Serial_pool", value);
  if (pool != 0 || poolUnread) config.SerialPoolActive = 1;
  if (poolUnread || pool > kSerialPoolMaximum) {
    wrong("Serial_pool");
  } else if (pool != 0) {
    std::memcpy(config.SerialPool, value.text + 1, static_cast<std::size_t>(pool));
  }
  // Read with or without a pool: a line that cannot be read is wrong either
  // way, though only a pool makes use of the values.
  const int block = ValueOf(text, "Serial_block", value);
  if (KeyEntryUnreadable(text, "Serial_block", value)) {
    wrong("Serial_block");
  } else if (block != 0) {
    std::uint32_t number = 0;
    if (IsDecimal(value.text + 1, block, number) && number >= 1 && number <= kSerialBlockMaximum) {
      if (config.SerialPoolActive != 0) config.SerialBlock = number;
    } else {
      wrong("Serial_block");
    }
  }
  const int name = ValueOf(text, "Station_name", value);
  if (KeyEntryUnreadable(text, "Station_name", value)) {
    wrong("Station_name");
    config.StationNameRefused = 1;
  } else if (name != 0) {
    const std::string_view station(value.text + 1, static_cast<std::size_t>(name));
    if (!IsPlainStationName(station)) {
      wrong("Station_name");
      config.StationNameRefused = 1;
    } else if (config.SerialPoolActive != 0) {
      std::memcpy(config.StationName, station.data(), station.size());
    }
  }
}
