#include "sim/host_files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace sim {
namespace {

using platform::DWORD;

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return platform::ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return platform::ERROR_PATH_NOT_FOUND;
    case ENOSPC:
    case EDQUOT:
      return platform::ERROR_DISK_FULL;
    case EEXIST:
      return platform::ERROR_FILE_EXISTS;
    case EIO:
      return platform::ERROR_WRITE_FAULT;
    default:
      return platform::ERROR_ACCESS_DENIED;
  }
}

// Windows knows no owner, group and others: a file is read-only or not. On
// the host that is what the mode grants whoever runs the tool, root
// included, who could write anyway: the attribute is the file's, not the
// user's power over it.
bool ModeGrantsWrite(const struct stat& info) {
  // The first class that matches decides, as in POSIX: an owner without the write bit gets false
  // even where group or others have it.
  if (info.st_uid == geteuid()) return (info.st_mode & S_IWUSR) != 0;
  if (info.st_gid == getegid()) return (info.st_mode & S_IWGRP) != 0;
  return (info.st_mode & S_IWOTH) != 0;
}

// "/a/b.txt" gives "/a", "/b.txt" gives "/" and a bare "b.txt" gives ".", so the result can be
// opened as a directory.
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Windows tells a missing file from a missing folder on its way: a name
// under a folder that is not there (or under a file) is ERROR_PATH_NOT_FOUND.
DWORD NotFoundError(const std::string& host) {
  struct stat info {};
  const std::string folder = DirectoryOf(host);
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return platform::ERROR_PATH_NOT_FOUND;
  return platform::ERROR_FILE_NOT_FOUND;
}

// The error of a call on `host` that failed with `error`.
DWORD ErrorFromErrnoAt(int error, const std::string& host) {
  return error == ENOENT ? NotFoundError(host) : ErrorFromErrno(error);
}

// A rename's ENOENT is the source's when the source is not there, the
// target's folder's otherwise.
DWORD RenameError(int error, const std::string& source) {
  if (error != ENOENT) return ErrorFromErrno(error);
  struct stat info {};
  return ::lstat(source.c_str(), &info) != 0 ? NotFoundError(source) : platform::ERROR_PATH_NOT_FOUND;
}

// Share modes between processes, as open file description locks on bytes
// far past any data the tool writes: each open holds a shared lock on the
// marker of every access it has and of every sharing it refuses, and an
// open is refused where another holds a marker it conflicts with. The test
// and the taking are one step under an exclusive flock, which does not
// meet these locks. The locks live on a second, read-only descriptor of the
// same file, because a shared lock needs read access. A delete or a rename
// of the file, or onto it, is refused under the same flock while an open
// holds the marker of a refused FILE_SHARE_DELETE.
constexpr off_t kShareMarkers = 0x7FFFFFFF00000000;
enum ShareMarker : off_t { kReads = 0, kWrites = 1, kDeniesRead = 2, kDeniesWrite = 3, kDeniesDelete = 4 };

// Asks whether an exclusive lock could be placed, without placing it. An exclusive lock conflicts
// with a shared one held through another open file description, which a shared probe would not
// reveal. The kernel sets l_type to F_UNLCK when nothing is in the way. A failing fcntl counts as
// not held.
bool MarkerHeld(int fd, ShareMarker marker) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kShareMarkers + marker;
  lock.l_len = 1;
  return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// The lock is shared, so many opens can hold the same marker at once; MarkerHeld decides about
