// Kernel services that hand every call on to other services unchanged: a
// test overrides the one call it wants to alter.
#pragma once

#include "platform/kernel.h"

namespace testsupport {

// A subclass overrides one call and inherits the rest, so handles, last error and clock all stay
// those of the wrapped services. Only calls made through this object meet the override: when the
// wrapped services call one of their own methods, they get their own version. A call added to
// KernelServices needs a forwarder here too, or it will not reach the wrapped services.
class ForwardingKernel : public platform::KernelServices {
 public:
  using BOOL = platform::BOOL;
  using DWORD = platform::DWORD;
  using HANDLE = platform::HANDLE;
  using HKEY = platform::HKEY;
  using HMODULE = platform::HMODULE;
  using LONG = platform::LONG;

  // Keeps a reference and owns nothing, so the wrapped services must outlive this object.
  explicit ForwardingKernel(platform::KernelServices& inner) : inner_(inner) {}

  // The handle returned belongs to the wrapped services. An override that makes up a handle of its
  // own must also override the calls that take it, such as ReadFile and CloseHandle, which
  // otherwise pass it to services that never issued it.
  HANDLE CreateFileA(const char* path, DWORD access, DWORD share, void* security, DWORD creation, DWORD flags,
                     HANDLE templateFile) override {
    return inner_.CreateFileA(path, access, share, security, creation, flags, templateFile);
  }
  // The pointers go through as they are, so the wrapped call writes straight into the caller's
  // memory; an override can forward first and then change the result there.
  BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                       DWORD* returned, void* overlapped) override {
    return inner_.DeviceIoControl(device, code, in, inSize, out, outSize, returned, overlapped);
  }
  BOOL CloseHandle(HANDLE handle) override { return inner_.CloseHandle(handle); }
  BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped) override {
    return inner_.ReadFile(file, buffer, toRead, read, overlapped);
  }
  BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped) override {
    return inner_.WriteFile(file, buffer, toWrite, written, overlapped);
  }
  DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) override { return inner_.GetFileSize(file, sizeHigh); }
  DWORD SetFilePointer(HANDLE file, platform::LONG distance, platform::LONG* high, DWORD method) override {
    return inner_.SetFilePointer(file, distance, high, method);
  }
  BOOL FlushFileBuffers(HANDLE file) override { return inner_.FlushFileBuffers(file); }
  BOOL GetFileInformationByHandle(HANDLE file, platform::BY_HANDLE_FILE_INFORMATION* information) override {
    return inner_.GetFileInformationByHandle(file, information);
  }
  DWORD GetFileAttributesA(const char* path) override { return inner_.GetFileAttributesA(path); }
  BOOL DeleteFileA(const char* path) override { return inner_.DeleteFileA(path); }
  BOOL MoveFileA(const char* from, const char* to) override { return inner_.MoveFileA(from, to); }
  BOOL MoveFileExA(const char* from, const char* to, DWORD flags) override {
    return inner_.MoveFileExA(from, to, flags);
  }
  DWORD ResolveFileLinkA(const char* path, char* buffer, DWORD size) override {
    return inner_.ResolveFileLinkA(path, buffer, size);
  }
  // Reports the error of the wrapped services, so an override that fakes a failure must override
  // this as well if the caller looks at the code.
  DWORD GetLastError() override { return inner_.GetLastError(); }
  DWORD GetLogicalDrives() override { return inner_.GetLogicalDrives(); }
  DWORD GetVersion() override { return inner_.GetVersion(); }
  // With FakeKernel inside, its tick count advances only through this call; an override that does
  // not forward stops that clock.
  void Sleep(DWORD milliseconds) override { inner_.Sleep(milliseconds); }
  DWORD GetTickCount() override { return inner_.GetTickCount(); }
  HMODULE LoadLibraryA(const char* name) override { return inner_.LoadLibraryA(name); }
  platform::FARPROC GetProcAddress(HMODULE module, const char* name) override {
    return inner_.GetProcAddress(module, name);
  }
  BOOL FreeLibrary(HMODULE module) override { return inner_.FreeLibrary(module); }
  // The registry calls return their error code directly, so faking one takes no change to
  // GetLastError.
  LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, DWORD sam, HKEY* result) override {
    return inner_.RegOpenKeyExA(key, subKey, options, sam, result);
  }
  LONG RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type, std::uint8_t* data,
                        DWORD* size) override {
    return inner_.RegQueryValueExA(key, name, reserved, type, data, size);
  }
  LONG RegCloseKey(HKEY key) override { return inner_.RegCloseKey(key); }
  platform::LocalDate GetLocalDate() override { return inner_.GetLocalDate(); }
  platform::LocalTime GetLocalTime() override { return inner_.GetLocalTime(); }
  platform::BOOL GetComputerNameA(char* buffer, platform::DWORD* size) override {
    return inner_.GetComputerNameA(buffer, size);
  }

 private:
  // Private, so a subclass reaches the wrapped services by calling the base version, for example
  // ForwardingKernel::ReadFile.
  platform::KernelServices& inner_;
};

}  // namespace testsupport
