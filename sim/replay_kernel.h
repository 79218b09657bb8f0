// Kernel services answered from a session recording instead of a machine:
// each call the tool makes is compared with the next recorded one and
// answered with what was recorded (output bytes, result, error). ASPI's
// entry points answer the same way, and each recorded completion is handed
// to the tool's routine after the call it came after.
//
// Compared: the call, its arguments (handle, path, flags, lengths ...), its
// input bytes except the address fields, and the bytes behind each address
// field. The first call that differs, or a call after the recording's end,
// ends the replay: every later call fails, the working directory's files
// included, and Report() says what differed.
//
// Calls on the working directory's files are not compared: they run on the
// real files (HostFiles), with handles from a range of their own that no
// recorded device handle reaches, and the recorded ones are passed over.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/address_fields.h"
#include "platform/kernel.h"
#include "sim/host_files.h"

namespace sim {

class ReplayKernel final : public platform::KernelServices {
 public:
  using BOOL = platform::BOOL;
  using DWORD = platform::DWORD;
  using HANDLE = platform::HANDLE;
  using HKEY = platform::HKEY;
  using HMODULE = platform::HMODULE;
  using LONG = platform::LONG;
  using FARPROC = platform::FARPROC;

  // Null with a message when the recording cannot be read.
  static std::unique_ptr<ReplayKernel> FromRecording(std::istream& in, std::string& error);
  ~ReplayKernel() override;

  // Called once, at the first difference.
  void OnDivergence(std::function<void()> stop) { stop_ = std::move(stop); }
  // Once the session is over: whether it made every recorded call and no
  // other. A difference found here is reported as at the first unmade call.
  bool Matched();
  // What differed: the call's number, the recorded call, the actual one and
  // the first difference; empty while nothing differed.
  const std::string& Report() const { return report_; }

  HANDLE CreateFileA(const char* path, DWORD desiredAccess, DWORD shareMode, void* securityAttributes,
                     DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) override;
  BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, void* inBuffer, DWORD inBufferSize,
                       void* outBuffer, DWORD outBufferSize, DWORD* bytesReturned, void* overlapped) override;
  BOOL CloseHandle(HANDLE handle) override;
  BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped) override;
  BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped) override;
  DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) override;
  DWORD SetFilePointer(HANDLE file, platform::LONG distance, platform::LONG* distanceHigh,
                       DWORD moveMethod) override;
  BOOL FlushFileBuffers(HANDLE file) override;
  BOOL GetFileInformationByHandle(HANDLE file, platform::BY_HANDLE_FILE_INFORMATION* information) override;
  DWORD GetFileAttributesA(const char* path) override;
  BOOL DeleteFileA(const char* path) override;
  BOOL MoveFileA(const char* from, const char* to) override;
  BOOL MoveFileExA(const char* from, const char* to, DWORD flags) override;
  DWORD ResolveFileLinkA(const char* path, char* buffer, DWORD bufferSize) override;
  DWORD GetLastError() override;
  DWORD GetLogicalDrives() override;
  DWORD GetVersion() override;
  void Sleep(DWORD milliseconds) override;
  DWORD GetTickCount() override;
  HMODULE LoadLibraryA(const char* fileName) override;
  FARPROC GetProcAddress(HMODULE module, const char* procName) override;
  BOOL FreeLibrary(HMODULE module) override;
  LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, DWORD samDesired, HKEY* result) override;
  LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, std::uint8_t* data,
                        DWORD* dataSize) override;
  LONG RegCloseKey(HKEY key) override;
  platform::LocalDate GetLocalDate() override;
  platform::LocalTime GetLocalTime() override;
  platform::BOOL GetComputerNameA(char* buffer, platform::DWORD* size) override;

 private:
  ReplayKernel() = default;

  // One call as the tool makes it: its name, its compared arguments, its
  // input bytes and the address fields in them.
  struct Actual {
    explicit Actual(std::string name) : call(std::move(name)) {}
    std::string call;
    nlohmann::json args = nlohmann::json::object();
    const std::uint8_t* in = nullptr;
    std::size_t inLength = 0;
    std::vector<platform::AddressField> fields;
  };
  // An ASPI request between its sending and its completion.
  struct Request {
    std::uint8_t* srb = nullptr;
    std::vector<platform::AddressField> fields;
  };

  static DWORD ReplayedSupportInfo();
  static DWORD ReplayedSend(void* srb);

  // The recorded line the call matches, or null once the replay diverged.
  const nlohmann::json* Expect(const Actual& actual);
  void Diverge(std::uint64_t number, const std::string& recorded, const std::string& actual,
               const std::string& difference);
  // Hands over the completions recorded before the next recorded call;
  // once the replay diverged, every outstanding request fails.
  void Deliver();
  DWORD Send(void* srb);
  static DWORD Number(const nlohmann::json& line, const char* key);
  bool FileCall(bool file);
  // After the first difference the session is no longer the recorded one:
  // a file call fails (access denied) rather than write to the working
  // directory what a recorded run never wrote. True when it is to fail.
  bool FileStopped();

  std::vector<nlohmann::json> calls_;                         // the device calls, in order
  std::multimap<std::uint64_t, nlohmann::json> completions_;  // by the call they came after
  std::size_t next_ = 0;
  std::uint64_t lastNumber_ = 0;
  std::map<std::uint64_t, Request> outstanding_;  // by the SendASPI32Command call's number
  platform::AddressWatch watch_;
  HostFiles files_;
  HANDLE nextFile_ = 0;
  DWORD lastError_ = 0;
  bool lastWasFile_ = false;
  bool diverged_ = false;
  std::string report_;
  std::function<void()> stop_;
};

}  // namespace sim