// conflicts. The empty braces also zero l_pid, which open file description locks require.
bool TakeMarker(int fd, ShareMarker marker) {
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kShareMarkers + marker;
  lock.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

void LockExclusive(int fd) {
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

enum class ShareTaken { kTaken, kRefused, kNone, kMoved };

// Takes the share markers of an open of `host` as `fd`: its lock descriptor
// in *lockFd on kTaken; kRefused when another open's share mode keeps this
// one out, kNone when the file cannot be reopened to read (no share mode
// then), kMoved when the name no longer leads to the file opened (deleted or
// renamed over before the markers were taken: the open is to be made again,
// as Windows would have opened the name's new file or none).
ShareTaken TakeShareMode(int fd, const std::string& host, DWORD access, DWORD share, int* lockFd) {
  *lockFd = -1;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int markers = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (markers < 0) return ShareTaken::kNone;
  LockExclusive(markers);
  struct stat opened {};
  struct stat named {};
  if (::fstat(markers, &opened) != 0 || ::stat(host.c_str(), &named) != 0 || !SameFile(opened, named)) {
    ::flock(markers, LOCK_UN);
    ::close(markers);
    return ShareTaken::kMoved;
  }
  const bool reads = (access & platform::GENERIC_READ) != 0;
  const bool writes = (access & platform::GENERIC_WRITE) != 0;
  const bool deniesRead = (share & platform::FILE_SHARE_READ) == 0;
  const bool deniesWrite = (share & platform::FILE_SHARE_WRITE) == 0;
  const bool deniesDelete = (share & platform::FILE_SHARE_DELETE) == 0;
  const bool refused =
      (reads && MarkerHeld(markers, kDeniesRead)) || (writes && MarkerHeld(markers, kDeniesWrite)) ||
      (deniesRead && MarkerHeld(markers, kReads)) || (deniesWrite && MarkerHeld(markers, kWrites));
  if (!refused) {
    if (reads) TakeMarker(markers, kReads);
    if (writes) TakeMarker(markers, kWrites);
    if (deniesRead) TakeMarker(markers, kDeniesRead);
    if (deniesWrite) TakeMarker(markers, kDeniesWrite);
    if (deniesDelete) TakeMarker(markers, kDeniesDelete);
  }
  ::flock(markers, LOCK_UN);
  if (refused) {
    ::close(markers);
    return ShareTaken::kRefused;
  }
  *lockFd = markers;
  return ShareTaken::kTaken;
}

// The files a delete or a rename removes a name of, held under their
// markers' flock while it runs, so that no open takes them in between; an
// open that was made just before sees its name moved and opens again.
class NameGuard {
 public:
  NameGuard() = default;
  ~NameGuard() {
    for (int fd : fds_) {
      ::flock(fd, LOCK_UN);
      ::close(fd);
    }
  }
  NameGuard(const NameGuard&) = delete;
  NameGuard& operator=(const NameGuard&) = delete;

  // Takes the files `hosts` name (those that are regular files), in the order
  // of their identity so that two renames never wait for each other; false
  // when one is held without FILE_SHARE_DELETE.
  bool Take(std::vector<std::string> hosts) {
    struct Named {
      int fd;
      struct stat info;
    };
    std::vector<Named> files;
    for (const std::string& host : hosts) {
      struct stat info {};
      if (::lstat(host.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      bool known = false;
      for (const Named& file : files) known = known || SameFile(file.info, info);
      if (known) continue;
      const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
      if (fd < 0) continue;  // a file nobody can read holds no share mode
      files.push_back(Named{fd, info});
    }
    std::sort(files.begin(), files.end(), [](const Named& a, const Named& b) {
      return a.info.st_dev != b.info.st_dev ? a.info.st_dev < b.info.st_dev : a.info.st_ino < b.info.st_ino;
    });
    bool free = true;
    for (const Named& file : files) {
      LockExclusive(file.fd);
      fds_.push_back(file.fd);
      free = free && !MarkerHeld(file.fd, kDeniesDelete);
    }
    return free;
  }

 private:
  std::vector<int> fds_;
};

// An empty suffix matches any text, which is how a plan without a path applies to all files. Case
// counts here, unlike in BeginsWithAnyCase.
bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The cast to unsigned char is needed because toupper is undefined for negative values other than
// EOF.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool BeginsWithAnyCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && Upper(text.substr(0, prefix.size())) == Upper(prefix);
}

std::string WithSlashes(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

}  // namespace

HostFiles::~HostFiles() {
  for (auto& [handle, file] : open_) {
    if (file.smb != nullptr) smb_.Close(file.smb);
    if (file.fd >= 0) ::close(file.fd);
    if (file.shareFd >= 0) ::close(file.shareFd);
  }
}

// Plans are tried in the order they were added. `skip` matching calls pass first, then `count`
// calls fail. A count of 0 is dropped here because Fails decrements before it compares with zero,
// and the unsigned value would wrap.
void HostFiles::FailNext(const std::string& call, const std::string& pathSuffix, DWORD error, unsigned skip,
                         unsigned count, const std::string& under) {
  if (count > 0) planned_.push_back(Planned{call, pathSuffix, error, skip, count, under});
}

// The root is stored in upper case to match the lookup in HostPath, and must be written as
// HostPath cuts it: "P:" or "\\SERVER\SHARE", with no separator at the end. Mapping a root again
// replaces its folder.
void HostFiles::MapShare(const std::string& root, const std::string& folder) {
  shares_[Upper(root)] = folder;
}

bool HostFiles::OnShare(const std::string& path) const {
  for (const auto& [root, folder] : shares_)
    if (BeginsWithAnyCase(path, root)) return true;
  return false;
}

// Works on the Windows path that Open stored, not the host path. An unknown handle counts as not
// on a share.
bool HostFiles::HandleOnShare(HANDLE handle) const {
  const auto it = open_.find(handle);
  return it != open_.end() && OnShare(it->second.path);
}

bool HostFiles::OnSmbShare(const std::string& path) const {
  for (const auto& [root, folder] : shares_)
    if (BeginsWithAnyCase(path, root)) return IsSmbUrl(folder);
  return false;
}

bool HostFiles::HandleOnSmbShare(HANDLE handle) const {
  const auto it = open_.find(handle);
  return it != open_.end() && it->second.smb != nullptr;
}

// With P: mapped to /srv/p, "P:\LINE\A.TXT" becomes "/srv/p/LINE/A.TXT". A path with neither a
// drive nor a share root is not mapped; only its backslashes are turned round. An unmapped root
// sets lastError_, with a different code for a drive than for a share, and leaves `host` alone.
bool HostFiles::HostPath(const char* path, std::string& host) {
  const std::string text = path;
  std::size_t rootLength = 0;
  DWORD unmapped = platform::ERROR_PATH_NOT_FOUND;
  if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':') {
    rootLength = 2;
  } else if (text.compare(0, 2, "\\\\") == 0) {
    // \\SERVER\SHARE: the root ends at the separator after the share's name.
    const std::size_t share = text.find('\\', 2);
    // In "\\SRV\LINE\X" the separators are found at 5 and 10, so the root is the first 10
    // characters, "\\SRV\LINE". Without a second separator the whole text is the root.
    rootLength = share == std::string::npos ? text.size() : text.find('\\', share + 1);
    if (rootLength == std::string::npos) rootLength = text.size();
    unmapped = platform::ERROR_BAD_NETPATH;
  } else {
    host = WithSlashes(text);
    return true;
  }
  const auto share = shares_.find(Upper(text.substr(0, rootLength)));
  if (share == shares_.end()) {
    lastError_ = unmapped;
    return false;
  }
  host = share->second + WithSlashes(text.substr(rootLength));
  return true;
}

// The names must equal, case included, the ones the methods below pass to Fails; InstallFileFaults
// refuses a fault for any other name.
bool HostFiles::IsFileCall(const std::string& call) {
  for (const char* name :
       {"CreateFileA", "WriteFile", "FlushFileBuffers", "CloseHandle", "MoveFileExA", "MoveFileA",
        "DeleteFileA", "ReadFile", "SetFilePointer", "GetFileSize", "GetFileAttributesA"}) {
    if (call == name) return true;
  }
  return false;
}

bool HostFiles::Fails(const char* call, const std::string& path) {
  lastPlanned_ = false;
  for (auto plan = planned_.begin(); plan != planned_.end(); ++plan) {
    if (plan->call != call || !EndsWith(path, plan->suffix) || !BeginsWithAnyCase(path, plan->under))
      continue;
    if (plan->skip > 0) {
      --plan->skip;
      return false;
    }
    lastError_ = plan->error;
    lastPlanned_ = true;
    if (--plan->count == 0) planned_.erase(plan);
    return true;
  }
  return false;
}

platform::BOOL HostFiles::Failed(DWORD error) {
  lastError_ = error;
  return 0;
}

platform::HANDLE HostFiles::Open(HANDLE handle, const char* path, DWORD access, DWORD share, DWORD creation) {
  if (Fails("CreateFileA", path)) return platform::INVALID_HANDLE_VALUE;
  std::string host;
  if (!HostPath(path, host)) return platform::INVALID_HANDLE_VALUE;
  if (IsSmbUrl(host)) {
    SmbFiles::File file = nullptr;
    const DWORD error = smb_.Open(host, access, share, creation, &file);
    if (error != 0) return FailedWith(error, platform::INVALID_HANDLE_VALUE);
    open_[handle] = OpenedFile{-1, -1, path, file};
    lastError_ = 0;
    return handle;
  }
  const bool writing = (access & platform::GENERIC_WRITE) != 0;
  int flags = O_CLOEXEC | O_NONBLOCK;
  flags |= writing ? ((access & platform::GENERIC_READ) != 0 ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (creation == platform::CREATE_ALWAYS) {
    // Emptied only once the share modes let it open.
    flags |= O_CREAT;
  } else if (creation == platform::OPEN_ALWAYS) {
    flags |= O_CREAT;
  } else if (creation == platform::CREATE_NEW) {
    flags |= O_CREAT | O_EXCL;
  } else if (creation != platform::OPEN_EXISTING) {
    return FailedWith(platform::ERROR_ACCESS_DENIED, platform::INVALID_HANDLE_VALUE);
  }
  // A delete or a rename that ran between the open and its share mode moved
  // the name on: opened again, a few times at most.
  for (int attempt = 0;; ++attempt) {
    struct stat info {};
    const bool exists = ::stat(host.c_str(), &info) == 0;
    if (creation == platform::OPEN_EXISTING && !exists)
      return FailedWith(NotFoundError(host), platform::INVALID_HANDLE_VALUE);
    if (exists && (S_ISDIR(info.st_mode) || (writing && S_ISREG(info.st_mode) && !ModeGrantsWrite(info)))) {
      return FailedWith(platform::ERROR_ACCESS_DENIED, platform::INVALID_HANDLE_VALUE);
    }
    const int fd = ::open(host.c_str(), flags, 0666);
    if (fd < 0) return FailedWith(ErrorFromErrnoAt(errno, host), platform::INVALID_HANDLE_VALUE);
    // Checked again on the open file: the path may have changed in between.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return FailedWith(platform::ERROR_ACCESS_DENIED, platform::INVALID_HANDLE_VALUE);
    }
    int shareFd = -1;
    const ShareTaken taken = TakeShareMode(fd, host, access, share, &shareFd);
    if (taken == ShareTaken::kMoved && attempt < 8) {
      ::close(fd);
      continue;
    }
    if (taken == ShareTaken::kRefused || taken == ShareTaken::kMoved) {
      ::close(fd);
      return FailedWith(platform::ERROR_SHARING_VIOLATION, platform::INVALID_HANDLE_VALUE);
    }
    if (creation == platform::CREATE_ALWAYS && ::ftruncate(fd, 0) != 0) {
      const int error = errno;
      ::close(fd);
      if (shareFd >= 0) ::close(shareFd);
      return FailedWith(ErrorFromErrno(error), platform::INVALID_HANDLE_VALUE);
    }
    open_[handle] = OpenedFile{fd, shareFd, path, nullptr};
    lastError_ = 0;
    return handle;
  }
}

platform::BOOL HostFiles::Close(HANDLE handle) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return Failed(platform::ERROR_INVALID_HANDLE);
  const bool planned = Fails("CloseHandle", it->second.path);
  if (it->second.smb != nullptr) {
    const DWORD error = smb_.Close(it->second.smb);
    open_.erase(it);
    if (planned) return 0;
    if (error != 0) return Failed(error);
    lastError_ = 0;
    return 1;
  }
  const int closed = ::close(it->second.fd);
  if (it->second.shareFd >= 0) ::close(it->second.shareFd);
  open_.erase(it);
  if (planned) return 0;
  if (closed != 0) return Failed(ErrorFromErrno(errno));
  return 1;
}

platform::BOOL HostFiles::Read(HANDLE handle, void* buffer, DWORD toRead, DWORD* read) {
  if (read != nullptr) *read = 0;
  const auto it = open_.find(handle);
  if (it == open_.end()) return Failed(platform::ERROR_INVALID_HANDLE);
  if (Fails("ReadFile", it->second.path)) return 0;
  if (it->second.smb != nullptr) {
    DWORD count = 0;
    const DWORD error = smb_.Read(it->second.smb, buffer, toRead, &count);
    if (error != 0) return Failed(error);
    if (read != nullptr) *read = count;
    lastError_ = 0;
    return 1;
  }
  ssize_t count;
  do {
    count = ::read(it->second.fd, buffer, toRead);
  } while (count < 0 && errno == EINTR);
  if (count < 0) return Failed(platform::ERROR_READ_FAULT);
  if (read != nullptr) *read = static_cast<DWORD>(count);
  return 1;
}

platform::BOOL HostFiles::Write(HANDLE handle, const void* buffer, DWORD toWrite, DWORD* written) {
  if (written != nullptr) *written = 0;
  const auto it = open_.find(handle);
  if (it == open_.end()) return Failed(platform::ERROR_INVALID_HANDLE);
  DWORD limit = toWrite;
  const bool planned = Fails("WriteFile", it->second.path);
  if (planned) limit = toWrite / 2;
  if (it->second.smb != nullptr) {
    DWORD done = 0;
    const DWORD error = smb_.Write(it->second.smb, buffer, limit, &done);
    if (written != nullptr) *written = done;
    if (error != 0) return Failed(error);
    if (planned) return 0;
    lastError_ = 0;
    return 1;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  DWORD done = 0;
  while (done < limit) {
    const ssize_t count = ::write(it->second.fd, bytes + done, limit - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      if (written != nullptr) *written = done;
      return Failed(ErrorFromErrno(count < 0 ? errno : ENOSPC));
    }
    done += static_cast<DWORD>(count);
  }
  if (written != nullptr) *written = done;
  if (planned) return 0;
  lastError_ = 0;
  return 1;
}

platform::DWORD HostFiles::Size(HANDLE handle, DWORD* sizeHigh) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return FailedWith(platform::ERROR_INVALID_HANDLE, platform::INVALID_FILE_SIZE);
  if (Fails("GetFileSize", it->second.path)) return platform::INVALID_FILE_SIZE;
  std::uint64_t size = 0;
  if (it->second.smb != nullptr) {
    const DWORD error = smb_.Size(it->second.smb, &size);
    if (error != 0) return FailedWith(error, platform::INVALID_FILE_SIZE);
  } else {
    struct stat info {};
    if (::fstat(it->second.fd, &info) != 0) {
      return FailedWith(ErrorFromErrno(errno), platform::INVALID_FILE_SIZE);
    }
    size = static_cast<std::uint64_t>(info.st_size);
  }
  if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(size >> 32);
  lastError_ = 0;
  return static_cast<DWORD>(size);
}

platform::DWORD HostFiles::Seek(HANDLE handle, platform::LONG distance, platform::LONG* distanceHigh,
                                DWORD method) {
  const auto it = open_.find(handle);
  if (it == open_.end())
    return FailedWith(platform::ERROR_INVALID_HANDLE, platform::INVALID_SET_FILE_POINTER);
  if (Fails("SetFilePointer", it->second.path)) return platform::INVALID_SET_FILE_POINTER;
  std::int64_t offset = distance;
  if (distanceHigh != nullptr) {
    offset = static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                       static_cast<DWORD>(distance));
  }
  const int whence = method == platform::FILE_END       ? SEEK_END
                     : method == platform::FILE_CURRENT ? SEEK_CUR
                                                        : SEEK_SET;
  std::int64_t position = -1;
  if (it->second.smb != nullptr) {
    const DWORD error = smb_.Seek(it->second.smb, offset, whence, &position);
    if (error != 0) return FailedWith(error, platform::INVALID_SET_FILE_POINTER);
  } else {
    position = ::lseek(it->second.fd, static_cast<off_t>(offset), whence);
  }
  if (position < 0) return FailedWith(platform::ERROR_ACCESS_DENIED, platform::INVALID_SET_FILE_POINTER);
  if (distanceHigh != nullptr)
    *distanceHigh = static_cast<platform::LONG>(static_cast<std::uint64_t>(position) >> 32);
  lastError_ = 0;
  return static_cast<DWORD>(position);
}

