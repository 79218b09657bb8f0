// A minimal kernel for tests that need only GetVersion and the date: nothing
// opens, loads or exists, and every call answers as Windows does on failure.
#pragma once

#include "platform/kernel.h"

namespace testsupport {

class FakeKernel : public platform::KernelServices {
 public:
  explicit FakeKernel(platform::DWORD version = 0) : version_(version) {}

  void SetVersion(platform::DWORD version) { version_ = version; }
  void SetLocalDate(platform::LocalDate date) { date_ = date; }

  platform::HANDLE CreateFileA(const char*, platform::DWORD, platform::DWORD, void*, platform::DWORD,
                               platform::DWORD, platform::HANDLE) override;
  platform::BOOL DeviceIoControl(platform::HANDLE, platform::DWORD, void*, platform::DWORD, void*,
                                 platform::DWORD, platform::DWORD*, void*) override;
  platform::BOOL CloseHandle(platform::HANDLE) override;
  platform::DWORD GetLogicalDrives() override;
  platform::DWORD GetVersion() override;
  void Sleep(platform::DWORD) override;
  platform::HMODULE LoadLibraryA(const char*) override;
  platform::FARPROC GetProcAddress(platform::HMODULE, const char*) override;
  platform::BOOL FreeLibrary(platform::HMODULE) override;
  platform::LONG RegOpenKeyExA(platform::HKEY, const char*, platform::DWORD, platform::DWORD,
                               platform::HKEY*) override;
  platform::LONG RegQueryValueExA(platform::HKEY, const char*, platform::DWORD*, platform::DWORD*,
                                  std::uint8_t*, platform::DWORD*) override;
  platform::LONG RegCloseKey(platform::HKEY) override;
  platform::LocalDate GetLocalDate() override;

 private:
  platform::DWORD version_;
  platform::LocalDate date_{2004, 1, 1};
};

// Installs a kernel for the lifetime of the object and uninstalls it after,
// so no test leaves its kernel behind for the next.
class ScopedKernel {
 public:
  explicit ScopedKernel(platform::KernelServices& services) { platform::InstallKernel(&services); }
  ~ScopedKernel() { platform::InstallKernel(nullptr); }
  ScopedKernel(const ScopedKernel&) = delete;
  ScopedKernel& operator=(const ScopedKernel&) = delete;
};

}  // namespace testsupport
