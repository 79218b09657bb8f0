// The kernel services on the real Win32 calls: each member hands its
// arguments to the call of the same name and returns what it returns.
#pragma once

#include "platform/kernel.h"

namespace win32 {

class Win32Kernel final : public platform::KernelServices {
 public:
  platform::HANDLE CreateFileA(const char* path, platform::DWORD desiredAccess, platform::DWORD shareMode,
                               void* securityAttributes, platform::DWORD creationDisposition,
                               platform::DWORD flagsAndAttributes, platform::HANDLE templateFile) override;
  platform::BOOL DeviceIoControl(platform::HANDLE device, platform::DWORD ioControlCode, void* inBuffer,
                                 platform::DWORD inBufferSize, void* outBuffer, platform::DWORD outBufferSize,
                                 platform::DWORD* bytesReturned, void* overlapped) override;
  platform::BOOL CloseHandle(platform::HANDLE handle) override;
  platform::DWORD GetLogicalDrives() override;
  platform::DWORD GetVersion() override;
  void Sleep(platform::DWORD milliseconds) override;
  platform::DWORD GetTickCount() override;
  platform::HMODULE LoadLibraryA(const char* fileName) override;
  platform::FARPROC GetProcAddress(platform::HMODULE module, const char* procName) override;
  platform::BOOL FreeLibrary(platform::HMODULE module) override;
  platform::LONG RegOpenKeyExA(platform::HKEY key, const char* subKey, platform::DWORD options,
                               platform::DWORD samDesired, platform::HKEY* result) override;
  platform::LONG RegQueryValueExA(platform::HKEY key, const char* valueName, platform::DWORD* reserved,
                                  platform::DWORD* type, std::uint8_t* data,
                                  platform::DWORD* dataSize) override;
  platform::LONG RegCloseKey(platform::HKEY key) override;
  platform::LocalDate GetLocalDate() override;
  platform::LocalTime GetLocalTime() override;
  platform::BOOL GetComputerNameA(char* buffer, platform::DWORD* size) override;
  // The file calls, in kernel_win32_files.cpp.
  platform::BOOL ReadFile(platform::HANDLE file, void* buffer, platform::DWORD toRead, platform::DWORD* read,
                          void* overlapped) override;
  platform::BOOL WriteFile(platform::HANDLE file, const void* buffer, platform::DWORD toWrite,
                           platform::DWORD* written, void* overlapped) override;
  platform::DWORD GetFileSize(platform::HANDLE file, platform::DWORD* sizeHigh) override;
  platform::DWORD SetFilePointer(platform::HANDLE file, platform::LONG distance, platform::LONG* distanceHigh,
                                 platform::DWORD moveMethod) override;
  platform::BOOL FlushFileBuffers(platform::HANDLE file) override;
  platform::BOOL GetFileInformationByHandle(platform::HANDLE file,
                                            platform::BY_HANDLE_FILE_INFORMATION* information) override;
  platform::DWORD GetFileAttributesA(const char* path) override;
  platform::BOOL DeleteFileA(const char* path) override;
  platform::BOOL MoveFileA(const char* from, const char* to) override;
  platform::BOOL MoveFileExA(const char* from, const char* to, platform::DWORD flags) override;
  platform::DWORD ResolveFileLinkA(const char* path, char* buffer, platform::DWORD bufferSize) override;
  platform::DWORD GetLastError() override;
};

}  // namespace win32