platform::BOOL HostFiles::Flush(HANDLE handle) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return Failed(platform::ERROR_INVALID_HANDLE);
  if (Fails("FlushFileBuffers", it->second.path)) return 0;
  // The SMB client has no flush: what the server acknowledged is on its
  // disk when the share syncs every write (sync always, see SmbFiles).
  if (it->second.smb == nullptr && ::fsync(it->second.fd) != 0) return Failed(ErrorFromErrno(errno));
  lastError_ = 0;
  return 1;
}

platform::DWORD HostFiles::Attributes(const char* path) {
  if (Fails("GetFileAttributesA", path)) return platform::INVALID_FILE_ATTRIBUTES;
  std::string host;
  if (!HostPath(path, host)) return platform::INVALID_FILE_ATTRIBUTES;
  if (IsSmbUrl(host)) {
    DWORD attributes = 0;
    const DWORD error = smb_.Attributes(host, &attributes);
    if (error != 0) return FailedWith(error, platform::INVALID_FILE_ATTRIBUTES);
    lastError_ = 0;
    return attributes;
  }
  struct stat info {};
  if (::stat(host.c_str(), &info) != 0)
    return FailedWith(ErrorFromErrnoAt(errno, host), platform::INVALID_FILE_ATTRIBUTES);
  lastError_ = 0;
  if (S_ISDIR(info.st_mode)) return platform::FILE_ATTRIBUTE_DIRECTORY;
  if (!S_ISREG(info.st_mode)) return platform::FILE_ATTRIBUTE_DEVICE;
  return platform::FILE_ATTRIBUTE_ARCHIVE | (ModeGrantsWrite(info) ? 0 : platform::FILE_ATTRIBUTE_READONLY);
}

