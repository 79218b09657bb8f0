#include "production/pool_holder.h"

#include "platform/file_io.h"
#include "platform/kernel.h"
#include "production/durable_file.h"
#include "production/time_text.h"

namespace {

constexpr platform::DWORD kRemoveRetryMs = 10;
constexpr int kRemoveTries = 5;
constexpr std::size_t kTimeLength = 19;  // YYYY-MM-DD HH:MM:SS
constexpr std::size_t kClockAt = 11;     // HH:MM:SS within it

// A reader must not stop the holder from replacing or removing the file; the
// Windows 95 family knows no FILE_SHARE_DELETE (and no delete of an open file
// to refuse).
platform::DWORD ReaderShare() {
  platform::DWORD share = platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE;
  if (!IsWindows95Family()) share |= platform::FILE_SHARE_DELETE;
  return share;
}

std::string ComputerName() {
  char name[platform::MAX_COMPUTERNAME_LENGTH + 1] = {};
  platform::DWORD size = sizeof name;
  if (platform::Kernel().GetComputerNameA(name, &size) == 0 || size >= sizeof name) return "?";
  return std::string(name, size);
}

}  // namespace

std::string PoolHolderText(const PoolHolder& holder) {
  return holder.station + "," + holder.computer + "," + holder.time + "\r\n";
}

bool ParsePoolHolder(const std::string& text, PoolHolder& holder) {
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) return false;
  const std::string line = text.substr(0, text.size() - 2);
  const std::size_t first = line.find(',');
  if (first == std::string::npos || first == 0) return false;
  const std::size_t second = line.find(',', first + 1);
  if (second == std::string::npos || line.size() - second - 1 != kTimeLength) return false;
  holder =
      PoolHolder{line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)};
  return true;
}

PoolHolder ThisStationAsHolder(const std::string& station) {
  return PoolHolder{station, ComputerName(), TimeText(platform::Kernel().GetLocalTime())};
}

bool ReadPoolHolder(const std::string& path, PoolHolder& holder) {
  platform::KernelServices& kernel = platform::Kernel();
  const platform::HANDLE file =
      kernel.CreateFileA(path.c_str(), platform::GENERIC_READ, ReaderShare(), nullptr,
                         platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, 0);
  if (file == platform::INVALID_HANDLE_VALUE) return false;
  // A holder's line is short: one read has it all.
  char text[256];
  platform::DWORD count = 0;
  const bool read = kernel.ReadFile(file, text, sizeof text, &count, nullptr) != 0;
  kernel.CloseHandle(file);
  return read && count < sizeof text && ParsePoolHolder(std::string(text, count), holder);
}

bool WritePoolHolder(const std::string& path, const PoolHolder& holder, bool& wasLeft, PoolHolder& left) {
  platform::KernelServices& kernel = platform::Kernel();
  wasLeft = false;
  // CREATE_NEW first: a file already there is found without a call more in
  // the common case, where there is none.
  platform::HANDLE file =
      kernel.CreateFileA(path.c_str(), platform::GENERIC_WRITE, platform::FILE_SHARE_READ, nullptr,
                         platform::CREATE_NEW, platform::FILE_ATTRIBUTE_NORMAL, 0);
  if (file == platform::INVALID_HANDLE_VALUE) {
    if (kernel.GetLastError() != platform::ERROR_FILE_EXISTS) return false;
    wasLeft = ReadPoolHolder(path, left);
    file = kernel.CreateFileA(path.c_str(), platform::GENERIC_WRITE, platform::FILE_SHARE_READ, nullptr,
                              platform::CREATE_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL, 0);
    if (file == platform::INVALID_HANDLE_VALUE) return false;
  }
  const std::string text = PoolHolderText(holder);
  const bool written = platform::WriteBytes(file, text.data(), text.size());
  return kernel.CloseHandle(file) != 0 && written;
}

void RemovePoolHolder(const std::string& path) {
  platform::KernelServices& kernel = platform::Kernel();
  for (int tries = 1;; ++tries) {
    if (kernel.DeleteFileA(path.c_str()) != 0) return;
    if (kernel.GetLastError() != platform::ERROR_SHARING_VIOLATION || tries == kRemoveTries) return;
    kernel.Sleep(kRemoveRetryMs);
  }
}

std::string HolderClock(const PoolHolder& holder) {
  return holder.time.substr(kClockAt);
}

std::string HolderSince(const PoolHolder& holder) {
  return holder.station + " since " + HolderClock(holder);
}
