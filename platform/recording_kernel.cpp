#include "platform/recording_kernel.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/bytes.h"

namespace platform {
namespace {

RecordingKernel* current = nullptr;
// The error the calling thread's last call set, and whether it was a file
// call: each thread's own, as Windows keeps the last error.
thread_local DWORD lastError = 0;
thread_local bool lastWasFile = false;

// Holds a spin lock while it lives.
class SpinGuard {
 public:
  explicit SpinGuard(std::atomic_flag& flag) : flag_(flag) {
    while (flag_.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~SpinGuard() { flag_.clear(std::memory_order_release); }
  SpinGuard(const SpinGuard&) = delete;
  SpinGuard& operator=(const SpinGuard&) = delete;

 private:
  std::atomic_flag& flag_;
};

// The SC_EXEC_SCSI_CMD blocks the tool sends are 256 bytes; SRB_Status,
// written by ASPI, is their second byte.
constexpr std::size_t kSrbSize = 256;
constexpr std::size_t kSrbStatus = 1;
// The status of a request still in progress. Send takes another value to mean that the post
// routine will not be called.
constexpr std::uint8_t kPending = 0;

bool IsFilePath(const char* path) {
  return path == nullptr || std::strncmp(path, "\\\\.\\", 4) != 0;
}

// A null text is recorded as an empty one, because a std::string must not be built from a null
// pointer.
std::string Name(const char* text) {
  return text != nullptr ? text : "";
}

using Bytes = std::vector<std::uint8_t>;

// A null pointer gives an empty copy, whatever the length says.
Bytes Copy(const void* data, std::size_t length) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  return p != nullptr ? Bytes(p, p + length) : Bytes();
}

// The bytes behind each buffer field before a call.
std::vector<Bytes> Before(const std::vector<AddressField>& fields) {
  // A routine has no bytes to copy but still gets an empty entry, so that before[i] keeps
  // belonging to fields[i].
  std::vector<Bytes> before;
  for (const AddressField& f : fields) before.push_back(f.routine ? Bytes() : Copy(f.buffer, f.length));
  return before;
}

// [{"at":N,"routine":true} | {"at":N,"length":L,"in":..[,"out":..]}]: "out"
// only where the call changed the buffer, "in" only when before is given.
std::string FieldsJson(const std::vector<AddressField>& fields, const std::vector<Bytes>* before) {
  std::string json = "[";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const AddressField& f = fields[i];
    JsonLine entry;
    entry.Number("at", f.at);
    if (f.routine) {
      entry.Flag("routine", true);
    } else {
      entry.Number("length", f.length);
      // Without a copy from before there is nothing to compare with, so the present bytes are
      // written as "out". With one, a field at 16 whose two bytes went from 00 00 to 01 ff gives
      // {"at":16,"length":2,"in":"0000","out":"01ff"}; had they stayed the same, "out" would be
      // left out.
      const bool changed = before == nullptr || std::memcmp((*before)[i].data(), f.buffer, f.length) != 0;
      if (before != nullptr) entry.Hex("in", (*before)[i].data(), f.length);
      if (changed) entry.Hex("out", f.buffer, f.length);
    }
    json += (i == 0 ? "" : ",") + entry.Done();
  }
  return json + "]";
}

}  // namespace

RecordingKernel::RecordingKernel(KernelServices& inner, LineSink& out) : inner_(inner), out_(out) {
  current = this;
}

RecordingKernel::~RecordingKernel() {
  current = nullptr;
}

// Holds a spin lock for the length of one WriteLine, so that lines from two threads cannot mix.
// The lock is not recursive: the sink must not come back to Write on the same thread.
void RecordingKernel::Write(const std::string& line) {
  while (writing_.test_and_set(std::memory_order_acquire)) {
  }
  out_.WriteLine(line);
  writing_.clear(std::memory_order_release);
}

void RecordingKernel::Note(const std::string& line) {
  Write(line);
}

JsonLine RecordingKernel::Begin(const char* call, std::vector<AddressField>* fields, const void* block,
                                std::size_t length) {
  // Take runs for calls without a request block too; their result is simply dropped when the
  // caller passes no fields.
  std::vector<AddressField> found = watch_.Take(block, length);
  if (fields != nullptr) *fields = std::move(found);
  JsonLine line;
  // Counted before the call is made, so until the next Begin calls_ is the number of the call in
  // progress. Send relies on this to label its request.
  line.Number("n", ++calls_).Text("call", call);
  return line;
}

void RecordingKernel::End(JsonLine& line, bool file) {
  lastError = inner_.GetLastError();
  lastWasFile = file;
  if (file) line.Flag("file", true);
  Write(line.Done());
  DeliverCompletions();
}

bool RecordingKernel::IsFileHandle(HANDLE handle) {
  SpinGuard guard(filesLock_);
  return files_.count(handle) != 0;
}

HANDLE RecordingKernel::CreateFileA(const char* path, DWORD desiredAccess, DWORD shareMode,
                                    void* securityAttributes, DWORD creationDisposition,
                                    DWORD flagsAndAttributes, HANDLE templateFile) {
  JsonLine line = Begin("CreateFileA");
  const HANDLE result = inner_.CreateFileA(path, desiredAccess, shareMode, securityAttributes,
                                           creationDisposition, flagsAndAttributes, templateFile);
  const bool file = IsFilePath(path);
  if (file && result != INVALID_HANDLE_VALUE) {
    SpinGuard guard(filesLock_);
    files_.insert(result);
  }
  line.Text("path", Name(path))
      .Number("access", desiredAccess)
      .Number("share", shareMode)
      .Number("creation", creationDisposition)
      .Number("flags", flagsAndAttributes);
  if (result == INVALID_HANDLE_VALUE) {
    line.Text("result", "INVALID_HANDLE_VALUE").Number("error", inner_.GetLastError());
  } else {
    line.Number("result", result).Number("error", 0);
  }
  End(line, file);
  return result;
}

BOOL RecordingKernel::DeviceIoControl(HANDLE device, DWORD ioControlCode, void* inBuffer, DWORD inBufferSize,
                                      void* outBuffer, DWORD outBufferSize, DWORD* bytesReturned,
                                      void* overlapped) {
  std::vector<AddressField> fields;
  JsonLine line = Begin("DeviceIoControl", &fields, inBuffer, inBufferSize);
  const std::vector<Bytes> before = Before(fields);
  // The input is put into the line before the call, because the driver may write its answer over
  // the same memory.
  line.Number("handle", device)
      .Number("code", ioControlCode)
      .Hex("in", inBuffer, inBuffer != nullptr ? inBufferSize : 0)
      .Number("inLength", inBufferSize)
      .Number("outLength", outBufferSize);
  DWORD returned = 0;
  const BOOL result = inner_.DeviceIoControl(device, ioControlCode, inBuffer, inBufferSize, outBuffer,
                                             outBufferSize, &returned, overlapped);
  // The count goes through a local variable, so it can be recorded even when the caller passes no
  // bytesReturned.
  if (bytesReturned != nullptr) *bytesReturned = returned;
  line.Json("buffers", FieldsJson(fields, &before));
  // The output buffer is the buffer behind an address for the maker's
  // drivers: its bytes are there already.
  bool covered = false;
  // Covered means that a field starts exactly at outBuffer and is at least as long: with an
  // outBufferSize of 512, a field of 512 bytes there makes a separate "out" needless, while one of
  // 500 does not.
  for (const AddressField& f : fields) covered |= f.buffer == outBuffer && f.length >= outBufferSize;
  if (!covered) line.Hex("out", outBuffer, outBuffer != nullptr ? outBufferSize : 0);
  line.Number("returned", returned).Number("result", static_cast<DWORD>(result));
  line.Number("error", result ? 0 : inner_.GetLastError());
  End(line, false);
  return result;
}

BOOL RecordingKernel::CloseHandle(HANDLE handle) {
  JsonLine line = Begin("CloseHandle");
  const bool file = IsFileHandle(handle);
  const BOOL result = inner_.CloseHandle(handle);
  {
    SpinGuard guard(filesLock_);
    files_.erase(handle);
  }
  line.Number("handle", handle).Number("result", static_cast<DWORD>(result));
  line.Number("error", result ? 0 : inner_.GetLastError());
  End(line, file);
  return result;
}

BOOL RecordingKernel::ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped) {
  JsonLine line = Begin("ReadFile");
  DWORD count = 0;
  const BOOL result = inner_.ReadFile(file, buffer, toRead, &count, overlapped);
  if (read != nullptr) *read = count;
  // Only the bytes that arrived are recorded: a read of 512 that gets 100 shows length 512, read
  // 100 and 200 hex digits.
  line.Number("handle", file).Number("length", toRead).Number("read", count).Hex("out", buffer, count);
  line.Number("result", static_cast<DWORD>(result)).Number("error", result ? 0 : inner_.GetLastError());
  End(line, true);
  return result;
}

