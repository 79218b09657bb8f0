// The session recorder: kernel services that hand every call to the services
// underneath and write it as one JSON line, in call order: the call, its
// arguments and input bytes, its output bytes, its result and the error it
// set. docs/replay.md describes the lines.
//
// ASPI's entry points are wrapped when they are looked up, so each request
// and its completion are recorded too. A completion is handed to the tool's
// routine on the tool's own thread at the end of its next kernel call (in a
// wait, the sleep it completed in), and recorded there: that is the point at
// which a replay hands it over too, whatever thread ASPI completed it on.
//
// The recorder answers GetLastError with the error taken right after the
// call before it, so that writing the recording never disturbs it. Only one
// recorder may be installed at a time.
//
// The Windows build has no standard-library threads: ASPI's thread only
// parks a completed block in a free slot, and the one lock, around the
// output, is a spin on an atomic flag.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/address_fields.h"
#include "platform/json_line.h"
#include "platform/kernel.h"
#include "platform/line_sink.h"

namespace platform {

class RecordingKernel final : public KernelServices {
 public:
  // Each line goes to out as soon as it is known, so that a session that
  // ends abruptly leaves everything up to its last call.
  RecordingKernel(KernelServices& inner, LineSink& out);
  ~RecordingKernel() override;
  RecordingKernel(const RecordingKernel&) = delete;
  RecordingKernel& operator=(const RecordingKernel&) = delete;

  KernelServices& Inner() { return inner_; }
  // A line that is no call (a note of the simulated machine), in its place
  // among the calls. Safe from any thread.
  void Note(const std::string& line);

  HANDLE CreateFileA(const char* path, DWORD desiredAccess, DWORD shareMode, void* securityAttributes,
                     DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) override;
  BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, void* inBuffer, DWORD inBufferSize,
                       void* outBuffer, DWORD outBufferSize, DWORD* bytesReturned, void* overlapped) override;
  BOOL CloseHandle(HANDLE handle) override;
  BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped) override;
  BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped) override;
  DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) override;
  DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod) override;
  BOOL FlushFileBuffers(HANDLE file) override;
  BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information) override;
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
  LocalDate GetLocalDate() override;
  LocalTime GetLocalTime() override;
  BOOL GetComputerNameA(char* buffer, DWORD* size) override;

 private:
  // ASPI's entry points and the completion routine the recorder puts in
  // each request block in place of the tool's.
  static DWORD RecordedSupportInfo();
  static DWORD RecordedSend(void* srb);
  static void RecordedPost(void* srb);

  struct Request {
    std::uint8_t* block = nullptr;
    std::uint64_t number = 0;  // the SendASPI32Command call's
    std::size_t routineAt = 0;
    Address32 routine = 0;  // the tool's, as the block carried it
    void (*post)(void*) = nullptr;
    std::vector<AddressField> fields;
  };

  // The call's number, and the address fields of its request block.
  JsonLine Begin(const char* call, std::vector<AddressField>* fields = nullptr, const void* block = nullptr,
                 std::size_t length = 0);
  // Takes the error the call set, writes its line, then hands over the ASPI
  // completions that came in meanwhile.
  void End(JsonLine& line, bool file);
  // Writes a line under the output lock.
  void Write(const std::string& line);
  void DeliverCompletions();
  DWORD Send(void* srb);
  bool IsFileHandle(HANDLE handle);

  KernelServices& inner_;
  LineSink& out_;
  AddressWatch watch_;
  std::atomic_flag writing_ = ATOMIC_FLAG_INIT;
  // The readers of a gang press call from threads of their own: the calls'
  // numbers and the file handles are shared; the last error, as on Windows,
  // is each thread's own (in the .cpp). Everything below but the slots is
  // touched by the tool's main thread only (ASPI runs there).
  std::atomic<std::uint64_t> calls_{0};
  // A spin lock, as the output's: the Windows program's runtime has no
  // standard-library mutex, and the lock is held for a set lookup only.
  std::atomic_flag filesLock_ = ATOMIC_FLAG_INIT;
  std::set<HANDLE> files_;
  FARPROC supportInfo_ = nullptr;
  FARPROC send_ = nullptr;
  std::map<void*, Request> outstanding_;
  // Blocks ASPI completed, not yet handed to the tool. The tool waits for
  // each request before it sends the next, so a few slots are plenty.
  std::array<std::atomic<void*>, 8> completed_{};
};

}  // namespace platform
