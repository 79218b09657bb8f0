#include "platform/windows/kernel_win32.h"

// After our own headers: windows.h defines the Windows constants as macros,
// which would rewrite the names the platform layer declares.
#include <windows.h>

namespace win32 {
namespace {

// The platform layer carries handles as integers of pointer width; Windows
// carries them as pointers. The bits are the same (INVALID_HANDLE_VALUE is
// all ones on both sides).
::HANDLE ToHandle(platform::HANDLE h) {
  return reinterpret_cast<::HANDLE>(h);
}
platform::HANDLE FromHandle(::HANDLE h) {
  return reinterpret_cast<platform::HANDLE>(h);
}
::HKEY ToKey(platform::HKEY k) {
  return reinterpret_cast<::HKEY>(k);
}

static_assert(sizeof(platform::DWORD) == sizeof(::DWORD));
static_assert(sizeof(platform::LONG) == sizeof(::LONG));
static_assert(sizeof(platform::HANDLE) == sizeof(::HANDLE));

}  // namespace

platform::HANDLE Win32Kernel::CreateFileA(const char* path, platform::DWORD desiredAccess,
                                          platform::DWORD shareMode, void* securityAttributes,
                                          platform::DWORD creationDisposition,
                                          platform::DWORD flagsAndAttributes, platform::HANDLE templateFile) {
  return FromHandle(::CreateFileA(path, desiredAccess, shareMode,
                                  static_cast<SECURITY_ATTRIBUTES*>(securityAttributes), creationDisposition,
                                  flagsAndAttributes, ToHandle(templateFile)));
}

platform::BOOL Win32Kernel::DeviceIoControl(platform::HANDLE device, platform::DWORD ioControlCode,
                                            void* inBuffer, platform::DWORD inBufferSize, void* outBuffer,
                                            platform::DWORD outBufferSize, platform::DWORD* bytesReturned,
                                            void* overlapped) {
  // The system may pass no count; Windows wants one for a synchronous request.
  ::DWORD returned = 0;
  ::BOOL ok = ::DeviceIoControl(ToHandle(device), ioControlCode, inBuffer, inBufferSize, outBuffer,
                                outBufferSize, &returned, static_cast<OVERLAPPED*>(overlapped));
  if (bytesReturned != nullptr) *bytesReturned = returned;
  return ok;
}

platform::BOOL Win32Kernel::CloseHandle(platform::HANDLE handle) {
  return ::CloseHandle(ToHandle(handle));
}

platform::DWORD Win32Kernel::GetLogicalDrives() {
  return ::GetLogicalDrives();
}

platform::DWORD Win32Kernel::GetVersion() {
  return ::GetVersion();
}

void Win32Kernel::Sleep(platform::DWORD milliseconds) {
  ::Sleep(milliseconds);
}

platform::DWORD Win32Kernel::GetTickCount() {
  return ::GetTickCount();
}

platform::HMODULE Win32Kernel::LoadLibraryA(const char* fileName) {
  return reinterpret_cast<platform::HMODULE>(::LoadLibraryA(fileName));
}

platform::FARPROC Win32Kernel::GetProcAddress(platform::HMODULE module, const char* procName) {
  // Routines travel as one generic function type; the caller casts back.
  return reinterpret_cast<platform::FARPROC>(::GetProcAddress(reinterpret_cast<::HMODULE>(module), procName));
}

platform::BOOL Win32Kernel::FreeLibrary(platform::HMODULE module) {
  return ::FreeLibrary(reinterpret_cast<::HMODULE>(module));
}

platform::LONG Win32Kernel::RegOpenKeyExA(platform::HKEY key, const char* subKey, platform::DWORD options,
                                          platform::DWORD samDesired, platform::HKEY* result) {
  ::HKEY opened = nullptr;
  ::LONG status = ::RegOpenKeyExA(ToKey(key), subKey, options, samDesired, &opened);
  if (result != nullptr) *result = reinterpret_cast<platform::HKEY>(opened);
  return status;
}

platform::LONG Win32Kernel::RegQueryValueExA(platform::HKEY key, const char* valueName,
                                             platform::DWORD* reserved, platform::DWORD* type,
                                             std::uint8_t* data, platform::DWORD* dataSize) {
  // Windows counts in its own DWORD (unsigned long); copy across rather than
  // alias the platform's 32-bit integers.
  ::DWORD reservedWord = 0;
  ::DWORD typeWord = 0;
  ::DWORD sizeWord = dataSize != nullptr ? *dataSize : 0;
  ::LONG status = ::RegQueryValueExA(ToKey(key), valueName, reserved != nullptr ? &reservedWord : nullptr,
                                     type != nullptr ? &typeWord : nullptr, data,
                                     dataSize != nullptr ? &sizeWord : nullptr);
  if (type != nullptr) *type = typeWord;
  if (dataSize != nullptr) *dataSize = sizeWord;
  return status;
}

platform::LONG Win32Kernel::RegCloseKey(platform::HKEY key) {
  return ::RegCloseKey(ToKey(key));
}

platform::LocalDate Win32Kernel::GetLocalDate() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return platform::LocalDate{now.wYear, now.wMonth, now.wDay};
}

platform::LocalTime Win32Kernel::GetLocalTime() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return platform::LocalTime{{now.wYear, now.wMonth, now.wDay}, now.wHour, now.wMinute, now.wSecond};
}

platform::BOOL Win32Kernel::GetComputerNameA(char* buffer, platform::DWORD* size) {
  DWORD room = size != nullptr ? *size : 0;
  const BOOL result = ::GetComputerNameA(buffer, &room);
  if (size != nullptr) *size = room;
  return result;
}

}  // namespace win32
