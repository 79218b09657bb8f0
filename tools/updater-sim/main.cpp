#include <csignal>
#include <iostream>

#include "tools/updater-sim/launcher.h"

int main(int argc, char** argv) {
  // A transcript into a pipe whose reader has gone is an output that could
  // not be written in full (status 1), not a reason to die of the signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  launcher::Options options;
  std::string error;
  if (!launcher::ParseOptions(args, options, error)) {
    std::cerr << "updater-sim: " << error << "\n"
              << "Try 'updater-sim --help'.\n";
    return launcher::kExitUsage;
  }
  if (options.help) {
    std::cout << launcher::UsageText();
    return launcher::kExitOk;
  }
  if (options.version) {
    std::cout << launcher::VersionText();
    return launcher::kExitOk;
  }
  return launcher::Run(options, std::cout, std::cerr);
}
