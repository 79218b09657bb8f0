#include "tools/updater-sim/tool_files.h"

#include <filesystem>
#include <memory>
#include <ostream>
#include <vector>

#include "app/process_state.h"
#include "production/tool_files.h"
#include "sim/machine.h"
#include "sim/world_text.h"
#include "tools/updater-sim/session_inputs.h"

namespace launcher {
namespace {

struct Output {
  const char* what;   // "transcript", "trace"
  std::string given;  // as the launcher was given it
  std::string path;   // absolute: the check runs in the working directory
};

// The tool file that `path` names in the working directory in another letter
// case, as Windows would open it; empty for none. The host keeps such names
// apart, Windows does not.
std::string NamedInAnyCase(const std::string& path) {
  const std::filesystem::path output(path);
  std::error_code ec;
  if (!std::filesystem::equivalent(output.parent_path(), std::filesystem::current_path(), ec) || ec)
    return {};
  for (const std::string& name : ToolFileNames())
    if (SameFileName(output.filename().string(), name)) return name;
  return {};
}

}  // namespace

bool OutputsClearOfToolFiles(const Options& options, const std::string& worldText, std::ostream& err) {
  std::vector<Output> outputs;
  for (const auto& [what, given] :
       {std::pair{"transcript", &options.transcriptFile}, std::pair{"trace", &options.traceFile}}) {
    if (!given->empty()) outputs.push_back({what, *given, std::filesystem::absolute(*given).string()});
  }
  if (outputs.empty()) return true;
  WorkDirectory workDirectory;
  if (!workDirectory.Enter(options.workdir, err)) return false;
  // A machine of its own, so that the session's machine meets none of the
  // check's calls (its planned faults, its handles, its trace).
  std::string error;
  const std::unique_ptr<sim::Machine> machine = sim::MachineFromText(worldText, error);
  if (machine == nullptr) return true;
  bool clear = true;
  ResetProcessState();
  {
    Installed installed(machine.get(), nullptr);
    LoadToolFileNames();
    for (const Output& output : outputs) {
      std::string toolFile = NamedInAnyCase(output.path);
      switch (toolFile.empty() ? CheckOutputFile(output.path, toolFile) : OutputCheck::kToolFile) {
        case OutputCheck::kToolFile:
          err << "updater-sim: the " << output.what << " '" << output.given << "' is " << toolFile
              << ", a file the tool reads or writes\n";
          clear = false;
          break;
        case OutputCheck::kNoTarget:
          err << "updater-sim: the " << output.what << " '" << output.given
              << "' is a link to a file that does not exist\n";
          clear = false;
          break;
        case OutputCheck::kClear:
        case OutputCheck::kUnopened:
          break;
      }
    }
  }
  ResetProcessState();
  return clear;
}

}  // namespace launcher
