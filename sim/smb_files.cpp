#include "sim/smb_files.h"

#include <fcntl.h>
#include <libsmbclient.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>

namespace sim {
namespace {

using platform::DWORD;

// The client gives up on a server that does not answer after this long, as
// a Windows client gives up on a session whose server went silent.
constexpr int kServerTimeoutMs = 5000;

// Credentials come with the address; nothing is asked for.
void NoPrompt(SMBCCTX*, const char*, const char*, char*, int, char*, int, char*, int) {}

smbc_share_mode DenyMode(DWORD share) {
  const bool read = (share & platform::FILE_SHARE_READ) != 0;
  const bool write = (share & platform::FILE_SHARE_WRITE) != 0;
  if (read && write) return SMBC_SHAREMODE_DENY_NONE;
  if (read) return SMBC_SHAREMODE_DENY_WRITE;
  if (write) return SMBC_SHAREMODE_DENY_READ;
  return SMBC_SHAREMODE_DENY_ALL;
}

// A lost connection as the calls on an open handle meet it (a server killed
// under load answers ENETRESET now and then, ECONNABORTED mostly).
bool ConnectionLost(int error) {
  return error == ECONNRESET || error == EPIPE || error == ENOTCONN || error == ETIMEDOUT || error == EIO ||
         error == ECONNABORTED || error == ENETRESET || error == EBADF || error == ECONNREFUSED;
}

DWORD HandleError(int error) {
  if (ConnectionLost(error)) return platform::ERROR_NETNAME_DELETED;
  if (error == ENOSPC || error == EDQUOT) return platform::ERROR_DISK_FULL;
  if (error == EACCES || error == EPERM) return platform::ERROR_ACCESS_DENIED;
  return platform::ERROR_UNEXP_NET_ERR;
}

std::string FolderOf(const std::string& url) {
  return url.substr(0, url.rfind('/'));
}

// Times one call on the network into *micros.
class NetworkTime {
 public:
  explicit NetworkTime(std::uint64_t* micros) : micros_(micros), start_(std::chrono::steady_clock::now()) {}
  ~NetworkTime() {
    *micros_ += static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_)
            .count());
  }
  NetworkTime(const NetworkTime&) = delete;
  NetworkTime& operator=(const NetworkTime&) = delete;

