// The Windows kernel services the tool uses, as one abstract interface.
//
// Each member mirrors the Win32 call of the same name, with the same argument
// meaning and the same failure convention, so the system reads as it would
// on Windows. Exactly one implementation is installed per process: the real
// Win32 calls on Windows, a simulated machine on Linux and in tests.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

using DWORD = std::uint32_t;
using LONG = std::int32_t;
using BOOL = int;
using HANDLE = std::uintptr_t;
using HMODULE = std::uintptr_t;
using HKEY = std::uintptr_t;
// A routine exported by a loaded library; cast to its real type by the caller.
using FARPROC = void (*)();

// Values as Windows documents them.
inline constexpr HANDLE INVALID_HANDLE_VALUE = ~HANDLE{0};
inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_SHARE_READ = 0x00000001u;
inline constexpr DWORD FILE_SHARE_WRITE = 0x00000002u;
inline constexpr DWORD FILE_SHARE_DELETE = 0x00000004u;
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
inline constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001u;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010u;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020u;
inline constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x00000040u;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080u;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001u;
inline constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x00000008u;

inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr DWORD KEY_READ = 0x00020019u;
inline constexpr DWORD KEY_ALL_ACCESS = 0x000F003Fu;
inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_PATH_NOT_FOUND = 3;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_WRITE_FAULT = 29;
inline constexpr LONG ERROR_READ_FAULT = 30;
inline constexpr LONG ERROR_NOT_SAME_DEVICE = 17;
inline constexpr LONG ERROR_SHARING_VIOLATION = 32;
inline constexpr LONG ERROR_BAD_NETPATH = 53;
inline constexpr LONG ERROR_UNEXP_NET_ERR = 59;
inline constexpr LONG ERROR_NETNAME_DELETED = 64;
inline constexpr LONG ERROR_FILE_EXISTS = 80;
inline constexpr LONG ERROR_BUFFER_OVERFLOW = 111;
inline constexpr LONG ERROR_DISK_FULL = 112;
inline constexpr LONG ERROR_CALL_NOT_IMPLEMENTED = 120;
inline constexpr LONG ERROR_ALREADY_EXISTS = 183;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr DWORD REG_SZ = 1;
// A NetBIOS computer name's characters, without the terminating zero.
inline constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;

// CTL_CODE(DeviceType, Function, Method, Access) as winioctl.h defines it.
constexpr DWORD CtlCode(DWORD deviceType, DWORD function, DWORD method, DWORD access) {
  return (deviceType << 16) | (access << 14) | (function << 2) | method;
}
inline constexpr DWORD FILE_DEVICE_CONTROLLER = 0x00000004u;
inline constexpr DWORD FILE_DEVICE_UNKNOWN = 0x00000022u;
inline constexpr DWORD METHOD_BUFFERED = 0;
inline constexpr DWORD FILE_ANY_ACCESS = 0;
inline constexpr DWORD FILE_READ_ACCESS = 0x0001u;
inline constexpr DWORD FILE_WRITE_ACCESS = 0x0002u;
inline constexpr DWORD IOCTL_SCSI_BASE = FILE_DEVICE_CONTROLLER;
inline constexpr DWORD IOCTL_SCSI_PASS_THROUGH =
    CtlCode(IOCTL_SCSI_BASE, 0x0401, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);
static_assert(IOCTL_SCSI_PASS_THROUGH == 0x4D004);

// A calendar date on the machine's local clock.
struct LocalDate {
  int year = 0;   // four digits, e.g. 2024
  int month = 0;  // 1..12
  int day = 0;    // 1..31
};

// The local clock to the second.
struct LocalTime {
  LocalDate date;
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..59
};

class KernelServices {
 public:
  virtual ~KernelServices() = default;

  // Opens a device path ("\\.\E:", "\\.\HXPORT") or a file by plain name
  // (OPEN_EXISTING to read, CREATE_ALWAYS or CREATE_NEW to write, OPEN_ALWAYS
  // to write to the end of a file that may not exist yet). Returns
  // the new handle, or INVALID_HANDLE_VALUE when the path does not open.
  virtual HANDLE CreateFileA(const char* path, DWORD desiredAccess, DWORD shareMode, void* securityAttributes,
                             DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) = 0;

