/*
 * Answers kernel calls in three ways. File calls go to one sim::HostFiles object, which also
 * supplies the last error; version, date and tick count come from fields that a test sets or Sleep
 * advances; devices, libraries and the registry get fixed failures. CreateFileA is the only source
 * of handles, and the other file calls pass them on to the same object. Nothing here waits, so a
 * test's clock moves only as far as the code under test sleeps.
 */
#include "tests/support/fake_kernel.h"

#include <cstring>
#include <string_view>

namespace testsupport {

using platform::BOOL;
using platform::DWORD;
using platform::HANDLE;
using platform::HKEY;
using platform::HMODULE;
using platform::LONG;

// Windows' answer to a key it never opened.
constexpr LONG kErrorInvalidHandle = 6;

HANDLE FakeKernel::CreateFileA(const char* path, DWORD access, DWORD share, void*, DWORD creation, DWORD,
                               HANDLE) {
  if (path == nullptr || std::string_view(path).substr(0, 4) == "\\\\.\\")
    return platform::INVALID_HANDLE_VALUE;
  const HANDLE handle = files_.Open(nextFile_, path, access, share, creation);
  // Numbers start at 0x100 and go up by 4, and only after a success, so a failed open uses none
  // up.
  if (handle != platform::INVALID_HANDLE_VALUE) nextFile_ += 4;
  return handle;
}

BOOL FakeKernel::DeviceIoControl(HANDLE, DWORD, void*, DWORD, void*, DWORD, DWORD* bytesReturned, void*) {
  if (bytesReturned != nullptr) *bytesReturned = 0;
  return 0;
}

BOOL FakeKernel::CloseHandle(HANDLE handle) {
  return files_.Close(handle);
}

DWORD FakeKernel::GetLogicalDrives() {
  return 0;
}

DWORD FakeKernel::GetVersion() {
  return version_;
}

void FakeKernel::Sleep(DWORD milliseconds) {
  // Sleep(50) called twice makes GetTickCount return 100, with no real time spent.
  ticks_ += milliseconds;
}

platform::DWORD FakeKernel::GetTickCount() {
  return ticks_;
}

HMODULE FakeKernel::LoadLibraryA(const char*) {
  return 0;
}

platform::FARPROC FakeKernel::GetProcAddress(HMODULE, const char*) {
  return nullptr;
}

BOOL FakeKernel::FreeLibrary(HMODULE) {
  return 0;
}

LONG FakeKernel::RegOpenKeyExA(HKEY, const char*, DWORD, DWORD, HKEY* result) {
  if (result != nullptr) *result = 0;
  return platform::ERROR_FILE_NOT_FOUND;
}

LONG FakeKernel::RegQueryValueExA(HKEY, const char*, DWORD*, DWORD*, std::uint8_t*, DWORD*) {
  return platform::ERROR_FILE_NOT_FOUND;
}

LONG FakeKernel::RegCloseKey(HKEY) {
  // RegOpenKeyExA never hands out a key, so whatever is closed here was not opened.
  return kErrorInvalidHandle;
}

platform::LocalDate FakeKernel::GetLocalDate() {
  return date_;
}

platform::LocalTime FakeKernel::GetLocalTime() {
  // The time of day is constant: SetLocalDate changes the date, but Sleep moves neither.
  return platform::LocalTime{date_, 8, 0, 0};
}

platform::BOOL FakeKernel::GetComputerNameA(char* buffer, DWORD* size) {
  static constexpr char kName[] = "FAKEPC";
  // The buffer needs 7 bytes, six letters and the terminator. On success the size becomes 6,
  // without the terminator; on failure it is left alone.
  if (size == nullptr || *size < sizeof kName) return 0;
  std::memcpy(buffer, kName, sizeof kName);
  *size = sizeof kName - 1;
  return 1;
}

DWORD FakeKernel::SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) {
  return files_.Seek(file, distance, distanceHigh, method);
}

BOOL FakeKernel::ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void*) {
  return files_.Read(file, buffer, toRead, read);
}

BOOL FakeKernel::WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void*) {
  return files_.Write(file, buffer, toWrite, written);
}

DWORD FakeKernel::GetFileSize(HANDLE file, DWORD* sizeHigh) {
  return files_.Size(file, sizeHigh);
}

BOOL FakeKernel::FlushFileBuffers(HANDLE file) {
  return files_.Flush(file);
}

BOOL FakeKernel::GetFileInformationByHandle(HANDLE file, platform::BY_HANDLE_FILE_INFORMATION* information) {
  return files_.Information(file, information);
}

DWORD FakeKernel::GetFileAttributesA(const char* path) {
  return files_.Attributes(path);
}

BOOL FakeKernel::DeleteFileA(const char* path) {
  return files_.Delete(path);
}

BOOL FakeKernel::MoveFileA(const char* from, const char* to) {
  // The top bit of GetVersion's result marks the Windows 95 family. It is passed on before each
  // move because SetVersion may have changed it since the last one.
  files_.SetWindows95Family((version_ & 0x80000000u) != 0);
  return files_.Move(from, to);
}

BOOL FakeKernel::MoveFileExA(const char* from, const char* to, DWORD flags) {
  files_.SetWindows95Family((version_ & 0x80000000u) != 0);
  return files_.MoveEx(from, to, flags);
}

DWORD FakeKernel::ResolveFileLinkA(const char* path, char* buffer, DWORD bufferSize) {
  return files_.ResolveLink(path, buffer, bufferSize);
}

// Calls that do not reach files_, such as DeviceIoControl and LoadLibraryA, leave this value as it
// was.
DWORD FakeKernel::GetLastError() {
  return files_.LastError();
}

}  // namespace testsupport