 private:
  std::uint64_t* micros_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

bool IsSmbUrl(const std::string& folder) {
  return folder.compare(0, 6, "smb://") == 0;
}

bool SmbFiles::IsProtocol(const std::string& protocol) {
  return protocol == "NT1" || protocol == "SMB2" || protocol == "SMB3";
}

SmbFiles::~SmbFiles() {
  if (context_ != nullptr) smbc_free_context(context_, 1);
}

SMBCCTX* SmbFiles::Context() {
  if (context_ != nullptr || contextFailed_) return context_;
  SMBCCTX* context = smbc_new_context();
  if (context == nullptr) {
    contextFailed_ = true;
    return nullptr;
  }
  smbc_setDebug(context, 0);
  smbc_setTimeout(context, kServerTimeoutMs);
  smbc_setOptionUseKerberos(context, 0);
  smbc_setOptionFallbackAfterKerberos(context, 1);
  smbc_setOptionNoAutoAnonymousLogin(context, 1);
  smbc_setFunctionAuthDataWithContext(context, NoPrompt);
  if (!protocol_.empty()) smbc_setOptionProtocols(context, protocol_.c_str(), protocol_.c_str());
  if (smbc_init_context(context) == nullptr) {
    smbc_free_context(context, 0);
    contextFailed_ = true;
    return nullptr;
  }
  context_ = context;
  return context_;
}

std::uint64_t SmbFiles::TakeNetworkMicros() {
  const std::uint64_t micros = networkMicros_;
  networkMicros_ = 0;
  return micros;
}

DWORD SmbFiles::NameError(int error, const std::string& url) {
  switch (error) {
    case ENOENT: {
      // A missing folder on the way is told from a missing file, as Windows does.
      struct stat info {};
      const bool folder = smbc_getFunctionStat(context_)(context_, FolderOf(url).c_str(), &info) == 0 &&
                          S_ISDIR(info.st_mode);
      return folder ? platform::ERROR_FILE_NOT_FOUND : platform::ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
      return platform::ERROR_PATH_NOT_FOUND;
    case EBUSY:
      return platform::ERROR_SHARING_VIOLATION;
    case EACCES:
    case EPERM:
    case EISDIR:
      return platform::ERROR_ACCESS_DENIED;
    case EEXIST:
      return platform::ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT:
      return platform::ERROR_DISK_FULL;
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ETIMEDOUT:
    case ECONNRESET:
    case ENOTCONN:
    case EPIPE:
    case ENODEV:
      return platform::ERROR_BAD_NETPATH;
    default:
      return platform::ERROR_UNEXP_NET_ERR;
  }
}

DWORD SmbFiles::Open(const std::string& url, DWORD access, DWORD share, DWORD creation, File* file) {
  *file = nullptr;
  SMBCCTX* context = Context();
  if (context == nullptr) return platform::ERROR_BAD_NETPATH;
  const bool reads = (access & platform::GENERIC_READ) != 0;
  const bool writes = (access & platform::GENERIC_WRITE) != 0;
  int flags = writes ? (reads ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (creation == platform::CREATE_NEW) {
    flags |= O_CREAT | O_EXCL;
  } else if (creation == platform::CREATE_ALWAYS) {
    flags |= O_CREAT | O_TRUNC;
  } else if (creation == platform::OPEN_ALWAYS) {
    flags |= O_CREAT;
  } else if (creation != platform::OPEN_EXISTING) {
    return platform::ERROR_ACCESS_DENIED;
  }
  NetworkTime timed(&networkMicros_);
  smbc_setOptionOpenShareMode(context, DenyMode(share));
  errno = 0;
  SMBCFILE* opened = smbc_getFunctionOpen(context)(context, url.c_str(), flags, 0666);
  if (opened == nullptr) return NameError(errno, url);
  // A folder opens in the library; Windows opens no folder as a file.
  struct stat info {};
  if (smbc_getFunctionFstat(context)(context, opened, &info) == 0 && S_ISDIR(info.st_mode)) {
    smbc_getFunctionClose(context)(context, opened);
    return platform::ERROR_ACCESS_DENIED;
  }
  *file = opened;
  return 0;
}

DWORD SmbFiles::Close(File file) {
  NetworkTime timed(&networkMicros_);
  errno = 0;
  return smbc_getFunctionClose(context_)(context_, file) == 0 ? 0 : HandleError(errno);
}

DWORD SmbFiles::Read(File file, void* buffer, DWORD toRead, DWORD* read) {
  NetworkTime timed(&networkMicros_);
  errno = 0;
  const ssize_t count = smbc_getFunctionRead(context_)(context_, file, buffer, toRead);
  if (count < 0) return HandleError(errno);
  *read = static_cast<DWORD>(count);
  return 0;
}

DWORD SmbFiles::Write(File file, const void* buffer, DWORD toWrite, DWORD* written) {
  NetworkTime timed(&networkMicros_);
  const auto* bytes = static_cast<const char*>(buffer);
  DWORD done = 0;
  while (done < toWrite) {
    errno = 0;
    const ssize_t count = smbc_getFunctionWrite(context_)(context_, file, bytes + done, toWrite - done);
    if (count <= 0) {
      *written = done;
      return count < 0 ? HandleError(errno) : platform::ERROR_DISK_FULL;
    }
    done += static_cast<DWORD>(count);
  }
  *written = done;
  return 0;
}

DWORD SmbFiles::Seek(File file, std::int64_t offset, int whence, std::int64_t* position) {
  NetworkTime timed(&networkMicros_);
  errno = 0;
  const off_t at = smbc_getFunctionLseek(context_)(context_, file, static_cast<off_t>(offset), whence);
  if (at < 0) return errno == EINVAL ? platform::ERROR_ACCESS_DENIED : HandleError(errno);
  *position = at;
  return 0;
}

DWORD SmbFiles::Size(File file, std::uint64_t* size) {
  NetworkTime timed(&networkMicros_);
  struct stat info {};
  errno = 0;
  if (smbc_getFunctionFstat(context_)(context_, file, &info) != 0) return HandleError(errno);
  *size = static_cast<std::uint64_t>(info.st_size);
  return 0;
}

DWORD SmbFiles::Stat(File file, struct stat* info) {
  NetworkTime timed(&networkMicros_);
  errno = 0;
  if (smbc_getFunctionFstat(context_)(context_, file, info) != 0) return HandleError(errno);
  return 0;
}

DWORD SmbFiles::Attributes(const std::string& url, DWORD* attributes) {
  SMBCCTX* context = Context();
  if (context == nullptr) return platform::ERROR_BAD_NETPATH;
  NetworkTime timed(&networkMicros_);
  struct stat info {};
  errno = 0;
  if (smbc_getFunctionStat(context)(context, url.c_str(), &info) != 0) return NameError(errno, url);
  if (S_ISDIR(info.st_mode)) {
    *attributes = platform::FILE_ATTRIBUTE_DIRECTORY;
  } else {
    // The library shows the DOS read-only attribute as a mode without write bits.
    *attributes = platform::FILE_ATTRIBUTE_ARCHIVE |
                  ((info.st_mode & S_IWUSR) != 0 ? 0 : platform::FILE_ATTRIBUTE_READONLY);
  }
  return 0;
}

DWORD SmbFiles::Delete(const std::string& url) {
  SMBCCTX* context = Context();
  if (context == nullptr) return platform::ERROR_BAD_NETPATH;
  NetworkTime timed(&networkMicros_);
  errno = 0;
  return smbc_getFunctionUnlink(context)(context, url.c_str()) == 0 ? 0 : NameError(errno, url);
}

DWORD SmbFiles::Move(const std::string& from, const std::string& to, bool replace) {
  SMBCCTX* context = Context();
  if (context == nullptr) return platform::ERROR_BAD_NETPATH;
  NetworkTime timed(&networkMicros_);
  struct stat info {};
  // The library replaces an existing target by itself, by removing it first;
  // MoveFileA must not replace, and MoveFileExA's removal is made here, as
  // the library would, so that its refusal has its own error.
  if (smbc_getFunctionStat(context)(context, to.c_str(), &info) == 0) {
    if (!replace) return platform::ERROR_ALREADY_EXISTS;
    errno = 0;
    if (smbc_getFunctionUnlink(context)(context, to.c_str()) != 0) return NameError(errno, to);
  }
  errno = 0;
  if (smbc_getFunctionRename(context)(context, from.c_str(), context, to.c_str()) == 0) return 0;
  const int error = errno;
  if (error == ENOENT && smbc_getFunctionStat(context)(context, from.c_str(), &info) == 0)
    return platform::ERROR_PATH_NOT_FOUND;  // the source is there: the target's folder is not
  return NameError(error, error == ENOENT ? from : to);
}

}  // namespace sim