  // Sends a control request to an open device. Returns nonzero when the
  // driver completed it; on failure nothing is promised about outBuffer.
  // bytesReturned, when given, receives the count written to outBuffer.
  virtual BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, void* inBuffer, DWORD inBufferSize,
                               void* outBuffer, DWORD outBufferSize, DWORD* bytesReturned,
                               void* overlapped) = 0;

  // Closes a handle from CreateFileA. Returns 0 for a handle that is not
  // open, or for a file whose last writes could not be completed.
  virtual BOOL CloseHandle(HANDLE handle) = 0;

  // File calls, on files opened by CreateFileA. Each returns nonzero on
  // success; on failure GetLastError tells why.
  //
  // Reads up to toRead bytes; *read is the count, 0 at the end of the file.
  virtual BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped) = 0;
  // Writes toWrite bytes; *written is the count that reached the file, which
  // on a full disk may be fewer.
  virtual BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written,
                         void* overlapped) = 0;
  // Moves the file's position by `distance` (and *distanceHigh, the high
  // 32 bits, when given) from FILE_BEGIN, FILE_CURRENT or FILE_END. Returns
  // the new position's low 32 bits, INVALID_SET_FILE_POINTER with an error
  // set on failure.
  virtual DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod) = 0;
  // The file's size: the low 32 bits, the high ones in *sizeHigh when given.
  // INVALID_FILE_SIZE with an error set when it cannot be taken.
  virtual DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) = 0;
  // Returns once everything written to the file is on the disk.
  virtual BOOL FlushFileBuffers(HANDLE file) = 0;

  // FILE_ATTRIBUTE_* of a path, INVALID_FILE_ATTRIBUTES when it does not
  // exist. A path that names neither a file nor a folder (a device, a pipe)
  // carries FILE_ATTRIBUTE_DEVICE. A link is followed.
  virtual DWORD GetFileAttributesA(const char* path) = 0;
  virtual BOOL DeleteFileA(const char* path) = 0;
  // Renames; fails when `to` exists.
  virtual BOOL MoveFileA(const char* from, const char* to) = 0;
  // Renames with MOVEFILE_* flags: REPLACE_EXISTING puts `from` in the place
  // of an existing `to` in one step, WRITE_THROUGH returns only once the
  // rename is on the disk. The Windows 95 family does not have it: there it
  // fails with ERROR_CALL_NOT_IMPLEMENTED.
  virtual BOOL MoveFileExA(const char* from, const char* to, DWORD flags) = 0;
  // The path under which a file's data lives: where `path` is a symbolic
  // link, its target; otherwise `path` itself. Windows 98 to XP have no file
  // links, so there it is always the path itself. Returns the length written
  // to buffer (without the terminating zero), 0 when it does not fit.
  virtual DWORD ResolveFileLinkA(const char* path, char* buffer, DWORD bufferSize) = 0;

  // The error code the last failing call of this thread set.
  virtual DWORD GetLastError() = 0;

  // Bit n set when drive letter 'A' + n exists.
  virtual DWORD GetLogicalDrives() = 0;

  // Low byte major version, second byte minor, bit 31 set on the Windows 95
  // family (95, 98, ME) and clear on the NT family.
  virtual DWORD GetVersion() = 0;

  // Blocks the calling thread for the given milliseconds.
  virtual void Sleep(DWORD milliseconds) = 0;

  // Loads a library by name. Returns 0 when it cannot be loaded.
  virtual HMODULE LoadLibraryA(const char* fileName) = 0;

  // Looks up an exported routine. Returns nullptr when the library lacks it.
  virtual FARPROC GetProcAddress(HMODULE module, const char* procName) = 0;

  // Releases a library from LoadLibraryA. Returns 0 for an unknown module.
  virtual BOOL FreeLibrary(HMODULE module) = 0;

  // Registry reads. Each returns ERROR_SUCCESS or a Windows error code.
  // RegQueryValueExA writes at most *dataSize bytes to data and sets
  // *dataSize to the value's size; a value larger than the buffer gives
  // ERROR_MORE_DATA.
  virtual LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, DWORD samDesired, HKEY* result) = 0;
  virtual LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type,
                                std::uint8_t* data, DWORD* dataSize) = 0;
  virtual LONG RegCloseKey(HKEY key) = 0;

  // Today's date on the local clock (the serial number carries it).
  virtual LocalDate GetLocalDate() = 0;
  // The local date and time of day, read at once (the production record
  // stamps its lines with it).
  virtual LocalTime GetLocalTime() = 0;

  // The machine's NetBIOS name (a line's station is named by it unless
  // DEVICE.TXT names it). *size holds the buffer's size on entry, the name's
  // length without the terminating zero on success; on failure, with
  // ERROR_BUFFER_OVERFLOW, the size it needs. MAX_COMPUTERNAME_LENGTH + 1
  // always suffices.
  virtual BOOL GetComputerNameA(char* buffer, DWORD* size) = 0;
};

// The installed services. Installing nullptr is allowed only between tests.
KernelServices& Kernel();
void InstallKernel(KernelServices* services);

}  // namespace platform
