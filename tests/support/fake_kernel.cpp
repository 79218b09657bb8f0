#include "tests/support/fake_kernel.h"

namespace testsupport {

using platform::BOOL;
using platform::DWORD;
using platform::HANDLE;
using platform::HKEY;
using platform::HMODULE;
using platform::LONG;

// Windows' answer to a key it never opened.
constexpr LONG kErrorInvalidHandle = 6;

HANDLE FakeKernel::CreateFileA(const char*, DWORD, DWORD, void*, DWORD, DWORD, HANDLE) {
  return platform::INVALID_HANDLE_VALUE;
}

BOOL FakeKernel::DeviceIoControl(HANDLE, DWORD, void*, DWORD, void*, DWORD, DWORD* bytesReturned, void*) {
  if (bytesReturned != nullptr) *bytesReturned = 0;
  return 0;
}

BOOL FakeKernel::CloseHandle(HANDLE) {
  return 0;
}

DWORD FakeKernel::GetLogicalDrives() {
  return 0;
}

DWORD FakeKernel::GetVersion() {
  return version_;
}

void FakeKernel::Sleep(DWORD) {}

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
  return kErrorInvalidHandle;
}

platform::LocalDate FakeKernel::GetLocalDate() {
  return date_;
}

}  // namespace testsupport