BOOL RecordingKernel::WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written,
                                void* overlapped) {
  JsonLine line = Begin("WriteFile");
  line.Number("handle", file).Hex("in", buffer, buffer != nullptr ? toWrite : 0).Number("length", toWrite);
  DWORD count = 0;
  const BOOL result = inner_.WriteFile(file, buffer, toWrite, &count, overlapped);
  if (written != nullptr) *written = count;
  line.Number("written", count).Number("result", static_cast<DWORD>(result));
  line.Number("error", result ? 0 : inner_.GetLastError());
  End(line, true);
  return result;
}

DWORD RecordingKernel::SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
  JsonLine line = Begin("SetFilePointer");
  const DWORD result = inner_.SetFilePointer(file, distance, distanceHigh, moveMethod);
  // The cast keeps a backward move within 32 bits: a distance of -2 is recorded as 4294967294, not
  // as a 64-bit number.
  line.Number("handle", file)
      .Number("distance", static_cast<DWORD>(distance))
      .Number("method", moveMethod)
      .Number("result", result);
  // The failure value can also be the low half of a valid position, so the error code beside it is
  // what tells the two apart.
  line.Number("error", result == INVALID_SET_FILE_POINTER ? inner_.GetLastError() : 0);
  End(line, true);
  return result;
}

