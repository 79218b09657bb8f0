// The simulated machine's file calls: the working directory's files through
// HostFiles, each call in the trace with its error.
#include <thread>

#include "sim/machine.h"

namespace sim {

// Tells ordinary paths from device paths by the first four characters: \\.\HXPORT is a device and
// gives false, data.bin gives true. A path shorter than the prefix, the empty one included, cannot
// match it and counts as a file, and so does a share path such as \\server\dir.
bool Machine::IsFilePath(const std::string& path) {
  return path.compare(0, 4, "\\\\.\\") != 0;
}

// Carries the outcome of the HostFiles call just made into the machine: its error, its network
// time and the mark for a refused thread. It has to run after that call and before Record, because
// the trace entries read lastError_.
void Machine::NoteFileAnswer() {
  lastError_ = files_.LastError();
  // A real server's round trips took real time: the clock has it too.
  clock_.Passed(files_.TakeNetworkMicros());
  const std::thread::id self = std::this_thread::get_id();
  // The mark names the thread whose latest answer was a refusal by a holder. An answer without one
  // clears the mark only if the same thread set it; otherwise one thread's success would wipe out
  // the mark of another that is still being refused. A default thread id means no mark.
  if (files_.RefusedByHolder()) {
    heldWaitThread_.store(self, std::memory_order_release);
  } else if (heldWaitThread_.load(std::memory_order_acquire) == self) {
    heldWaitThread_.store(std::thread::id(), std::memory_order_release);
  }
}

// Charges one round trip in simulated time, or nothing when the latency is 0. The callers do this
// before the HostFiles call, so a call that then fails has still cost its trip.
void Machine::ShareTrip(bool onShare) {
  if (onShare && shareLatencyMicros_ != 0) clock_.Advance(shareLatencyMicros_, false);
}

// Paths on an SMB share are left out because their network time reaches the clock through
// NoteFileAnswer; adding the configured latency would count the trip twice.
bool Machine::OnSimulatedShare(const std::string& path) const {
  return files_.OnShare(path) && !files_.OnSmbShare(path);
}

bool Machine::HandleOnSimulatedShare(HANDLE handle) const {
  return files_.HandleOnShare(handle) && !files_.HandleOnSmbShare(handle);
}

// Handle numbers advance by 4 only after a successful open, so a failed one uses up no number. The
// function does not take lock_ and writes no trace entry of its own.
HANDLE Machine::OpenHostFile(const std::string& path, DWORD access, DWORD share, DWORD creation) {
  ShareTrip(OnSimulatedShare(path));
  const HANDLE handle = files_.Open(nextHandle_, path.c_str(), access, share, creation);
  NoteFileAnswer();
  if (handle != platform::INVALID_HANDLE_VALUE) nextHandle_ += 4;
  return handle;
}

// The share question is asked before the close, while the handle is still open. Like OpenHostFile,
// this does not take lock_ itself.
BOOL Machine::CloseHostFile(HANDLE handle) {
  ShareTrip(HandleOnSimulatedShare(handle));
  const BOOL result = files_.Close(handle);
  NoteFileAnswer();
  Record({{"file", true},
          {"call", "CloseHandle"},
          {"handle", handle},
          {"result", result},
          {"error", result ? 0 : lastError_}});
  return result;
}

// The byte count goes to a local first, so the trace has it even when the caller passes no read
// pointer. An overlapped read is noted as a violation but still carried out as a plain read.
BOOL Machine::ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped) {
  std::lock_guard guard(lock_);
  ShareTrip(HandleOnSimulatedShare(file));
  if (overlapped != nullptr) Violation("ReadFile: the tool never overlaps a read");
  DWORD count = 0;
  const BOOL result = files_.Read(file, buffer, toRead, &count);
  NoteFileAnswer();
  if (read != nullptr) *read = count;
  Record({{"file", true},
          {"call", "ReadFile"},
          {"handle", file},
          {"length", toRead},
          {"read", count},
          {"result", result},
          {"error", result ? 0 : lastError_}});
  return result;
}

// The trace keeps all toWrite bytes the caller offered, so a short write shows the full data next
// to the smaller count.
BOOL Machine::WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped) {
  std::lock_guard guard(lock_);
  ShareTrip(HandleOnSimulatedShare(file));
  if (overlapped != nullptr) Violation("WriteFile: the tool never overlaps a write");
  DWORD count = 0;
  const BOOL result = files_.Write(file, buffer, toWrite, &count);
  NoteFileAnswer();
  if (written != nullptr) *written = count;
  Record({{"file", true},
          {"call", "WriteFile"},
          {"handle", file},
          {"in", HexBytes(buffer, toWrite)},
          {"length", toWrite},
          {"written", count},
          {"result", result},
          {"error", result ? 0 : lastError_}});
  return result;
}

