#include "tools/updater-sim/replay_session.h"

#include <filesystem>
#include <fstream>
#include <ostream>

#include "app/process_state.h"
#include "app/updater_app.h"
#include "platform/build_version.h"
#include "platform/headless/recorder.h"
#include "sim/machine.h"
#include "sim/replay_kernel.h"
#include "tools/updater-sim/session_inputs.h"
#include "tools/updater-sim/tool_files.h"

namespace launcher {
namespace {

constexpr const char* kAppName = "updater";

}  // namespace

SessionTrace::~SessionTrace() {
  // The machine outlives the recorder its notes go to.
  if (machine_ != nullptr) machine_->SendNotesTo(nullptr);
}

bool SessionTrace::Open(const std::string& file, sim::Machine& machine) {
  out_.open(file, std::ios::binary | std::ios::trunc);
  if (!out_) return false;
  sink_ = std::make_unique<platform::StreamSink>(out_);
  recorder_ = std::make_unique<platform::RecordingKernel>(machine, *sink_);
  machine_ = &machine;
  machine.SendNotesTo([recorder = recorder_.get()](const std::string& line) { recorder->Note(line); });
  return true;
}

platform::KernelServices* SessionTrace::Kernel(sim::Machine& machine) {
  return recorder_ != nullptr ? static_cast<platform::KernelServices*>(recorder_.get()) : &machine;
}

int RunReplay(const Options& options, std::ostream& out, std::ostream& err, const ReplaySeam& seam) {
  if (!options.worldFile.empty() || !options.traceFile.empty()) {
    err << "updater-sim: --replay plays a recording: it takes no --world and no --trace\n";
    return kExitUsage;
  }
  if (!OutputClearOfToolFiles("transcript", options.transcriptFile, options.workdir, err)) return kExitUsage;
  std::error_code ec;
  if (std::filesystem::is_directory(options.replayFile, ec)) {
    err << "updater-sim: the recording '" << options.replayFile << "' is a directory\n";
    return kExitUsage;
  }
  std::ifstream recording(options.replayFile, std::ios::binary);
  if (!recording) {
    err << "updater-sim: cannot read the recording '" << options.replayFile << "'\n";
    return kExitUsage;
  }
  std::string error;
  std::unique_ptr<sim::ReplayKernel> replay = sim::ReplayKernel::FromRecording(recording, error);
  if (replay == nullptr) {
    err << "updater-sim: " << options.replayFile << ": " << error << "\n";
    return kExitUsage;
  }
  ScriptFeed script;
  if (!script.Open(options.scriptFile, err)) return kExitUsage;
  Transcript transcript;
  if (!transcript.Open(options.transcriptFile, out, err)) return kExitUsage;
  WorkDirectory workDirectory;
  if (!workDirectory.Enter(options.workdir, err)) return kExitUsage;

  ResetProcessState();
  {
    headless::Recorder recorder(&transcript.Stream());
    recorder.Started(BuildVersion());
    script.Attach(recorder);
    // The recording holds what the machine answered after the re-plug.
    recorder.AddVerb("replug", [](const headless::Action&) {});
    // Nothing after the first difference is the recorded session any more:
    // the script stops, and the transcript with it.
    replay->OnDivergence([&recorder, &transcript] {
      recorder.SetScript({});
      transcript.Stream().setstate(std::ios::badbit);
    });
    platform::KernelServices* kernel = seam ? seam(*replay) : replay.get();
    Installed installed(kernel, &recorder);
    RunUpdaterApp(kAppName);
    // A difference found once the session is over (a call the tool never
    // made) has nothing left to stop, and the recorder is about to go.
    replay->OnDivergence({});
  }
  if (!script.Finished(err)) return kExitUsage;
  if (!replay->Matched()) {
    err << "updater-sim: " << replay->Report();
    return kExitDiverged;
  }
  return kExitOk;
}

}  // namespace launcher
