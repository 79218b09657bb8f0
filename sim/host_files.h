// The file calls of the kernel services on the host's own file system: the
// simulated machine's working directory is a real directory, so the tool
// reads and writes DEVICE.TXT, SERIAL.TXT and the images there as it would
// on Windows.
//
// Windows' semantics where they differ from POSIX: an open's share mode
// keeps other opens out, between processes too (as the file server of a
// network share does between PCs), and keeps a delete or a rename of the
// file, or onto it, out unless it shares deleting; a missing folder on the
// way is ERROR_PATH_NOT_FOUND, a missing file ERROR_FILE_NOT_FOUND; MoveFileA does not replace an existing
// file, MoveFileExA does not exist on the Windows 95 family (whose MoveFileA
// writes the directory through, as its FAT directory entries go to the disk
// when the call returns; on the NT family only MOVEFILE_WRITE_THROUGH does),
// a folder or a pipe does not open as a file (and a pipe never blocks), a
// read-only file does not open for writing.
//
// Paths are Windows paths: `\` separates folders, and a drive letter
// ("P:\LINE\POOL.TXT") or a UNC name ("\\SERVER\LINE\POOL.TXT") reaches a
// host folder only where MapShare maps it, as a line's file server is reached
// from each station; an unmapped one is not found (ERROR_PATH_NOT_FOUND for
// a drive letter, ERROR_BAD_NETPATH for a server). Relative paths are the
// working directory's.
//
// Each call can be made to fail, for tests of what the tool does when a disk
// fills, a rename fails half-way or the file server goes away.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "sim/smb_files.h"

namespace sim {

class HostFiles {
 public:
  using BOOL = platform::BOOL;
  using DWORD = platform::DWORD;
  using HANDLE = platform::HANDLE;

  HostFiles() = default;
  ~HostFiles();
  HostFiles(const HostFiles&) = delete;
  HostFiles& operator=(const HostFiles&) = delete;

  // `root` ("P:" or "\\SERVER\LINE", any case) is the host folder `folder`,
  // or the share of a real file server where `folder` is an SMB address
  // ("smb://user:password@127.0.0.1:4450/LINE", see SmbFiles).
  void MapShare(const std::string& root, const std::string& folder);
  // The SMB dialects the client offers (SmbFiles::SetProtocol).
  void SetSmbProtocol(const std::string& protocol) { smb_.SetProtocol(protocol); }
  // The wall time the calls spent on an SMB server since the last ask.
  std::uint64_t TakeNetworkMicros() { return smb_.TakeNetworkMicros(); }
  // Whether `path`, or the path `handle` was opened with, is on an SMB share.
  bool OnSmbShare(const std::string& path) const;
  bool HandleOnSmbShare(HANDLE handle) const;
  // Whether `path`, or the path `handle` was opened with, is on a mapped share.
  bool OnShare(const std::string& path) const;
  bool HandleOnShare(HANDLE handle) const;

  // Whether the file calls answer as the Windows 95 family does.
  void SetWindows95Family(bool family) { windows95_ = family; }

  // Handles come from the caller's numbering, so that file and device
  // handles of one machine never collide. An open that the share mode of
  // another open of the file refuses (in this machine, another machine or
  // another process) fails with ERROR_SHARING_VIOLATION and changes nothing.
  HANDLE Open(HANDLE handle, const char* path, DWORD access, DWORD share, DWORD creation);
  bool Owns(HANDLE handle) const { return open_.count(handle) != 0; }
  BOOL Close(HANDLE handle);
  BOOL Read(HANDLE handle, void* buffer, DWORD toRead, DWORD* read);
  BOOL Write(HANDLE handle, const void* buffer, DWORD toWrite, DWORD* written);
  DWORD Size(HANDLE handle, DWORD* sizeHigh);
  DWORD Seek(HANDLE handle, platform::LONG distance, platform::LONG* distanceHigh, DWORD method);
  BOOL Flush(HANDLE handle);
  DWORD Attributes(const char* path);
  BOOL Delete(const char* path);
  BOOL Move(const char* from, const char* to);
  BOOL MoveEx(const char* from, const char* to, DWORD flags);
  DWORD ResolveLink(const char* path, char* buffer, DWORD bufferSize);
  DWORD LastError() const { return lastError_; }
  // Whether the last call was refused by another open's share mode, not by a
  // planned failure: a wait for a holder that goes on elsewhere.
  bool RefusedByHolder() const { return lastError_ == platform::ERROR_SHARING_VIOLATION && !lastPlanned_; }
  int OpenCount() const { return static_cast<int>(open_.size()); }

  // The next call of this name ("CreateFileA", "WriteFile", "FlushFileBuffers",
  // "CloseHandle", "MoveFileExA", "MoveFileA", "DeleteFileA", "ReadFile", "SetFilePointer",
  // "GetFileSize", "GetFileAttributesA") whose path ends in `pathSuffix` (any
  // path when empty; for the handle calls, the path the handle was opened
  // with) fails with `error`. A failing WriteFile writes half of its bytes
  // first, as a disk that fills does; a failing CloseHandle still closes.
  // Failures are planned one after another; each fires `count` times. `skip`
  // calls that match go through first. With `under` set, only paths that
  // begin with it (any case) match: "P:\LINE" fails every file of the share.
  // Paths are matched as the tool wrote them, before a share maps them.
  void FailNext(const std::string& call, const std::string& pathSuffix, DWORD error, unsigned skip = 0,
                unsigned count = 1, const std::string& under = std::string());
  // Whether a planned failure is still waiting for its call.
  bool FailurePending() const { return !planned_.empty(); }
  // Whether the last rename onto `to` (the path as the tool gave it) was on
  // the disk when its call returned: its directory flushed after it. A
  // power cut after one that was not can bring the old file back.
  bool RenameOnDisk(const std::string& to) const {
    const auto found = renameOnDisk_.find(to);
    return found != renameOnDisk_.end() && found->second;
  }
  // The names FailNext takes.
  static bool IsFileCall(const std::string& call);

 private:
  struct OpenedFile {
    int fd = -1;
    int shareFd = -1;  // holds the open's share-mode locks; -1 where none could be taken
    std::string path;
    SmbFiles::File smb = nullptr;  // the open on an SMB share, where fd is -1
  };
  bool Fails(const char* call, const std::string& path);
  // The host path of a Windows path; false with the error set when its share is not mapped.
  bool HostPath(const char* path, std::string& host);
  BOOL Failed(DWORD error);
  // A rename on an SMB share (the host paths are its addresses).
  BOOL SmbMove(const char* from, const char* to, const std::string& source, const std::string& target,
               bool replace);
  // The folder or address of the share `path` is on; empty when on none.
  std::string OnShareRoot(const std::string& path) const;
  // Flushes the directory that holds `target` (the host path of `to`) after
  // a rename onto it.
  bool FlushDirectoryOf(const std::string& to, const std::string& target);
  // Sets the error and gives the call's failure value.
  template <typename T>
  T FailedWith(DWORD error, T value) {
    lastError_ = error;
    return value;
  }

  std::map<HANDLE, OpenedFile> open_;
  bool windows95_ = false;
  DWORD lastError_ = 0;
  bool lastPlanned_ = false;  // the last call's failure was planned
  std::map<std::string, bool> renameOnDisk_;
  struct Planned {
    std::string call;
    std::string suffix;
    DWORD error = 0;
    unsigned skip = 0;
    unsigned count = 1;
    std::string under;
  };
  std::vector<Planned> planned_;
  std::map<std::string, std::string> shares_;  // upper-case root, host folder or SMB address
  SmbFiles smb_;
};

}  // namespace sim
