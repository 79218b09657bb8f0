#include "production/durable_file.h"

#include "platform/file_io.h"
#include "platform/kernel.h"

bool FileExists(const std::string& path) {
  return platform::Kernel().GetFileAttributesA(path.c_str()) != platform::INVALID_FILE_ATTRIBUTES;
}

bool IsWindows95Family() {
  return (platform::Kernel().GetVersion() & 0x80000000u) != 0;
}

bool WriteWholeFile(const std::string& path, const std::string& text) {
  platform::KernelServices& kernel = platform::Kernel();
  const platform::HANDLE file =
      kernel.CreateFileA(path.c_str(), platform::GENERIC_WRITE, 0, nullptr, platform::CREATE_ALWAYS,
                         platform::FILE_ATTRIBUTE_NORMAL, 0);
  if (file == platform::INVALID_HANDLE_VALUE) return false;
  bool written = platform::WriteBytes(file, text.data(), text.size());
  // On the disk before it counts: a power cut after a rename must not leave
  // an empty file in the old one's place.
  written = written && kernel.FlushFileBuffers(file) != 0;
  written = kernel.CloseHandle(file) != 0 && written;
  return written;
}

bool ReplaceFileDurably(const std::string& file, const std::string& temp, const std::string& text) {
  platform::KernelServices& kernel = platform::Kernel();
  if (!WriteWholeFile(temp, text)) {
    kernel.DeleteFileA(temp.c_str());
    return false;
  }
  if (!IsWindows95Family()) {
    if (kernel.MoveFileExA(temp.c_str(), file.c_str(),
                           platform::MOVEFILE_REPLACE_EXISTING | platform::MOVEFILE_WRITE_THROUGH) != 0) {
      return true;
    }
    kernel.DeleteFileA(temp.c_str());
    return false;
  }
  if (FileExists(file) && kernel.DeleteFileA(file.c_str()) == 0) {
    kernel.DeleteFileA(temp.c_str());
    return false;
  }
  return kernel.MoveFileA(temp.c_str(), file.c_str()) != 0;
}

bool CompleteInterruptedReplace(const std::string& file, const std::string& temp,
                                const std::function<bool(const std::string&)>& complete) {
  if (FileExists(file)) return true;
  std::string text;
  if (!platform::ReadTextFile(temp.c_str(), text) || !complete(text)) return true;
  return platform::Kernel().MoveFileA(temp.c_str(), file.c_str()) != 0;
}

bool FreshLinePrefix(platform::HANDLE handle, std::uint64_t length, std::string_view ending,
                     std::string_view lineEnd, std::string& prefix) {
  prefix.clear();
  if (length == 0) return true;
  if (length < ending.size()) {
    prefix = lineEnd;
    return true;
  }
  std::string tail(ending.size(), '\0');
  const platform::LONG back = -static_cast<platform::LONG>(ending.size());
  if (platform::Kernel().SetFilePointer(handle, back, nullptr, platform::FILE_END) ==
          platform::INVALID_SET_FILE_POINTER ||
      platform::ReadBytes(handle, tail.data(), tail.size()) != tail.size())
    return false;
  if (tail != ending) prefix = lineEnd;
  return true;
}
