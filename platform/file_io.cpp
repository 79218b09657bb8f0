/*
 * Opens, measures, reads and writes files through the kernel services. Reading starts at
 * OpenFileToRead, which turns away anything but a regular file, and ReadTextFile builds on it and
 * on ReadBytes. Handles from OpenFileToRead belong to the caller.
 */
#include "platform/file_io.h"

namespace platform {
namespace {

constexpr char kCtrlZ = 0x1A;
// A read the kernel is asked for at once: large enough for any image.
constexpr DWORD kChunk = 0x10000;

}  // namespace

bool IsRegularFile(const char* path) {
  const DWORD attributes = Kernel().GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

HANDLE OpenFileToRead(const char* path) {
  if (!IsRegularFile(path)) return INVALID_HANDLE_VALUE;
  return Kernel().CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, 0);
}

bool FileLength(HANDLE file, std::uint64_t& length) {
  DWORD high = 0;
  const DWORD low = Kernel().GetFileSize(file, &high);
  // INVALID_FILE_SIZE is also the low half of a real size: the error tells.
  if (low == INVALID_FILE_SIZE && Kernel().GetLastError() != 0) return false;
  length = (static_cast<std::uint64_t>(high) << 32) | low;
  return true;
}

std::size_t ReadBytes(HANDLE file, void* buffer, std::size_t count) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    // A count of 100000 is asked for as 65536 and then 34464 bytes. A short read just leads to
    // another; a failed or empty one ends the loop, and the caller sees both as a lower count.
    const std::size_t want = count - done < kChunk ? count - done : kChunk;
    DWORD read = 0;
    if (!Kernel().ReadFile(file, bytes + done, static_cast<DWORD>(want), &read, nullptr) || read == 0) break;
    done += read;
  }
  return done;
}

bool ReadTextFile(const char* path, std::string& text) {
  const HANDLE file = OpenFileToRead(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string raw;
  char chunk[4096];
  std::size_t count;
  while ((count = ReadBytes(file, chunk, sizeof chunk)) > 0) {
    raw.append(chunk, count);
    if (count < sizeof chunk) break;
  }
  Kernel().CloseHandle(file);
  text.clear();
  // Converted only once the whole file is in, so a CR LF split between two chunks is still seen as
  // a pair. A lone CR stays: CR CR LF becomes CR LF.
  for (std::size_t i = 0; i < raw.size() && raw[i] != kCtrlZ; ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text += raw[i];
  }
  return true;
}

bool WriteBytes(HANDLE file, const void* data, std::size_t count) {
  DWORD written = 0;
  // One call with no retry: after a short write the bytes already taken stay in the file.
  return Kernel().WriteFile(file, data, static_cast<DWORD>(count), &written, nullptr) && written == count;
}

}  // namespace platform
