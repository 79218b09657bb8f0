#include "tools/updater-sim/tool_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>

#include "production/run_journal.h"
#include "production/serial_counter.h"
#include "production/workdir_lock.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// The counter's, the journal's and the locks' files; every quoted value of
// DEVICE.TXT, and for each with a dot the address file the tool looks for
// beside it ("FC4.BIN" -> "FC4.adr"). Values that are no file name (a
// product string) name nothing an output would be.
std::set<std::string> NamedFiles(const fs::path& workdir) {
  std::set<std::string> names = {"DEVICE.TXT",        kSerialFileName,      kSerialTempFileName,
                                 kRunJournalFileName, kWorkdirLockFileName, kCounterLockFileName};
  std::ifstream in(workdir / "DEVICE.TXT", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string device = text.str();
  for (std::size_t open = device.find('"'); open != std::string::npos; open = device.find('"', open)) {
    const std::size_t close = device.find('"', open + 1);
    if (close == std::string::npos) break;
    const std::string value = device.substr(open + 1, close - open - 1);
    if (!value.empty()) {
      names.insert(Upper(value));
      if (const std::size_t dot = value.find('.'); dot != std::string::npos)
        names.insert(Upper(value.substr(0, dot + 1) + "adr"));
    }
    open = close + 1;
  }
  return names;
}

}  // namespace

bool IsToolFile(const std::string& output, const std::string& workdir) {
  const fs::path path(output);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code ec;
  if (!fs::equivalent(folder, workdir.empty() ? fs::path(".") : fs::path(workdir), ec) || ec) return false;
  return NamedFiles(workdir.empty() ? fs::path(".") : fs::path(workdir))
             .count(Upper(path.filename().string())) != 0;
}

bool OutputClearOfToolFiles(const char* what, const std::string& output, const std::string& workdir,
                            std::ostream& err) {
  if (output.empty() || !IsToolFile(output, workdir)) return true;
  err << "updater-sim: the " << what << " '" << output
      << "' is a file the tool reads or writes in its working directory\n";
  return false;
}

}  // namespace launcher