DWORD RecordingKernel::GetFileSize(HANDLE file, DWORD* sizeHigh) {
  JsonLine line = Begin("GetFileSize");
  // Always asks for the high half, so that it is in the line even when the caller does not want
  // it.
  DWORD high = 0;
  const DWORD result = inner_.GetFileSize(file, &high);
  if (sizeHigh != nullptr) *sizeHigh = high;
  line.Number("handle", file).Number("high", high).Number("result", result);
  line.Number("error", result == INVALID_FILE_SIZE ? inner_.GetLastError() : 0);
  End(line, true);
  return result;
}

BOOL RecordingKernel::FlushFileBuffers(HANDLE file) {
  JsonLine line = Begin("FlushFileBuffers");
  const BOOL result = inner_.FlushFileBuffers(file);
  line.Number("handle", file).Number("result", static_cast<DWORD>(result));
  line.Number("error", result ? 0 : inner_.GetLastError());
  End(line, true);
  return result;
}

BOOL RecordingKernel::GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information) {
  JsonLine line = Begin("GetFileInformationByHandle");
  const BOOL result = inner_.GetFileInformationByHandle(file, information);
  line.Number("handle", file);
  if (result && information != nullptr) {
    line.Number("volume", information->dwVolumeSerialNumber)
        .Number("indexHigh", information->nFileIndexHigh)
        .Number("indexLow", information->nFileIndexLow)
        .Number("links", information->nNumberOfLinks);
  }
  line.Number("result", static_cast<DWORD>(result));
  line.Number("error", result ? 0 : inner_.GetLastError());
  End(line, true);
  return result;
}

DWORD RecordingKernel::GetFileAttributesA(const char* path) {
  JsonLine line = Begin("GetFileAttributesA");
  const DWORD result = inner_.GetFileAttributesA(path);
  line.Text("path", Name(path)).Number("result", result);
  line.Number("error", result == INVALID_FILE_ATTRIBUTES ? inner_.GetLastError() : 0);
  End(line, true);
  return result;
}

