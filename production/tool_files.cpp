#include "production/tool_files.h"

#include <string_view>

#include "config/device_file.h"
#include "config/update_config.h"
#include "production/serial_counter.h"
#include "production/serial_pool.h"
#include "production/tool_file_names.h"

namespace {

constexpr const char* kDeviceFileName = "DEVICE.TXT";

// The name as Windows opens it: letter case aside, a leading ".\" and
// trailing dots and blanks do not change the file.
std::string Normalised(std::string_view name) {
  while (name.size() >= 2 && name[0] == '.' && (name[1] == '\\' || name[1] == '/')) name.remove_prefix(2);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

bool Missing(platform::DWORD error) {
  return error == static_cast<platform::DWORD>(platform::ERROR_FILE_NOT_FOUND) ||
         error == static_cast<platform::DWORD>(platform::ERROR_PATH_NOT_FOUND);
}

// Every sharing allowed: the check must not keep the tool, or another
// station, out of the file (or from renaming over it) while it looks.
constexpr platform::DWORD kShareAll =
    platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE | platform::FILE_SHARE_DELETE;

enum class Folder { kWorking, kCounter, kPool };

struct Listed {
  std::string name;
  Folder folder = Folder::kWorking;
  bool record = false;
};

std::vector<Listed> ListedFiles() {
  std::vector<Listed> listed = {
      {kDeviceFileName, Folder::kWorking},      {kSerialFileName, Folder::kWorking},
      {kSerialTempFileName, Folder::kCounter},  {kRunJournalFileName, Folder::kCounter},
      {kCounterLockFileName, Folder::kCounter}, {kWorkdirLockFileName, Folder::kWorking},
  };
  if (std::string record = FileNameText(UpdateConfig.HistoryFile); !record.empty())
    listed.push_back({record, Folder::kWorking, true});
  for (const char(*field)[13] : {&UpdateConfig.RomCodeFile, &UpdateConfig.AddressFile,
                                 &UpdateConfig.BmpMapFile, &UpdateConfig.MsRomCodeFile}) {
    if (std::string name = FileNameText(*field); !name.empty()) listed.push_back({name, Folder::kWorking});
  }
  for (const char* name : {kPoolCounterName, kPoolLedgerName, kPoolLockName, kPoolTempName})
    listed.push_back({name, Folder::kPool});
  return listed;
}

}  // namespace

std::vector<std::string> ToolFileNames(bool withRecord) {
  std::vector<std::string> names;
  for (const Listed& listed : ListedFiles())
    if (withRecord || !listed.record) names.push_back(listed.name);
  return names;
}

std::vector<ToolFile> ToolFiles() {
  std::vector<ToolFile> files;
  // The counter's folder once: each look is a call on the file system.
  const std::string besideCounter = PathBesideCounter("");
  for (const Listed& listed : ListedFiles()) {
    std::string path = listed.name;
    if (listed.folder == Folder::kCounter) path = besideCounter + listed.name;
    if (listed.folder == Folder::kPool) {
      if (UpdateConfig.SerialPoolActive == 0) continue;
      path = PathInPool(listed.name.c_str());
    }
    files.push_back({listed.name, path});
  }
  return files;
}

bool SameFileName(const std::string& name, const std::string& other) {
  return Normalised(name) == Normalised(other);
}

bool IdentityOfHandle(platform::HANDLE file, FileIdentity& identity) {
  platform::BY_HANDLE_FILE_INFORMATION information;
  if (!platform::Kernel().GetFileInformationByHandle(file, &information)) return false;
  identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
  return true;
}

bool IdentityOfPath(const std::string& path, FileIdentity& identity) {
  platform::KernelServices& kernel = platform::Kernel();
  const platform::HANDLE file =
      kernel.CreateFileA(path.c_str(), 0, kShareAll, nullptr, platform::OPEN_EXISTING, 0, 0);
  if (file == platform::INVALID_HANDLE_VALUE) return false;
  const bool known = IdentityOfHandle(file, identity);
  kernel.CloseHandle(file);
  return known;
}

const ToolFile* ToolFileWithIdentity(const std::vector<ToolFile>& files, const FileIdentity& identity,
                                     const std::string& except) {
  for (const ToolFile& file : files) {
    if (file.path == except) continue;
    FileIdentity other;
    if (IdentityOfPath(file.path, other) && other == identity) return &file;
  }
  return nullptr;
}

OutputCheck CheckOutputFile(const std::string& path, std::string& toolFile) {
  platform::KernelServices& kernel = platform::Kernel();
  platform::HANDLE file =
      kernel.CreateFileA(path.c_str(), 0, kShareAll, nullptr, platform::OPEN_EXISTING, 0, 0);
  bool created = false;
  if (file == platform::INVALID_HANDLE_VALUE) {
    if (!Missing(kernel.GetLastError())) return OutputCheck::kUnopened;
    // Made now, so that a name where the tool would make one of its files
    // later (SERIAL.NEW beside the counter) is that file now.
    file = kernel.CreateFileA(path.c_str(), platform::GENERIC_WRITE, kShareAll, nullptr, platform::CREATE_NEW,
                              platform::FILE_ATTRIBUTE_NORMAL, 0);
    if (file == platform::INVALID_HANDLE_VALUE) {
      const platform::DWORD error = kernel.GetLastError();
      return error == static_cast<platform::DWORD>(platform::ERROR_FILE_EXISTS) ||
                     error == static_cast<platform::DWORD>(platform::ERROR_ALREADY_EXISTS)
                 ? OutputCheck::kNoTarget
                 : OutputCheck::kUnopened;
    }
    created = true;
  }
  FileIdentity identity;
  const bool known = IdentityOfHandle(file, identity);
  const std::vector<ToolFile> files = ToolFiles();
  const ToolFile* clash = known ? ToolFileWithIdentity(files, identity) : nullptr;
  kernel.CloseHandle(file);
  if (!known) return OutputCheck::kUnopened;
  if (clash == nullptr) return OutputCheck::kClear;
  // The empty file made here would pass for the tool's own.
  if (created) kernel.DeleteFileA(path.c_str());
  toolFile = clash->name;
  return OutputCheck::kToolFile;
}

void LoadToolFileNames() {
  const platform::DWORD attributes = platform::Kernel().GetFileAttributesA(kDeviceFileName);
  if (attributes == platform::INVALID_FILE_ATTRIBUTES ||
      (attributes & (platform::FILE_ATTRIBUTE_DIRECTORY | platform::FILE_ATTRIBUTE_DEVICE)) != 0)
    return;
  LoadUpdateConfig();
}
