#include "tools/updater-sim/terminal_session.h"

#include <cstdint>
#include <ostream>
#include <string>

#include "app/updater_app.h"
#include "platform/build_version.h"
#include "platform/kernel.h"
#include "platform/terminal/terminal_backend.h"
#include "production/production_record.h"
#include "production/serial_counter.h"
#include "production/serial_pool.h"
#include "production/station_name.h"
#include "sim/drives.h"
#include "sim/machine.h"
#include "tools/updater-sim/gang_tiles.h"
#include "tools/updater-sim/launcher.h"
#include "tools/updater-sim/quit_signals.h"
#include "tools/updater-sim/status_line.h"
#include "update/gang_board.h"
#include "update/run_outcome.h"

namespace launcher {
namespace {

// The Windows name as the operator knows it.
std::string WindowsName(const std::string& version) {
  if (version == "xp") return "XP";
  if (version == "me") return "ME";
  if (version == "nt4") return "NT 4.0";
  if (version == "2003") return "Server 2003";
  return version;
}

// The keys the operator needs; the mouse clicks and the wheel scrolls too.
constexpr const char* kKeysLine = "Tab next | Space press | PgUp/PgDn scroll | F5 re-plug | F10 quit";

// The bar's last lines name the simulated machine, so the operator knows
// what answers, and the build, and the keys:
// "Simulated Windows XP | reader 1: E: F: G: | updater 4.2.0+g1a2b3c4".
std::string MachineLine(sim::Machine& machine) {
  std::string bar = "Simulated Windows " + WindowsName(sim::VersionName(machine.GetVersion()));
  std::vector<std::vector<char>> letters;
  std::string error;
  if (sim::ReaderDriveLetters(machine, machine.World(), letters, error)) {
    if (letters.empty()) bar += " | no reader";
    for (std::size_t i = 0; i < letters.size(); ++i) {
      bar += " | reader " + std::to_string(i + 1) + ":";
      for (char letter : letters[i]) bar += std::string(" ") + letter + ":";
    }
  }
  return bar + " | updater " + BuildVersion() + "\n" + kKeysLine;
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
  const std::string machineLine = MachineLine(machine);
  SessionStatus status;
  // The record's line between the two, always there so that the view does
  // not move when the record is switched on.
  // A gang press's tiles stand above the bar until the next press.
  auto show = [&] {
    backend.SetStatusBar(GangTilesText(GangPressBoard) + StatusLine(status) + "\n" +
                         RecordLine(ProductionRecordTally()) + "\n" + machineLine);
  };
  // The counter is only read: the next program run gives this serial.
  auto afterCommand = [&] {
    status.replugged = false;
    status.lastRun = LastRunOutcome;
    status.nextSerialKnown = PeekNextSerial(status.nextSerial);
    status.station = StationName();
    show();
  };
  backend.AddKey(terminal::FunctionKey(5), [&] {
    machine.Replug();
    status.replugged = true;
    show();
  });
  backend.AddKey(terminal::FunctionKey(10), [&backend] { backend.EndModal(); });
  backend.OnCommandDone(afterCommand);
  QuitSignals quit;
  // A signal during a command ends the tool once the command has returned,
  // as F10 would then.
  backend.OnDialogInput([&](bool before) {
    if (before) {
      quit.CommandStarts();
    } else if (quit.CommandEnds()) {
      backend.EndModal();
    }
  });
  // A request that waits for more than a second shows its wait counting up.
  machine.Clock().SetWaitListener([&](std::uint64_t waitedMicros, bool over) {
    if (quit.Deferred() && !status.quitting) {
      status.quitting = true;
      show();
    }
    int seconds = over ? 0 : static_cast<int>(waitedMicros / 1000000);
    if (seconds == status.waitingSeconds) return;
    status.waitingSeconds = seconds;
    show();
  });
  // A lease that waits for another station to release the pool says so.
  SetSerialPoolWaitListener([&](std::uint32_t waitedMs, const std::string& holder, bool over) {
    const int seconds = over ? 0 : static_cast<int>(waitedMs / 1000) + 1;
    if (seconds == status.poolWaitSeconds && holder == status.poolHolder) return;
    status.poolWaitSeconds = seconds;
    status.poolHolder = holder;
    show();
  });
  {
    Installed installed(kernel, &backend);
    // The record is read while the dialog starts, before its first box:
    // the bar shows it from then on, not only after the first command.
    SetRecordTallyListener(show);
    SetGangBoardListener([&show](const GangBoard&) { show(); });
    afterCommand();
    RunUpdaterApp(appName);
    SetRecordTallyListener(nullptr);
    SetGangBoardListener(nullptr);
  }
  machine.Clock().SetWaitListener(nullptr);
  SetSerialPoolWaitListener(nullptr);
  backend.Close();
  return kExitOk;
}

}  // namespace launcher
