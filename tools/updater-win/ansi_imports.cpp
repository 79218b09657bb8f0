// The compiler's runtime calls three wide-character KERNEL32 functions:
// CreateSemaphoreW (libgcc's thread and unwinder locks, three of them at
// start-up) and GetModuleHandleW and LoadLibraryW (the C library's lookups of
// msvcrt.dll and advapi32.dll). Windows 98 and ME export them only as stubs
// that fail, so the locks would not exist there.
//
// A call into a DLL goes through a pointer named __imp__<name>@<bytes>, which
// the import library defines. This file defines those three pointers itself,
// aimed at functions that call the ANSI twins, which every Windows the tool
// serves has; the linker then takes nothing from the import library and
// updater.exe does not import the wide functions at all (the import check of
// tests/windows/check_exe.sh holds it to that).
#include <windows.h>

namespace {

// The runtime passes only ASCII names (DLL names) or none. A name that does
// not fit the buffer is refused as Windows refuses a name that is too long.
// No name stays no name: an unnamed semaphore is not one named "".
class AnsiName {
 public:
  explicit AnsiName(LPCWSTR wide) : none_(wide == nullptr) {
    if (none_) return;
    ok_ = WideCharToMultiByte(CP_ACP, 0, wide, -1, text_, sizeof text_, nullptr, nullptr) != 0;
  }
  bool Ok() const { return ok_; }
  LPCSTR Get() const { return ok_ && !none_ ? text_ : nullptr; }

 private:
  char text_[MAX_PATH] = {};
  bool none_;
  bool ok_ = true;
};

HANDLE WINAPI CreateSemaphoreAnsi(LPSECURITY_ATTRIBUTES attributes, LONG initial, LONG maximum,
                                  LPCWSTR name) {
  AnsiName ansi(name);
  if (!ansi.Ok()) return nullptr;
  return CreateSemaphoreA(attributes, initial, maximum, ansi.Get());
}

HMODULE WINAPI GetModuleHandleAnsi(LPCWSTR name) {
  AnsiName ansi(name);
  return ansi.Ok() ? GetModuleHandleA(ansi.Get()) : nullptr;
}

HMODULE WINAPI LoadLibraryAnsi(LPCWSTR name) {
  AnsiName ansi(name);
  return ansi.Ok() && name != nullptr ? LoadLibraryA(ansi.Get()) : nullptr;
}

}  // namespace

// The import pointers, under the names the import library would give them.
extern "C" {
extern void* const createSemaphoreImport asm("__imp__CreateSemaphoreW@16");
extern void* const getModuleHandleImport asm("__imp__GetModuleHandleW@4");
extern void* const loadLibraryImport asm("__imp__LoadLibraryW@4");
void* const createSemaphoreImport = reinterpret_cast<void*>(&CreateSemaphoreAnsi);
void* const getModuleHandleImport = reinterpret_cast<void*>(&GetModuleHandleAnsi);
void* const loadLibraryImport = reinterpret_cast<void*>(&LoadLibraryAnsi);
}
