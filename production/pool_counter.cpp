#include "production/pool_counter.h"

#include <cstdio>

#include "platform/file_io.h"
#include "production/durable_file.h"
#include "production/hex_field.h"

namespace {

constexpr std::uint32_t kMaxByte = 255;
constexpr std::uint32_t kMaxCount = 65535;
// More than any POOL.TXT the tool or a hand could mean: a longer file is
// read as far as this and found damaged.
constexpr std::size_t kCounterBytes = 256;

}  // namespace

bool ParsePoolCounter(const std::string& text, PoolCounter& counter) {
  unsigned long long values[4] = {};
  std::size_t count = 0;
  if (!ParseHexFields(text, values, 4, count) || count != 4) return false;
  if (values[0] > kMaxByte || values[1] > kMaxByte || values[3] > kMaxCount || values[2] > values[3] + 1)
    return false;
  counter = PoolCounter{static_cast<std::uint32_t>(values[0]), static_cast<std::uint32_t>(values[1]),
                        static_cast<std::uint32_t>(values[2]), static_cast<std::uint32_t>(values[3])};
  return true;
}

std::string PoolCounterText(const PoolCounter& counter) {
  char text[64];
  std::snprintf(text, sizeof text, "0x%x 0x%x 0x%x 0x%x ", static_cast<unsigned>(counter.CEM),
                static_cast<unsigned>(counter.PC), static_cast<unsigned>(counter.NEXT),
                static_cast<unsigned>(counter.LAST));
  return text;
}

CounterOpen OpenPoolCounterForLease(const std::string& path, LeaseCounter& counter) {
  counter = LeaseCounter{};
  platform::KernelServices& kernel = platform::Kernel();
  // Readers beside the lease (the line report, a supervisor's look) may
  // read it; nobody else writes it while the pool is held.
  const platform::HANDLE file = kernel.CreateFileA(
      path.c_str(), platform::GENERIC_READ | platform::GENERIC_WRITE, platform::FILE_SHARE_READ, nullptr,
      platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, 0);
  if (file == platform::INVALID_HANDLE_VALUE) {
    switch (kernel.GetLastError()) {
      case platform::ERROR_FILE_NOT_FOUND:
        return CounterOpen::kMissing;
      case platform::ERROR_ACCESS_DENIED:
      case platform::ERROR_SHARING_VIOLATION:
        return CounterOpen::kRefused;
      default:
        return CounterOpen::kUnreachable;
    }
  }
  char bytes[kCounterBytes];
  platform::DWORD count = 0;
  // One read: a short one is the end of the file.
  if (kernel.ReadFile(file, bytes, sizeof bytes, &count, nullptr) == 0) {
    kernel.CloseHandle(file);
    return CounterOpen::kUnreachable;
  }
  counter.file = file;
  counter.text.assign(bytes, count);
  counter.whole = count < sizeof bytes;
  return CounterOpen::kOpen;
}

bool SavePoolCounterForLease(LeaseCounter& open, const PoolCounter& counter, const std::string& path,
                             const std::string& temp) {
  platform::KernelServices& kernel = platform::Kernel();
  const std::string text = PoolCounterText(counter);
  if (text.size() < open.text.size()) {
    ClosePoolCounterForLease(open);
    return ReplaceFileDurably(path, temp, text);
  }
  // The file pointer is the client's own: moving it costs no round trip.
  bool saved = kernel.SetFilePointer(open.file, 0, nullptr, platform::FILE_BEGIN) == 0;
  saved = saved && platform::WriteBytes(open.file, text.data(), text.size());
  saved = saved && kernel.FlushFileBuffers(open.file) != 0;
  saved = kernel.CloseHandle(open.file) != 0 && saved;
  open.file = platform::INVALID_HANDLE_VALUE;
  return saved;
}

void ClosePoolCounterForLease(LeaseCounter& open) {
  if (open.file == platform::INVALID_HANDLE_VALUE) return;
  platform::Kernel().CloseHandle(open.file);
  open.file = platform::INVALID_HANDLE_VALUE;
}
