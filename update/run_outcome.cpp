#include "update/run_outcome.h"

#include <cstdio>

#include "app/messages.h"
#include "discovery/device_table.h"
#include "platform/crc32.h"
#include "production/production_record.h"
#include "production/run_guards.h"
#include "production/station_name.h"
#include "update/guard_report.h"

RunOutcome LastRunOutcome;

namespace {

// Pads to two digits: 7 gives 0x07 and 255 gives 0xff.
std::string Hex2(std::uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(value));
  return text;
}

}  // namespace

const char* VerdictWord(RunVerdict verdict) {
  switch (verdict) {
    case RunVerdict::kPass:
      return "PASS";
    case RunVerdict::kFail:
      return "FAIL";
    case RunVerdict::kStopped:
      return "STOPPED";
    case RunVerdict::kInterrupted:
      return "INTERRUPTED";
    case RunVerdict::kNone:
      break;
  }
  return "";
}

const char* TransportName(TransportKind kind) {
  switch (kind) {
    case TransportKind::PortDriver:
      return "PortDriver";
    case TransportKind::Usb20PortDriver:
      return "Usb20PortDriver";
    case TransportKind::Aspi:
      return "Aspi";
    case TransportKind::OwnDriverNt:
      return "OwnDriverNt";
    case TransportKind::PassThrough:
      return "PassThrough";
  }
  return "";
}

RunTracker::RunTracker(const char* command, std::string romFile) {
  ClearNotedFailure();
  outcome_.command = command;
  outcome_.romFile = std::move(romFile);
  outcome_.readers = DeviceTable.count;
  if (DeviceTable.count > 0) {
    outcome_.reader = DeviceTable.selected + 1;
    const DeviceRecord& reader = SelectedRecord();
    const char* end = reader.serial;
    while (end < reader.serial + sizeof reader.serial && *end != '\0') ++end;
    outcome_.usbSerial.assign(reader.serial, end);
    char ids[16];
    std::snprintf(ids, sizeof ids, "%02x%02x-%02x%02x", reader.vid[0], reader.vid[1], reader.pid[0],
                  reader.pid[1]);
    outcome_.vidPid = ids;
  }
}

RunTracker::~RunTracker() {
  if (handedOver_) return;
  const Settlement settled = SettleRun(saveCounter_, [this](const StepResult& saved) {
    ShowGuardResult(saved, GuardMoment::kSettled);
    return Publish();
  });
  // A run stopped for the very reason its line cannot be written has told
  // the operator already.
  if (stoppedBy_ == StepReason::kDone || settled.lineWritten.reason != stoppedBy_)
    ShowGuardResult(settled.lineWritten, GuardMoment::kSettled);
}

RecordEntry RunTracker::Publish() {
  outcome_.verdict = !sent_ ? RunVerdict::kStopped : passed_ ? RunVerdict::kPass : RunVerdict::kFail;
  outcome_.text = NotedFailure().empty() ? note_ : NotedFailure();
  outcome_.number = LastRunOutcome.number + 1;
  outcome_.time = platform::Kernel().GetLocalTime();
  outcome_.station = StationName();
  LastRunOutcome = outcome_;
  return RecordEntry{outcome_.time,
                     outcome_.command,
                     outcome_.transport,
                     outcome_.cem,
                     outcome_.pc,
                     outcome_.serial,
                     outcome_.usbSerial,
                     outcome_.vidPid,
                     outcome_.romFile,
                     outcome_.crc32,
                     VerdictWord(outcome_.verdict),
                     outcome_.text,
                     outcome_.station,
                     {}};
}

void RunTracker::CounterRead(std::uint32_t cem, std::uint32_t pc) {
  outcome_.cem = Hex2(cem);
  outcome_.pc = Hex2(pc);
}

void RunTracker::Sent(TransportKind transport, const std::uint8_t* image, std::size_t length,
                      std::string serial) {
  sent_ = true;
  outcome_.transport = TransportName(transport);
  outcome_.serial = std::move(serial);
  // Only the record shows the CRC: a run without it pays nothing for it.
  if (!ProductionRecordActive()) return;
  char crc[12];
  std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(platform::Crc32(image, length)));
  outcome_.crc32 = crc;
}