platform::BOOL HostFiles::Delete(const char* path) {
  if (Fails("DeleteFileA", path)) return 0;
  const DWORD attributes = Attributes(path);
  if (attributes == platform::INVALID_FILE_ATTRIBUTES) return 0;
  // Windows deletes neither a folder nor a read-only file.
  if ((attributes & (platform::FILE_ATTRIBUTE_DIRECTORY | platform::FILE_ATTRIBUTE_READONLY)) != 0) {
    return Failed(platform::ERROR_ACCESS_DENIED);
  }
  std::string host;
  if (!HostPath(path, host)) return 0;
  if (IsSmbUrl(host)) {
    const DWORD error = smb_.Delete(host);
    if (error != 0) return Failed(error);
    lastError_ = 0;
    return 1;
  }
  NameGuard guard;
  if (!guard.Take({host})) return Failed(platform::ERROR_SHARING_VIOLATION);
  if (::unlink(host.c_str()) != 0) return Failed(ErrorFromErrnoAt(errno, host));
  lastError_ = 0;
  return 1;
}

// `target` is the host path whose directory is synced; `to` is the caller's name for it, under
// which the result is recorded. The rename has already happened by now, so false means only that
// it may not have reached the disk.
bool HostFiles::FlushDirectoryOf(const std::string& to, const std::string& target) {
  // A rename is on the disk once its directory is.
  const int dir = ::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool synced = dir >= 0 && ::fsync(dir) == 0;
  if (dir >= 0) ::close(dir);
  renameOnDisk_[to] = synced;
  return synced;
}