BOOL RecordingKernel::DeleteFileA(const char* path) {
  JsonLine line = Begin("DeleteFileA");
  const BOOL result = inner_.DeleteFileA(path);
  line.Text("path", Name(path)).Number("result", static_cast<DWORD>(result));
  line.Number("error", result ? 0 : inner_.GetLastError());
  End(line, true);
  return result;
}

BOOL RecordingKernel::MoveFileA(const char* from, const char* to) {
  JsonLine line = Begin("MoveFileA");
  const BOOL result = inner_.MoveFileA(from, to);
  line.Text("from", Name(from)).Text("to", Name(to)).Number("result", static_cast<DWORD>(result));
  line.Number("error", result ? 0 : inner_.GetLastError());
  End(line, true);
  return result;
}

BOOL RecordingKernel::MoveFileExA(const char* from, const char* to, DWORD flags) {
  JsonLine line = Begin("MoveFileExA");
  const BOOL result = inner_.MoveFileExA(from, to, flags);
  line.Text("from", Name(from)).Text("to", Name(to)).Number("flags", flags);
  line.Number("result", static_cast<DWORD>(result)).Number("error", result ? 0 : inner_.GetLastError());
  End(line, true);
  return result;
}

DWORD RecordingKernel::ResolveFileLinkA(const char* path, char* buffer, DWORD bufferSize) {
  JsonLine line = Begin("ResolveFileLinkA");
  const DWORD result = inner_.ResolveFileLinkA(path, buffer, bufferSize);
  // The result is the length without the terminating zero, so the view ends right after the path.
  // On 0 the buffer is not looked at and "resolved" is empty.
  line.Text("path", Name(path))
      .Number("bufferSize", bufferSize)
      .Text("resolved", result != 0 ? std::string_view(buffer, result) : std::string_view())
      .Number("result", result);
  End(line, true);
  return result;
}

DWORD RecordingKernel::GetLastError() {
  JsonLine line = Begin("GetLastError");
  const DWORD result = lastError;
  line.Number("result", result);
  // It belongs with the call it asks about: a file call's is a file call.
  const bool file = lastWasFile;
  if (file) line.Flag("file", true);
  Write(line.Done());
  DeliverCompletions();
  return result;
}

DWORD RecordingKernel::GetLogicalDrives() {
  JsonLine line = Begin("GetLogicalDrives");
  const DWORD result = inner_.GetLogicalDrives();
  line.Number("result", result);
  End(line, false);
  return result;
}

DWORD RecordingKernel::GetVersion() {
  JsonLine line = Begin("GetVersion");
  const DWORD result = inner_.GetVersion();
  line.Number("result", result);
  End(line, false);
  return result;
}

void RecordingKernel::Sleep(DWORD milliseconds) {
  JsonLine line = Begin("Sleep");
  inner_.Sleep(milliseconds);
  line.Number("ms", milliseconds);
  End(line, false);
}

HMODULE RecordingKernel::LoadLibraryA(const char* fileName) {
  JsonLine line = Begin("LoadLibraryA");
  const HMODULE result = inner_.LoadLibraryA(fileName);
  line.Text("name", Name(fileName)).Number("result", result);
  line.Number("error", result != 0 ? 0 : inner_.GetLastError());
  End(line, false);
  return result;
}

FARPROC RecordingKernel::GetProcAddress(HMODULE module, const char* procName) {
  JsonLine line = Begin("GetProcAddress");
  FARPROC result = inner_.GetProcAddress(module, procName);
  const std::string name = Name(procName);
  line.Number("module", module).Text("name", name).Flag("found", result != nullptr);
  // For these two names the real address is kept and the tool gets a wrapper with the same
  // signature. Other routines go out as they are, and calls to them leave no line. "found" tells
  // of the real lookup, and a routine that is not there stays null.
  if (result != nullptr && name == "GetASPI32SupportInfo") {
    supportInfo_ = result;
    result = reinterpret_cast<FARPROC>(&RecordedSupportInfo);
  } else if (result != nullptr && name == "SendASPI32Command") {
    send_ = result;
    result = reinterpret_cast<FARPROC>(&RecordedSend);
  }
  End(line, false);
  return result;
}

