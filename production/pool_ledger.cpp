#include "production/pool_ledger.h"

#include <cstdio>
#include <iterator>
#include <string_view>

#include "platform/file_io.h"
#include "platform/kernel.h"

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

// Whether `text` is `shape` ('d' a digit, 'h' a lower-case hex digit, any
// other character itself), or with `cut` the start of it.
bool FitsShape(std::string_view text, std::string_view shape, bool cut) {
  if (cut ? text.size() > shape.size() : text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    const bool fits = shape[i] == 'd'   ? digit
                      : shape[i] == 'h' ? digit || (c >= 'a' && c <= 'f')
                                        : c == shape[i];
    if (!fits) return false;
  }
  return true;
}

constexpr std::string_view kTimeShape = "dddd-dd-dd dd:dd:dd";

bool IsTimeText(const std::string& text) {
  return FitsShape(text, kTimeShape, false);
}

std::vector<std::string> CommaFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

// The start of a ledger line that a crash cut short: each field whole but
// the last, which is the start of its own. A line that a spreadsheet wrote
// (another time format, quotes, blanks) is none.
bool IsCutLedgerLine(const std::string& line) {
  static constexpr std::string_view kShapes[] = {kTimeShape, "", "0xhh", "0xhh", "0xhhhh", "0xhhhh"};
  const std::vector<std::string> fields = CommaFields(line);
  if (fields.size() > std::size(kShapes)) return false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const bool last = i + 1 == fields.size();
    if (i == 1) {
      if (!last && fields[i].empty()) return false;
      continue;
    }
    if (!FitsShape(fields[i], kShapes[i], last)) return false;
  }
  return true;
}

}  // namespace

std::string PoolLedgerLine(const PoolBlock& block) {
  return block.time + "," + block.station + "," + Hex2(block.CEM) + "," + Hex2(block.PC) + "," +
         Hex4(block.first) + "," + Hex4(block.last) + "\r\n";
}

bool ParsePoolLedgerLine(const std::string& line, PoolBlock& block) {
  const std::vector<std::string> fields = CommaFields(line);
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
  // A short read is the end of a file: no call more to hear it again.
  while ((read = kernel.ReadFile(file, chunk, sizeof chunk, &count, nullptr) != 0) && count > 0) {
    text.append(chunk, count);
    if (count < sizeof chunk) break;
  }
  kernel.CloseHandle(file);
  return read ? PoolRead::kRead : PoolRead::kUnreachable;
}

LedgerRead ReadLedger(const std::string& path, std::vector<PoolBlock>& blocks, std::size_t& damagedLine) {
  blocks.clear();
  damagedLine = 0;
  std::string text;
  const PoolRead read = ReadPoolFile(path, text);
  if (read == PoolRead::kUnreachable) return LedgerRead::kUnreachable;
  if (read == PoolRead::kMissing) return LedgerRead::kMissing;
  if (text.empty()) return LedgerRead::kRead;
  const std::string header = std::string(kPoolLedgerHeader) + "\r\n";
  damagedLine = 1;
  if (text.compare(0, header.size(), header) != 0) return LedgerRead::kDamaged;
  std::size_t start = header.size();
  for (;;) {
    ++damagedLine;
    const std::size_t end = text.find("\r\n", start);
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    PoolBlock block;
    // A line without its CR LF is the last one, cut short: it gave nobody a block.
    if (end != std::string::npos && ParsePoolLedgerLine(line, block)) {
      blocks.push_back(block);
    } else if (!IsCutLedgerLine(line)) {
      return LedgerRead::kDamaged;
    }
    if (end == std::string::npos) break;
    start = end + 2;
  }
  damagedLine = 0;
  return LedgerRead::kRead;
}