// The size comes in two halves: a file of 4 GiB plus 5 bytes gives high 1 and result 5. The trace
// has both even when sizeHigh is null.
DWORD Machine::GetFileSize(HANDLE file, DWORD* sizeHigh) {
  std::lock_guard guard(lock_);
  ShareTrip(HandleOnSimulatedShare(file));
  DWORD high = 0;
  const DWORD result = files_.Size(file, &high);
  NoteFileAnswer();
  if (sizeHigh != nullptr) *sizeHigh = high;
  Record({{"file", true}, {"call", "GetFileSize"}, {"handle", file}, {"high", high}, {"result", result}});
  return result;
}

DWORD Machine::SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
  std::lock_guard guard(lock_);
  // The file pointer is the client's: a share's reads and writes carry
  // their offset, so only a move from the end asks the server (its size).
  ShareTrip(HandleOnSimulatedShare(file) && moveMethod == platform::FILE_END);
  const DWORD result = files_.Seek(file, distance, distanceHigh, moveMethod);
  NoteFileAnswer();
  Record({{"file", true},
          {"call", "SetFilePointer"},
          {"handle", file},
          {"distance", distance},
          {"method", moveMethod},
          {"result", result}});
  return result;
}

BOOL Machine::FlushFileBuffers(HANDLE file) {
  std::lock_guard guard(lock_);
  ShareTrip(HandleOnSimulatedShare(file));
  const BOOL result = files_.Flush(file);
  NoteFileAnswer();
  Record({{"file", true},
          {"call", "FlushFileBuffers"},
          {"handle", file},
          {"result", result},
          {"error", result ? 0 : lastError_}});
  return result;
}

BOOL Machine::GetFileInformationByHandle(HANDLE file, platform::BY_HANDLE_FILE_INFORMATION* information) {
  std::lock_guard guard(lock_);
  ShareTrip(files_.HandleOnShare(file));
  const BOOL result = files_.Information(file, information);
  lastError_ = files_.LastError();
  Record({{"file", true},
          {"call", "GetFileInformationByHandle"},
          {"handle", file},
          {"result", result},
          {"error", result ? 0 : lastError_}});
  return result;
}

DWORD Machine::GetFileAttributesA(const char* path) {
  std::lock_guard guard(lock_);
  // A std::string must not be built from a null pointer, so a null path becomes the empty one, for
  // HostFiles and the trace alike.
  const std::string name = path != nullptr ? path : "";
  ShareTrip(OnSimulatedShare(name));
  const DWORD result = files_.Attributes(name.c_str());
  NoteFileAnswer();
  Record({{"file", true}, {"call", "GetFileAttributesA"}, {"path", name}, {"result", result}});
  return result;
}

BOOL Machine::DeleteFileA(const char* path) {
  std::lock_guard guard(lock_);
  const std::string name = path != nullptr ? path : "";
  ShareTrip(OnSimulatedShare(name));
  const BOOL result = files_.Delete(name.c_str());
  NoteFileAnswer();
  Record({{"file", true},
          {"call", "DeleteFileA"},
          {"path", name},
          {"result", result},
          {"error", result ? 0 : lastError_}});
  return result;
}

BOOL Machine::MoveFileA(const char* from, const char* to) {
  std::lock_guard guard(lock_);
  const std::string source = from != nullptr ? from : "";
  const std::string target = to != nullptr ? to : "";
  files_.SetWindows95Family(IsWindows95Family(version_));
  ShareTrip(OnSimulatedShare(target));
  const BOOL result = files_.Move(source.c_str(), target.c_str());
  NoteFileAnswer();
  Record({{"file", true},
          {"call", "MoveFileA"},
          {"from", source},
          {"to", target},
          {"result", result},
          {"error", result ? 0 : lastError_}});
  return result;
}

BOOL Machine::MoveFileExA(const char* from, const char* to, DWORD flags) {
  std::lock_guard guard(lock_);
  const std::string source = from != nullptr ? from : "";
  const std::string target = to != nullptr ? to : "";
  ShareTrip(OnSimulatedShare(target));
  files_.SetWindows95Family(IsWindows95Family(version_));
  const BOOL result = files_.MoveEx(source.c_str(), target.c_str(), flags);
  NoteFileAnswer();
  Record({{"file", true},
          {"call", "MoveFileExA"},
          {"from", source},
          {"to", target},
          {"flags", flags},
          {"result", result},
          {"error", result ? 0 : lastError_}});
  return result;
}

// The result is taken as the number of characters in buffer, so the trace copies exactly that many
// and needs no terminator. A result of 0 leaves buffer unread, and the entry gets an empty string.
DWORD Machine::ResolveFileLinkA(const char* path, char* buffer, DWORD bufferSize) {
  std::lock_guard guard(lock_);
  const std::string name = path != nullptr ? path : "";
  const DWORD result = files_.ResolveLink(name.c_str(), buffer, bufferSize);
  NoteFileAnswer();
  Record({{"file", true},
          {"call", "ResolveFileLinkA"},
          {"path", name},
          {"resolved", result != 0 ? std::string(buffer, result) : std::string()},
          {"result", result}});
  return result;
}

}  // namespace sim
