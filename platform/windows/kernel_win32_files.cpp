// The file calls of the kernel services on Win32.
#include <cstring>

#include "platform/windows/kernel_win32.h"

// After our own headers, as in kernel_win32.cpp.
#include <windows.h>

namespace win32 {
namespace {

::HANDLE ToHandle(platform::HANDLE h) {
  return reinterpret_cast<::HANDLE>(h);
}

}  // namespace

platform::BOOL Win32Kernel::ReadFile(platform::HANDLE file, void* buffer, platform::DWORD toRead,
                                     platform::DWORD* read, void* overlapped) {
  ::DWORD count = 0;
  const ::BOOL ok = ::ReadFile(ToHandle(file), buffer, toRead, &count, static_cast<OVERLAPPED*>(overlapped));
  // Copied out on failure too. A synchronous read at the end of a file succeeds with a count of 0,
  // so the count marks the end.
  if (read != nullptr) *read = count;
  return ok;
}

platform::BOOL Win32Kernel::WriteFile(platform::HANDLE file, const void* buffer, platform::DWORD toWrite,
                                      platform::DWORD* written, void* overlapped) {
  ::DWORD count = 0;
  const ::BOOL ok =
      ::WriteFile(ToHandle(file), buffer, toWrite, &count, static_cast<OVERLAPPED*>(overlapped));
  if (written != nullptr) *written = count;
  return ok;
}

platform::DWORD Win32Kernel::GetFileSize(platform::HANDLE file, platform::DWORD* sizeHigh) {
  ::DWORD high = 0;
  // INVALID_FILE_SIZE is also a valid low half: only the error tells.
  ::SetLastError(NO_ERROR);
  // A file of 0x1FFFFFFFF bytes gives low 0xFFFFFFFF and high 1 with the error still NO_ERROR; a
  // failure gives the same low half but sets an error. Without the reset above, a stale error
  // could make the first look like the second.
  const ::DWORD low = ::GetFileSize(ToHandle(file), &high);
  if (sizeHigh != nullptr) *sizeHigh = high;
  return low;
}

platform::DWORD Win32Kernel::SetFilePointer(platform::HANDLE file, platform::LONG distance,
                                            platform::LONG* distanceHigh, platform::DWORD moveMethod) {
  ::LONG high = distanceHigh != nullptr ? *distanceHigh : 0;
  // A null high pointer makes Windows read distance as a signed 32-bit value, so -10 moves back;
  // passing a zero high half instead would turn it into 4294967286 forward.
  const ::DWORD low =
      ::SetFilePointer(ToHandle(file), distance, distanceHigh != nullptr ? &high : nullptr, moveMethod);
  if (distanceHigh != nullptr) *distanceHigh = high;
  return low;
}

platform::BOOL Win32Kernel::FlushFileBuffers(platform::HANDLE file) {
  return ::FlushFileBuffers(ToHandle(file));
}

platform::BOOL Win32Kernel::GetFileInformationByHandle(platform::HANDLE file,
                                                       platform::BY_HANDLE_FILE_INFORMATION* information) {
  ::BY_HANDLE_FILE_INFORMATION found = {};
  if (!::GetFileInformationByHandle(ToHandle(file), &found)) return 0;
  const auto time = [](const ::FILETIME& at) {
    return platform::FILETIME{at.dwLowDateTime, at.dwHighDateTime};
  };
  information->dwFileAttributes = found.dwFileAttributes;
  information->ftCreationTime = time(found.ftCreationTime);
  information->ftLastAccessTime = time(found.ftLastAccessTime);
  information->ftLastWriteTime = time(found.ftLastWriteTime);
  information->dwVolumeSerialNumber = found.dwVolumeSerialNumber;
  information->nFileSizeHigh = found.nFileSizeHigh;
  information->nFileSizeLow = found.nFileSizeLow;
  information->nNumberOfLinks = found.nNumberOfLinks;
  information->nFileIndexHigh = found.nFileIndexHigh;
  information->nFileIndexLow = found.nFileIndexLow;
  return 1;
}

platform::DWORD Win32Kernel::GetFileAttributesA(const char* path) {
  return ::GetFileAttributesA(path);
}

platform::BOOL Win32Kernel::DeleteFileA(const char* path) {
  return ::DeleteFileA(path);
}

platform::BOOL Win32Kernel::MoveFileA(const char* from, const char* to) {
  return ::MoveFileA(from, to);
}

platform::BOOL Win32Kernel::MoveFileExA(const char* from, const char* to, platform::DWORD flags) {
  return ::MoveFileExA(from, to, flags);
}

// Windows 98 to XP have no symbolic links to files: a path is its own target.
platform::DWORD Win32Kernel::ResolveFileLinkA(const char* path, char* buffer, platform::DWORD bufferSize) {
  const std::size_t length = std::strlen(path);
  // The terminator needs room too: a path of 4 characters fits in 5 bytes and returns 4, while a
  // buffer of 4 returns 0 and stays untouched.
  if (length + 1 > bufferSize) return 0;
  std::memcpy(buffer, path, length + 1);
  return static_cast<platform::DWORD>(length);
}

platform::DWORD Win32Kernel::GetLastError() {
  // The file wrappers only copy locals after their Win32 call, so a failing call's error is still
  // in place when the caller asks next.
  return ::GetLastError();
}

}  // namespace win32
