// A minimal kernel for tests that need only GetVersion, the date and the
// working directory's files: no device opens, nothing loads or exists in the
// registry, and every such call answers as Windows does on failure. Files by
// plain name are the host's, as on the simulated machine.
#pragma once

#include "platform/kernel.h"
#include "sim/host_files.h"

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
  platform::DWORD GetTickCount() override;
  platform::HMODULE LoadLibraryA(const char*) override;
  platform::FARPROC GetProcAddress(platform::HMODULE, const char*) override;
  platform::BOOL FreeLibrary(platform::HMODULE) override;
  platform::LONG RegOpenKeyExA(platform::HKEY, const char*, platform::DWORD, platform::DWORD,
                               platform::HKEY*) override;
  platform::LONG RegQueryValueExA(platform::HKEY, const char*, platform::DWORD*, platform::DWORD*,
                                  std::uint8_t*, platform::DWORD*) override;
  platform::LONG RegCloseKey(platform::HKEY) override;
  platform::LocalDate GetLocalDate() override;
  platform::LocalTime GetLocalTime() override;
  platform::BOOL GetComputerNameA(char* buffer, platform::DWORD* size) override;
  platform::DWORD SetFilePointer(platform::HANDLE, platform::LONG, platform::LONG*, platform::DWORD) override;
  platform::BOOL ReadFile(platform::HANDLE, void*, platform::DWORD, platform::DWORD*, void*) override;
  platform::BOOL WriteFile(platform::HANDLE, const void*, platform::DWORD, platform::DWORD*, void*) override;
  platform::DWORD GetFileSize(platform::HANDLE, platform::DWORD*) override;
  platform::BOOL FlushFileBuffers(platform::HANDLE) override;
  platform::BOOL GetFileInformationByHandle(platform::HANDLE, platform::BY_HANDLE_FILE_INFORMATION*) override;
  platform::DWORD GetFileAttributesA(const char*) override;
  platform::BOOL DeleteFileA(const char*) override;
  platform::BOOL MoveFileA(const char*, const char*) override;
  platform::BOOL MoveFileExA(const char*, const char*, platform::DWORD) override;
  platform::DWORD ResolveFileLinkA(const char*, char*, platform::DWORD) override;
  platform::DWORD GetLastError() override;

  sim::HostFiles& Files() { return files_; }

 private:
  platform::DWORD version_;
  platform::LocalDate date_{2004, 1, 1};
  sim::HostFiles files_;
  platform::HANDLE nextFile_ = 0x100;
  platform::DWORD ticks_ = 0;  // advanced by Sleep only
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
