/*
 * Creates a file, emptying an existing one, and appends lines through a handle that doubles as the
 * opened flag.
 */
#include "platform/windows/file_sink.h"

// After our own headers, as in kernel_win32.cpp.
#include <windows.h>

namespace win32 {

FileSink::FileSink(const char* path)
    : file_(reinterpret_cast<platform::HANDLE>(::CreateFileA(
          path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr))) {}

FileSink::~FileSink() {
  if (Opened()) ::CloseHandle(reinterpret_cast<::HANDLE>(file_));
}

void FileSink::WriteLine(const std::string& line) {
  if (!Opened()) return;
  // Joining the newline first lets line and ending go out in a single WriteFile call.
  const std::string text = line + "\n";
  ::DWORD written = 0;
  ::WriteFile(reinterpret_cast<::HANDLE>(file_), text.data(), static_cast<::DWORD>(text.size()), &written,
              nullptr);
}

}  // namespace win32