platform::BOOL HostFiles::Move(const char* from, const char* to) {
  if (Fails("MoveFileA", to)) return 0;
  std::string source;
  std::string target;
  if (!HostPath(from, source) || !HostPath(to, target)) return 0;
  if (IsSmbUrl(source) || IsSmbUrl(target)) return SmbMove(from, to, source, target, false);
  struct stat info {};
  if (::lstat(target.c_str(), &info) == 0) return Failed(platform::ERROR_ALREADY_EXISTS);
  NameGuard guard;
  if (!guard.Take({source})) return Failed(platform::ERROR_SHARING_VIOLATION);
  if (::rename(source.c_str(), target.c_str()) != 0) return Failed(RenameError(errno, source));
  renameOnDisk_[to] = false;
  if (windows95_ && !FlushDirectoryOf(to, target)) return Failed(platform::ERROR_WRITE_FAULT);
  lastError_ = 0;
  return 1;
}

platform::BOOL HostFiles::MoveEx(const char* from, const char* to, DWORD flags) {
  if (windows95_) return Failed(platform::ERROR_CALL_NOT_IMPLEMENTED);
  if (Fails("MoveFileExA", to)) return 0;
  if ((flags & platform::MOVEFILE_REPLACE_EXISTING) == 0) return Move(from, to);
  const DWORD attributes = Attributes(to);
  if (attributes != platform::INVALID_FILE_ATTRIBUTES &&
      (attributes & (platform::FILE_ATTRIBUTE_DIRECTORY | platform::FILE_ATTRIBUTE_READONLY)) != 0) {
    return Failed(platform::ERROR_ACCESS_DENIED);
  }
  std::string source;
  std::string target;
  if (!HostPath(from, source) || !HostPath(to, target)) return 0;
  if (IsSmbUrl(source) || IsSmbUrl(target)) return SmbMove(from, to, source, target, true);
  NameGuard guard;
  if (!guard.Take({source, target})) return Failed(platform::ERROR_SHARING_VIOLATION);
  if (::rename(source.c_str(), target.c_str()) != 0) return Failed(RenameError(errno, source));
  renameOnDisk_[to] = false;
  if ((flags & platform::MOVEFILE_WRITE_THROUGH) != 0 && !FlushDirectoryOf(to, target)) {
    return Failed(platform::ERROR_WRITE_FAULT);
  }
  lastError_ = 0;
  return 1;
}

