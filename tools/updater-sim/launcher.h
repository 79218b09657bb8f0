// The launcher: the whole tool on a simulated machine, headless with an
// operator script or in the terminal front end. Scenario tests call it in
// process, exactly as the command line does.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/kernel.h"

namespace launcher {

struct Options {
  std::string worldFile;       // empty: the built-in demo world
  std::string workdir;         // empty: the current directory
  std::string scriptFile;      // empty: the terminal front end
  std::string transcriptFile;  // empty: standard output (headless)
  std::string traceFile;       // empty: no trace
  std::string replayFile;      // empty: a world, not a recording
  bool help = false;
  bool version = false;
};

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitWriteFailed = 1;  // the transcript or trace was not written in full
inline constexpr int kExitUsage = 2;

// Parses the command line; false with a message for a bad option.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

std::string UsageText();

// "updater-sim 4.2.0+g1a2b3c4": the build, as the transcript's first event
// and the terminal's status bar name it.
std::string VersionText();

// Runs the tool. Messages about the launcher's own inputs go to err.
int Run(const Options& options, std::ostream& out, std::ostream& err);

// Installs the machine as the kernel and a backend for one session, and
// uninstalls both on every way out: they are process-wide.
class Installed {
 public:
  Installed(platform::KernelServices* kernel, ui::Backend* backend) {
    platform::InstallKernel(kernel);
    ui::InstallBackend(backend);
  }
  ~Installed() {
    ui::InstallBackend(nullptr);
    platform::InstallKernel(nullptr);
  }
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;
};

// The built-in demo world: Windows XP, today's date, one reader with three
// slots on E:, F:, G: whose identity matches the sample DEVICE.TXT.
const char* DemoWorld();

}  // namespace launcher
