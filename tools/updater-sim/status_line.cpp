#include "tools/updater-sim/status_line.h"

namespace launcher {

std::string StatusLine(const SessionStatus& status) {
  std::string line;
  auto add = [&line](const std::string& piece) { line += (line.empty() ? "" : " | ") + piece; };
  if (!status.station.empty()) add("station " + status.station);
  // During a wait the last run's result would read as this command's.
  if (status.poolWaitSeconds > 0) {
    add("waiting for the serial pool: " + std::to_string(status.poolWaitSeconds) + " s");
  } else if (status.waitingSeconds > 0) {
    add("waiting for the reader: " + std::to_string(status.waitingSeconds) + " s");
  } else {
    if (status.replugged) add("readers re-plugged");
    if (status.lastRun.number > 0) {
      const RunOutcome& run = status.lastRun;
      add(run.command + " " + VerdictWord(run.verdict) + (run.serial.empty() ? "" : " " + run.serial));
    }
  }
  add(status.nextSerialKnown ? "next serial " + status.nextSerial : "SERIAL.TXT unreadable");
  if (status.quitting) add("will quit when the update ends");
  return line;
}

std::string RecordLine(const RecordTally& tally) {
  if (tally.file.empty()) return "";
  return "record " + tally.file + ": today " + std::to_string(tally.passToday) + " PASS, " +
         std::to_string(tally.failToday) + " FAIL";
}

}  // namespace launcher
