// `updater-sim --replay FILE`: the tool against a session recording instead
// of a world (see docs/replay.md), and `--trace FILE`, which writes one.
#pragma once

#include <fstream>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "platform/kernel.h"
#include "platform/recording_kernel.h"
#include "platform/stream_sink.h"
#include "tools/updater-sim/launcher.h"

namespace sim {
class Machine;
}

namespace launcher {

// The replay ended at a call that differs from the recording.
inline constexpr int kExitDiverged = 3;

// The kernel the tool is given in place of the replay itself: a test puts a
// fault between the two this way. Empty: the replay itself.
using ReplaySeam = std::function<platform::KernelServices*(platform::KernelServices& replay)>;

// Plays options.replayFile with options.scriptFile (none: no operator
// action) in options.workdir. 0 when every call matched the recording,
// kExitDiverged with the report on err when one did not, kExitUsage for
// unreadable inputs or an option that does not go with a replay.
int RunReplay(const Options& options, std::ostream& out, std::ostream& err, const ReplaySeam& seam = {});

// The session recording of --trace: the machine's calls through a recorder
// into the file, with the machine's own notes among them.
class SessionTrace {
 public:
  SessionTrace() = default;
  ~SessionTrace();
  SessionTrace(const SessionTrace&) = delete;
  SessionTrace& operator=(const SessionTrace&) = delete;

  // False when the file cannot be written.
  bool Open(const std::string& file, sim::Machine& machine);
  // What the tool is to be given: the recorder once open, else the machine.
  platform::KernelServices* Kernel(sim::Machine& machine);
  // The file's stream, to learn at the end whether all of it was written.
  std::ostream& Stream() { return out_; }

 private:
  std::ofstream out_;
  std::unique_ptr<platform::StreamSink> sink_;
  std::unique_ptr<platform::RecordingKernel> recorder_;
  sim::Machine* machine_ = nullptr;
};

}  // namespace launcher
