#include "tools/updater-sim/terminal_session.h"

#include <ostream>
#include <string>

#include "app/updater_app.h"
#include "platform/kernel.h"
#include "platform/terminal/terminal_backend.h"
#include "sim/drives.h"
#include "sim/machine.h"
#include "tools/updater-sim/launcher.h"

namespace launcher {
namespace {

// The bar names the simulated machine, so the operator knows what answers:
// "Simulated Windows xp | reader 1: E: F: G: | F5 re-plug | F10 quit".
std::string StatusBar(sim::Machine& machine) {
  std::string bar = "Simulated Windows " + sim::VersionName(machine.GetVersion());
  std::vector<std::vector<char>> letters;
  std::string error;
  if (sim::ReaderDriveLetters(machine, machine.World(), letters, error)) {
    if (letters.empty()) bar += " | no reader";
    for (std::size_t i = 0; i < letters.size(); ++i) {
      bar += " | reader " + std::to_string(i + 1) + ":";
      for (char letter : letters[i]) bar += std::string(" ") + letter + ":";
    }
  }
  return bar + " | F5 re-plug | F10 quit";
}

}  // namespace

int RunTerminalSession(sim::Machine& machine, platform::KernelServices* kernel, const char* appName,
                       std::ostream& err) {
  terminal::TerminalBackend backend;
  std::string error;
  if (!backend.Open(error)) {
    err << "updater-sim: " << error << "; run with --script FILE for a headless session\n";
    return kExitUsage;
  }
  backend.SetStatusBar(StatusBar(machine));
  backend.AddKey(terminal::FunctionKey(5), [&machine] { machine.Replug(); });
  backend.AddKey(terminal::FunctionKey(10), [&backend] { backend.EndModal(); });
  {
    Installed installed(kernel, &backend);
    RunUpdaterApp(appName);
  }
  backend.Close();
  return kExitOk;
}

}  // namespace launcher