BOOL RecordingKernel::FreeLibrary(HMODULE module) {
  JsonLine line = Begin("FreeLibrary");
  const BOOL result = inner_.FreeLibrary(module);
  line.Number("module", module).Number("result", static_cast<DWORD>(result));
  End(line, false);
  return result;
}

LONG RecordingKernel::RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, DWORD samDesired,
                                    HKEY* result) {
  JsonLine line = Begin("RegOpenKeyExA");
  const LONG status = inner_.RegOpenKeyExA(key, subKey, options, samDesired, result);
  line.Number("key", key).Text("subKey", Name(subKey)).Number("options", options).Number("sam", samDesired);
  // The key is read only after success; otherwise 0 is recorded, as *result need not have been
  // set.
  line.Number("opened", status == ERROR_SUCCESS && result != nullptr ? *result : 0)
      .Number("result", static_cast<DWORD>(status));
  End(line, false);
  return status;
}

LONG RecordingKernel::RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type,
                                       std::uint8_t* data, DWORD* dataSize) {
  JsonLine line = Begin("RegQueryValueExA");
  line.Number("key", key).Text("name", Name(valueName));
  if (dataSize != nullptr) line.Number("dataSize", *dataSize);
  // The buffer's size has to be kept now, since the call overwrites *dataSize with the size of the
  // value.
  const DWORD room = data != nullptr && dataSize != nullptr ? *dataSize : 0;
  const LONG status = inner_.RegQueryValueExA(key, valueName, reserved, type, data, dataSize);
  if (type != nullptr) line.Number("type", *type);
  if (dataSize != nullptr) line.Number("size", *dataSize);
  // The smaller of the value's size and the buffer's: a 5-byte value in a 64-byte buffer records 5
  // bytes. A query for the size alone passes no buffer, so room is 0 and no data is recorded.
  const DWORD written = status == ERROR_SUCCESS && dataSize != nullptr && *dataSize < room ? *dataSize : room;
  line.Hex("data", data, status == ERROR_SUCCESS ? written : 0).Number("result", static_cast<DWORD>(status));
  End(line, false);
  return status;
}

LONG RecordingKernel::RegCloseKey(HKEY key) {
  JsonLine line = Begin("RegCloseKey");
  const LONG status = inner_.RegCloseKey(key);
  line.Number("key", key).Number("result", static_cast<DWORD>(status));
  End(line, false);
  return status;
}

DWORD RecordingKernel::GetTickCount() {
  JsonLine line = Begin("GetTickCount");
  const DWORD ticks = inner_.GetTickCount();
  line.Number("result", ticks);
  End(line, false);
  return ticks;
}

LocalDate RecordingKernel::GetLocalDate() {
  JsonLine line = Begin("GetLocalDate");
  const LocalDate date = inner_.GetLocalDate();
  line.Number("year", static_cast<DWORD>(date.year))
      .Number("month", static_cast<DWORD>(date.month))
      .Number("day", static_cast<DWORD>(date.day));
  End(line, false);
  return date;
}

LocalTime RecordingKernel::GetLocalTime() {
  JsonLine line = Begin("GetLocalTime");
  const LocalTime now = inner_.GetLocalTime();
  line.Number("year", static_cast<DWORD>(now.date.year))
      .Number("month", static_cast<DWORD>(now.date.month))
      .Number("day", static_cast<DWORD>(now.date.day))
      .Number("hour", static_cast<DWORD>(now.hour))
      .Number("minute", static_cast<DWORD>(now.minute))
      .Number("second", static_cast<DWORD>(now.second));
  End(line, false);
  return now;
}