LedgerRead OpenLedgerForLease(const std::string& path, LeaseLedger& ledger,
                              std::vector<PoolBlock>& lastBlocks, std::size_t& damagedLine) {
  lastBlocks.clear();
  damagedLine = 0;
  ledger = LeaseLedger{};
  platform::KernelServices& kernel = platform::Kernel();
  const platform::HANDLE file = kernel.CreateFileA(
      path.c_str(), platform::GENERIC_READ | platform::GENERIC_WRITE, platform::FILE_SHARE_READ, nullptr,
      platform::OPEN_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL, 0);
  if (file == platform::INVALID_HANDLE_VALUE) return LedgerRead::kUnreachable;
  std::uint64_t length = 0;
  const std::string header = std::string(kPoolLedgerHeader) + "\r\n";
  if (!platform::FileLength(file, length)) {
    kernel.CloseHandle(file);
    return LedgerRead::kUnreachable;
  }
  ledger.file = file;
  if (length == 0) {
    ledger.prefix = header;
    return LedgerRead::kRead;
  }
  const std::uint64_t start = length > kLedgerTailBytes ? length - kLedgerTailBytes : 0;
  std::string tail(static_cast<std::size_t>(length - start), '\0');
  if (start > 0) {
    auto high = static_cast<platform::LONG>(start >> 32);
    if (kernel.SetFilePointer(file, static_cast<platform::LONG>(start & 0xffffffffu), &high,
                              platform::FILE_BEGIN) == platform::INVALID_SET_FILE_POINTER &&
        kernel.GetLastError() != 0) {
      CloseLeaseLedger(ledger);
      return LedgerRead::kUnreachable;
    }
  }
  if (platform::ReadBytes(file, tail.data(), tail.size()) != tail.size()) {
    CloseLeaseLedger(ledger);
    return LedgerRead::kUnreachable;
  }
  std::size_t from = 0;
  // Lines are counted only where the tail is the whole ledger.
  std::size_t line = 0;
  if (start == 0) {
    line = 1;
    if (tail.compare(0, header.size(), header) != 0) {
      CloseLeaseLedger(ledger);
      damagedLine = line;
      return LedgerRead::kDamaged;
    }
    from = header.size();
  } else {
    // The tail begins inside a line: its first whole line follows the first CR LF.
    const std::size_t end = tail.find("\r\n");
    from = end == std::string::npos ? tail.size() : end + 2;
  }
  // Each line as ReadLedger takes it: a block, the start of one a crash cut
  // short, or damage.
  while (from < tail.size()) {
    const std::size_t end = tail.find("\r\n", from);
    const std::string text = tail.substr(from, end == std::string::npos ? std::string::npos : end - from);
    if (line != 0) ++line;
    PoolBlock block;
    if (end != std::string::npos && ParsePoolLedgerLine(text, block)) {
      lastBlocks.push_back(block);
    } else if (!IsCutLedgerLine(text)) {
      CloseLeaseLedger(ledger);
      damagedLine = line;
      return LedgerRead::kDamaged;
    }
    if (end == std::string::npos) break;
    from = end + 2;
  }
  // A line a crash cut short keeps the new one off its own.
  if (tail.size() < 2 || tail.compare(tail.size() - 2, 2, "\r\n") != 0) ledger.prefix = "\r\n";
  return LedgerRead::kRead;
}

bool AppendLeaseLedger(LeaseLedger& ledger, const PoolBlock& block) {
  // The tail was read to the end: the file pointer is where the line goes.
  const std::string text = ledger.prefix + PoolLedgerLine(block);
  return platform::WriteBytes(ledger.file, text.data(), text.size()) &&
         platform::Kernel().FlushFileBuffers(ledger.file) != 0;
}

bool CloseLeaseLedger(LeaseLedger& ledger) {
  if (ledger.file == platform::INVALID_HANDLE_VALUE) return true;
  const bool closed = platform::Kernel().CloseHandle(ledger.file) != 0;
  ledger.file = platform::INVALID_HANDLE_VALUE;
  return closed;
}