platform::BOOL HostFiles::SmbMove(const char* from, const char* to, const std::string& source,
                                  const std::string& target, bool replace) {
  // A rename stays on its server: another volume is not the same device.
  if (!IsSmbUrl(source) || !IsSmbUrl(target) || OnShareRoot(from) != OnShareRoot(to))
    return Failed(platform::ERROR_NOT_SAME_DEVICE);
  const DWORD error = smb_.Move(source, target, replace);
  if (error != 0) return Failed(error);
  renameOnDisk_[to] = false;
  lastError_ = 0;
  return 1;
}

std::string HostFiles::OnShareRoot(const std::string& path) const {
  for (const auto& [root, folder] : shares_)
    if (BeginsWithAnyCase(path, root)) return folder;
  return std::string();
}

// Returns the length without the terminator, or 0 when the buffer is too small: 10 characters need
// a bufferSize of 11. A path that is no link, does not exist or cannot be mapped comes back
// unchanged. For a link the result is the host path with all links resolved, not a Windows path.
platform::DWORD HostFiles::ResolveLink(const char* path, char* buffer, DWORD bufferSize) {
  std::string resolved = path;
  std::string host;
  struct stat info {};
  if (HostPath(path, host) && ::lstat(host.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    char target[PATH_MAX];
    if (::realpath(host.c_str(), target) != nullptr) resolved = target;
  }
  if (resolved.size() + 1 > bufferSize) return FailedWith(platform::ERROR_MORE_DATA, 0);
  std::memcpy(buffer, resolved.c_str(), resolved.size() + 1);
  return static_cast<DWORD>(resolved.size());
}

}  // namespace sim
