#include "production/pool_ledger.h"

#include <cstdio>

#include "platform/file_io.h"
#include "platform/kernel.h"
#include "production/durable_file.h"

namespace {

std::string Hex2(std::uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(value));
  return text;
}

std::string Hex4(std::uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(value));
  return text;
}

// A text "0x" and exactly `digits` lower-case hex digits, as the ledger writes them.
bool ParseFixedHex(const std::string& text, std::size_t digits, std::uint32_t& value) {
  if (text.size() != digits + 2 || text[0] != '0' || text[1] != 'x') return false;
  value = 0;
  for (std::size_t i = 2; i < text.size(); ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return true;
}

bool IsTimeText(const std::string& text) {
  static constexpr char kShape[] = "dddd-dd-dd dd:dd:dd";
  if (text.size() != sizeof kShape - 1) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
  }
  return true;
}

}  // namespace

std::string PoolLedgerLine(const PoolBlock& block) {
  return block.time + "," + block.station + "," + Hex2(block.CEM) + "," + Hex2(block.PC) + "," +
         Hex4(block.first) + "," + Hex4(block.last) + "\r\n";
}

bool ParsePoolLedgerLine(const std::string& line, PoolBlock& block) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  std::string last = fields.back();
  if (!last.empty() && last.back() == '\r') last.pop_back();
  if (fields.size() != 6 || !IsTimeText(fields[0]) || fields[1].empty()) return false;
  PoolBlock parsed{fields[0], fields[1]};
  if (!ParseFixedHex(fields[2], 2, parsed.CEM) || !ParseFixedHex(fields[3], 2, parsed.PC) ||
      !ParseFixedHex(fields[4], 4, parsed.first) || !ParseFixedHex(last, 4, parsed.last) ||
      parsed.first > parsed.last)
    return false;
  block = parsed;
  return true;
}

PoolRead ReadPoolFile(const std::string& path, std::string& text) {
  text.clear();
  platform::KernelServices& kernel = platform::Kernel();
  const platform::HANDLE file = kernel.CreateFileA(
      path.c_str(), platform::GENERIC_READ, platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE, nullptr,
      platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, 0);
  if (file == platform::INVALID_HANDLE_VALUE)
    return kernel.GetLastError() == platform::ERROR_FILE_NOT_FOUND ? PoolRead::kMissing
                                                                   : PoolRead::kUnreachable;
  char chunk[4096];
  platform::DWORD count = 0;
  bool read = true;
  while ((read = kernel.ReadFile(file, chunk, sizeof chunk, &count, nullptr) != 0) && count > 0)
    text.append(chunk, count);
  kernel.CloseHandle(file);
  return read ? PoolRead::kRead : PoolRead::kUnreachable;
}

LedgerRead ReadLedger(const std::string& path, std::vector<PoolBlock>& blocks) {
  blocks.clear();
  std::string text;
  const PoolRead read = ReadPoolFile(path, text);
  if (read == PoolRead::kUnreachable) return LedgerRead::kUnreachable;
  if (text.empty()) return LedgerRead::kRead;
  const std::string header = std::string(kPoolLedgerHeader) + "\r\n";
  if (text.compare(0, header.size(), header) != 0) return LedgerRead::kDamaged;
  std::size_t start = header.size();
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    PoolBlock block;
    if (ParsePoolLedgerLine(text.substr(start, end - start), block)) blocks.push_back(block);
  }
  return LedgerRead::kRead;
}

bool AppendLedger(const std::string& path, const PoolBlock& block) {
  platform::KernelServices& kernel = platform::Kernel();
  const platform::HANDLE file = kernel.CreateFileA(
      path.c_str(), platform::GENERIC_READ | platform::GENERIC_WRITE, platform::FILE_SHARE_READ, nullptr,
      platform::OPEN_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL, 0);
  if (file == platform::INVALID_HANDLE_VALUE) return false;
  std::uint64_t length = 0;
  bool ok = platform::FileLength(file, length);
  std::string text;
  if (ok && length == 0) {
    text = std::string(kPoolLedgerHeader) + "\r\n";
  } else {
    ok = ok && FreshLinePrefix(file, length, "\r\n", "\r\n", text);
  }
  text += PoolLedgerLine(block);
  ok =
      ok && kernel.SetFilePointer(file, 0, nullptr, platform::FILE_END) != platform::INVALID_SET_FILE_POINTER;
  ok = ok && platform::WriteBytes(file, text.data(), text.size());
  ok = ok && kernel.FlushFileBuffers(file) != 0;
  ok = kernel.CloseHandle(file) != 0 && ok;
  return ok;
}
