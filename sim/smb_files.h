// The file calls on a share that a world names by an SMB address
// ("smb://user:password@127.0.0.1:4450/LINE"): a real file server reached
// through the SMB client library, one client of its own per simulated
// machine, so that each station meets the server as a PC of the line does.
//
// What Windows asks for and what the library can give:
//   - CreateFileA's share mode is the open's share mode (0 denies all,
//     FILE_SHARE_READ denies writing, FILE_SHARE_WRITE denies reading, both
//     deny none); the library never shares deleting, as the tool never asks
//     it to. The server's refusal is ERROR_SHARING_VIOLATION.
//   - Its creation disposition is the open's flags (CREATE_NEW: create,
//     fail if there; CREATE_ALWAYS: create or empty, once the share modes let
//     it in; OPEN_ALWAYS: create if missing; OPEN_EXISTING: nothing made).
//   - MoveFileA does not replace: it looks for the target first (the library
//     itself would delete it). MoveFileExA with MOVEFILE_REPLACE_EXISTING is
//     what the library does: the target removed, then the rename, so a cut
//     between the two leaves only the source, as on the Windows 95 family.
//   - FlushFileBuffers has no call in the library: it answers success once
//     the server acknowledged the writes, which the server's own settings
//     make durable (`sync always = yes`, `strict sync = yes`).
//   - A server that cannot be reached for a call by name is
//     ERROR_BAD_NETPATH (53), as Windows answers for a server gone; a
//     connection lost under an open handle is ERROR_NETNAME_DELETED (64); an
//     answer the mapping does not know is ERROR_UNEXP_NET_ERR (59).
#pragma once

#include <cstdint>
#include <string>

#include "platform/kernel.h"

struct _SMBCCTX;
struct _SMBCFILE;

namespace sim {

class SmbFiles {
 public:
  using DWORD = platform::DWORD;
  using File = _SMBCFILE*;

  SmbFiles() = default;
  ~SmbFiles();
  SmbFiles(const SmbFiles&) = delete;
  SmbFiles& operator=(const SmbFiles&) = delete;

  // The dialects the client offers: "NT1" (SMB1, what Windows 98 and XP
  // speak), "SMB2", "SMB3", or empty for the library's own range. Set before
  // the first call.
  void SetProtocol(const std::string& protocol) { protocol_ = protocol; }
  static bool IsProtocol(const std::string& protocol);

  // Each call answers 0 or the Windows error; urls are whole SMB addresses.
  DWORD Open(const std::string& url, DWORD access, DWORD share, DWORD creation, File* file);
  DWORD Close(File file);
  DWORD Read(File file, void* buffer, DWORD toRead, DWORD* read);
  DWORD Write(File file, const void* buffer, DWORD toWrite, DWORD* written);
  DWORD Seek(File file, std::int64_t offset, int whence, std::int64_t* position);
  DWORD Size(File file, std::uint64_t* size);
  DWORD Attributes(const std::string& url, DWORD* attributes);
  DWORD Delete(const std::string& url);
  DWORD Move(const std::string& from, const std::string& to, bool replace);

  // The wall time the calls have spent on the network since the last ask.
  std::uint64_t TakeNetworkMicros();

 private:
  _SMBCCTX* Context();
  // The Windows error of a failed call by name, from its errno.
  DWORD NameError(int error, const std::string& url);

  _SMBCCTX* context_ = nullptr;
  bool contextFailed_ = false;
  std::string protocol_;
  std::uint64_t networkMicros_ = 0;
};

// Whether a share's folder is an SMB address.
bool IsSmbUrl(const std::string& folder);

}  // namespace sim
