#include "tools/updater-sim/launcher.h"

#include <iostream>
#include <memory>

#include "app/gang_dlg.h"
#include "app/process_state.h"
#include "app/updater_app.h"
#include "platform/build_version.h"
#include "platform/dialog.h"
#include "platform/headless/recorder.h"
#include "platform/kernel.h"
#include "sim/machine.h"
#include "sim/reader.h"
#include "sim/world_text.h"
#include "tools/updater-sim/replay_session.h"
#include "tools/updater-sim/session_inputs.h"
#include "tools/updater-sim/terminal_session.h"
#include "tools/updater-sim/tool_files.h"
#include "update/gang_board.h"

namespace launcher {
namespace {

// On the simulated machine the tool runs as updater.exe, as on the
// operator's PC, so its boxes carry the same caption there and here.
constexpr const char* kAppName = "updater";

}  // namespace

std::string UsageText() {
  return "Usage: updater-sim [options]\n"
         "Runs the firmware updater on a simulated Windows machine with simulated card readers.\n"
         "\n"
         "  --world FILE       the world description (JSON, see docs/world.md); without it a\n"
         "                     demo world: Windows XP, today's date, one reader with three\n"
         "                     slots on E:, F:, G: that matches samples/DEVICE.TXT\n"
         "  --workdir DIR      the tool's current directory (default: the current directory)\n"
         "  --script FILE      run headless, playing the operator script FILE (see docs/script.md);\n"
         "                     without it the terminal front end runs\n"
         "  --transcript FILE  where the headless transcript goes (default: standard output)\n"
         "  --trace FILE       record the session's kernel calls to FILE (see docs/replay.md)\n"
         "  --replay FILE      answer the tool from the recording FILE instead of a world;\n"
         "                     with --script and --workdir, headless\n"
         "  --version          show the build's version\n"
         "  --help             show this text\n"
         "\n"
         "Exit status: 0 when the session ran to its end, whatever the tool reported;\n"
         "1 when the transcript or the trace could not be written in full (a full disk);\n"
         "2 for a bad option, or a world or script that is unreadable, a directory or invalid,\n"
         "or a trace or transcript into a file the tool reads or writes (DEVICE.TXT, the counter,\n"
         "the record, an image, the pool's files, under any name or link) or a link to nothing;\n"
         "3 when a replay differs from its recording.\n";
}

std::string VersionText() {
  return std::string("updater-sim ") + BuildVersion() + "\n";
}

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string* target = nullptr;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    } else if (arg == "--version") {
      options.version = true;
      continue;
    } else if (arg == "--world") {
      target = &options.worldFile;
    } else if (arg == "--workdir") {
      target = &options.workdir;
    } else if (arg == "--script") {
      target = &options.scriptFile;
    } else if (arg == "--transcript") {
      target = &options.transcriptFile;
    } else if (arg == "--trace") {
      target = &options.traceFile;
    } else if (arg == "--replay") {
      target = &options.replayFile;
    } else {
      error = "unknown option '" + arg + "'";
      return false;
    }
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      error = "option '" + arg + "' needs a value";
      return false;
    }
    *target = args[++i];
  }
  return true;
}

int Run(const Options& options, std::ostream& out, std::ostream& err) {
  if (!options.replayFile.empty()) return RunReplay(options, out, err);
  std::string worldText = DemoWorld();
  if (!options.worldFile.empty()) {
    switch (ReadInput(options.worldFile, worldText)) {
      case Input::kRead:
        break;
      case Input::kUnreadable:
        err << "updater-sim: cannot read the world file '" << options.worldFile << "'\n";
        return kExitUsage;
      case Input::kDirectory:
        err << "updater-sim: the world file '" << options.worldFile << "' is a directory\n";
        return kExitUsage;
    }
  }
  std::string error;
  std::unique_ptr<sim::Machine> machine = sim::MachineFromText(worldText, error);
  if (machine == nullptr) {
    err << "updater-sim: invalid world '" << (options.worldFile.empty() ? "demo" : options.worldFile)
        << "': " << error << "\n";
    return kExitUsage;
  }
  for (auto& reader : machine->Readers()) reader->KeepLog(false);

  if (!OutputsClearOfToolFiles(options, worldText, err)) return kExitUsage;
  ScriptFeed script;
  if (!script.Open(options.scriptFile, err)) return kExitUsage;
  Transcript transcript;
  if (!transcript.Open(options.transcriptFile, out, err)) return kExitUsage;
  SessionTrace trace;
  if (!options.traceFile.empty() && !trace.Open(options.traceFile, *machine)) {
    err << "updater-sim: cannot write the trace '" << options.traceFile << "'\n";
    return kExitUsage;
  }

  WorkDirectory workDirectory;
  if (!workDirectory.Enter(options.workdir, err)) return kExitUsage;

  int status = kExitOk;
  ResetProcessState();
  if (!options.scriptFile.empty()) {
    headless::Recorder recorder(&transcript.Stream());
    recorder.Started(BuildVersion());
    script.Attach(recorder);
    recorder.AddVerb("replug", [&machine](const headless::Action&) { machine->Replug(); });
    Installed installed(trace.Kernel(*machine), &recorder);
    // A gang press shows as the list updater.exe shows, in the transcript.
    SetGangBoardListener(ShowGangList);
    RunUpdaterApp(kAppName);
    SetGangBoardListener(nullptr);
    EndGangList();
    if (!script.Finished(err)) status = kExitUsage;
  } else {
    status = RunTerminalSession(*machine, trace.Kernel(*machine), kAppName, err);
  }
  const bool transcriptWritten = options.scriptFile.empty() || transcript.Written(err);
  const bool traceWritten =
      options.traceFile.empty() || Written(trace.Stream(), "trace", options.traceFile, err);
  if (status == kExitOk && !(transcriptWritten && traceWritten)) status = kExitWriteFailed;
  return status;
}

}  // namespace launcher