BOOL RecordingKernel::GetComputerNameA(char* buffer, DWORD* size) {
  JsonLine line = Begin("GetComputerNameA");
  // *size is the buffer's size going in and the name's length coming out, so the first must be
  // saved before the call.
  const DWORD room = size != nullptr ? *size : 0;
  const BOOL result = inner_.GetComputerNameA(buffer, size);
  line.Number("size", room).Number("result", static_cast<DWORD>(result));
  line.Text("name", result != 0 && size != nullptr ? std::string_view(buffer, *size) : std::string_view());
  End(line, false);
  return result;
}

DWORD RecordingKernel::RecordedSupportInfo() {
  RecordingKernel& self = *current;
  JsonLine line = self.Begin("GetASPI32SupportInfo");
  // The cast gives the routine back its real type, without which it could not be called properly
  // through a FARPROC.
  const DWORD result = reinterpret_cast<DWORD (*)()>(self.supportInfo_)();
  line.Number("result", result);
  self.End(line, false);
  return result;
}

DWORD RecordingKernel::RecordedSend(void* srb) {
  return current->Send(srb);
}

DWORD RecordingKernel::Send(void* block) {
  auto* srb = static_cast<std::uint8_t*>(block);
  std::vector<AddressField> fields;
  JsonLine line = Begin("SendASPI32Command", &fields, srb, srb != nullptr ? kSrbSize : 0);
  const std::vector<Bytes> before = Before(fields);
  line.Hex("in", srb, srb != nullptr ? kSrbSize : 0).Json("buffers", FieldsJson(fields, &before));
  Request request;
  for (const AddressField& f : fields) {
    if (f.routine) {
      request.routineAt = f.at;
      request.routine = bytes::GetLe32(srb + f.at);
      request.post = reinterpret_cast<void (*)(void*)>(reinterpret_cast<std::uintptr_t>(f.buffer));
    } else {
      request.fields.push_back(f);
    }
  }
  if (request.routine != 0) {
    bytes::PutLe32(srb + request.routineAt, RoutineAddress32(&RecordedPost));
    watch_.Take(nullptr, 0);
    request.number = calls_.load();
    outstanding_[srb] = request;
  }
  const DWORD result = reinterpret_cast<DWORD (*)(void*)>(send_)(srb);
  if (result != kPending && request.routine != 0) {
    // Refused at once: it never completes, and the block is the tool's again.
    outstanding_.erase(srb);
    bytes::PutLe32(srb + request.routineAt, request.routine);
  }
  line.Number("result", result);
  End(line, false);
  return result;
}

// May be called by ASPI at a moment when the recorder is busy with another call, so it touches
// nothing but the atomic slots: no line, no map, no call into the tool. With all slots taken it
// goes round until DeliverCompletions empties one.
void RecordingKernel::RecordedPost(void* srb) {
  RecordingKernel& self = *current;
  for (;;) {
    for (std::atomic<void*>& slot : self.completed_) {
      // Set anew for each slot, because a failed exchange stores the slot's content in it.
      void* empty = nullptr;
      if (slot.compare_exchange_strong(empty, srb, std::memory_order_acq_rel)) return;
    }
  }
}

void RecordingKernel::DeliverCompletions() {
  std::vector<Request> done;
  for (std::atomic<void*>& slot : completed_) {
    void* srb = slot.exchange(nullptr, std::memory_order_acq_rel);
    const auto found = outstanding_.find(srb);
    if (srb == nullptr || found == outstanding_.end()) continue;
    done.push_back(found->second);
    done.back().block = static_cast<std::uint8_t*>(srb);
    outstanding_.erase(found);
  }
  std::sort(done.begin(), done.end(), [](const Request& a, const Request& b) { return a.number < b.number; });
  for (const Request& request : done) {
    std::uint8_t* srb = request.block;
    bytes::PutLe32(srb + request.routineAt, request.routine);
    JsonLine line;
    line.Text("call", "ASPI completion")
        .Number("request", request.number)
        .Number("after", calls_.load())
        .Number("status", srb[kSrbStatus])
        .Hex("srb", srb, kSrbSize)
        .Json("buffers", FieldsJson(request.fields, nullptr));
    Write(line.Done());
    request.post(srb);
  }
}

}  // namespace platform
