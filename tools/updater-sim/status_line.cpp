#include "tools/updater-sim/status_line.h"

#include "production/serial_pool.h"

namespace launcher {
namespace {

// "ISP PASS 018B37020010"; with several readers it names the one it
// concerns. A run that failed sent its serial but did not give it: the
// reader does not carry it, and the next run gives it again.
std::string RunText(const RunOutcome& run) {
  std::string text = run.command + " " + VerdictWord(run.verdict);
  const std::string reader = run.readers > 1 ? "reader " + std::to_string(run.reader) : "";
  if (run.verdict == RunVerdict::kFail && !run.serial.empty()) {
    return text + (reader.empty() ? "" : " on " + reader) + ", " + run.serial + " not programmed";
  }
  if (!run.serial.empty()) text += " " + run.serial;
  return reader.empty() ? text : text + " on " + reader;
}

}  // namespace

std::string StatusLine(const SessionStatus& status) {
  std::string line;
  auto add = [&line](const std::string& piece) { line += (line.empty() ? "" : " | ") + piece; };
  if (!status.station.empty()) add("station " + status.station);
  // During a wait the last run's result would read as this command's.
  if (status.poolWaitSeconds > 0) {
    add(PoolWaitText(status.poolWaitSeconds));
  } else if (status.waitingSeconds > 0) {
    add("waiting for the reader: " + std::to_string(status.waitingSeconds) + " s");
  } else {
    if (status.replugged) add("readers re-plugged");
    if (status.lastRun.number > 0) add(RunText(status.lastRun));
  }
  add(status.nextSerialKnown ? "next serial " + status.nextSerial : "SERIAL.TXT unreadable");
  if (status.quitting) add("will quit when the update ends");
  return line;
}

std::string RecordLine(const RecordTally& tally) {
  if (!tally.on) return "record off";
  if (tally.file.empty()) return "record: History_file names no usable file";
  return "record " + tally.file + ": today " + std::to_string(tally.passToday) + " PASS, " +
         std::to_string(tally.failToday) + " FAIL";
}

}  // namespace launcher
