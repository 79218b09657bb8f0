// The world's "shares": the drive letters and UNC names of a line's file
// server, each a host folder, so that several simulated stations reach one
// serial pool as "P:\LINE" or "\\SERVER\LINE" while each works in its own
// folder.
#include <cctype>
#include <nlohmann/json.hpp>
#include <string>

#include "sim/machine.h"
#include "sim/smb_files.h"
#include "sim/world_sections.h"

namespace sim {
namespace {

// "P:" or "\\SERVER\SHARE": a root the tool's paths begin with.
bool IsShareRoot(const std::string& root) {
  if (root.size() == 2) return std::isalpha(static_cast<unsigned char>(root[0])) && root[1] == ':';
  if (root.compare(0, 2, "\\\\") != 0) return false;
  const std::size_t separator = root.find('\\', 2);
  return separator != std::string::npos && separator > 2 && separator + 1 < root.size() &&
         root.find('\\', separator + 1) == std::string::npos;
}

// smb://[user[:password]@]host[:port]/SHARE[/folder...], without a trailing '/'.
bool IsSmbShareUrl(const std::string& url) {
  const std::size_t host = url.rfind('@') == std::string::npos ? 6 : url.rfind('@') + 1;
  const std::size_t share = url.find('/', host);
  return share != std::string::npos && share > host && share + 1 < url.size() && url.back() != '/';
}

}  // namespace

bool InstallShares(Machine& machine, const nlohmann::json& world, std::string& error) {
  if (!world.contains("shares")) return true;
  const nlohmann::json& shares = world["shares"];
  if (!shares.is_object()) {
    error = "shares: expected an object such as {\"P:\": \"../pool\"}";
    return false;
  }
  for (const auto& [root, folder] : shares.items()) {
    if (!IsShareRoot(root)) {
      error = "shares." + root + ": expected a drive letter (\"P:\") or a UNC name (\"\\\\SERVER\\LINE\")";
      return false;
    }
    if (!folder.is_string() || folder.get<std::string>().empty()) {
      error = "shares." + root + ": expected the host folder it reaches";
      return false;
    }
    if (IsSmbUrl(folder.get<std::string>()) && !IsSmbShareUrl(folder.get<std::string>())) {
      error = "shares." + root + ": expected an SMB share as smb://user:password@host:port/SHARE";
      return false;
    }
    machine.Files().MapShare(root, folder.get<std::string>());
  }
  return true;
}

}  // namespace sim
