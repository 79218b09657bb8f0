#include "update/gang_press.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/activity_log.h"
#include "app/messages.h"
#include "config/update_config.h"
#include "devicelink/transport_select.h"
#include "devicelink/transports.h"
#include "discovery/device_table.h"
#include "platform/threads.h"
#include "production/run_guards.h"
#include "production/serial_pool.h"
#include "production/station_name.h"
#include "update/bmp_map.h"
#include "update/controller_check.h"
#include "update/firmware_image.h"
#include "update/gang_board.h"
#include "update/guard_report.h"
#include "update/personalise.h"
#include "update/program_sequence.h"
#include "update/rom_code.h"
#include "update/run_outcome.h"
#include "update/run_stops.h"
#include "update/runs.h"
#include "update/sequence_members.h"
#include "update/string_address.h"
#include "update/transfer_length.h"
#include "update/verify_sequence.h"

namespace {

constexpr const char* kNoThread = "Error!!! No thread for this reader, it was not programmed";

// What a reader's thread tells the dialog's thread.
struct GangEvent {
  enum class Kind : std::uint8_t { kStep, kLine, kLoaderRuns, kVerifying, kFailed, kMatched, kEnded };
  std::size_t reader = 0;
  Kind kind = Kind::kStep;
  int size = 0;
  std::string text;
  std::string logText;
  bool counted = false;
};

GangEvent Event(std::size_t reader, GangEvent::Kind kind, int size = 0, std::string text = {},
                std::string logText = {}, bool counted = false) {
  return GangEvent{reader, kind, size, std::move(text), std::move(logText), counted};
}

class EventQueue {
 public:
  void Post(GangEvent event) {
    lock_.Lock();
    events_.push_back(std::move(event));
    lock_.Unlock();
    lock_.Notify();
  }
  GangEvent Take() {
    lock_.Lock();
    while (events_.empty()) lock_.Wait();
    GangEvent event = std::move(events_.front());
    events_.pop_front();
    lock_.Unlock();
    return event;
  }

 private:
  platform::WaitLock lock_;
  std::deque<GangEvent> events_;
};

// A reader's sequence, told as events: on a thread of its own it posts
// them and touches no dialog; one after another on the dialog's thread they
// are applied at once.
class EventWatcher final : public ProgramWatcher {
 public:
  EventWatcher(std::function<void(GangEvent)> sink, std::size_t reader)
      : sink_(std::move(sink)), reader_(reader) {}

  void Step(int size) override {
    if (size != 0) Post(Event(reader_, GangEvent::Kind::kStep, size));
  }
  void Line(const std::string& text) override { Post(Event(reader_, GangEvent::Kind::kLine, 0, text)); }
  void LoaderRuns() override { Post(Event(reader_, GangEvent::Kind::kLoaderRuns)); }
  void Verifying() override { Post(Event(reader_, GangEvent::Kind::kVerifying)); }
  void Failed(const std::string& boxText, const std::string& logText, bool counted) override {
    Post(Event(reader_, GangEvent::Kind::kFailed, 0, boxText, logText, counted));
  }
  void Matched(const std::string& line) override { Post(Event(reader_, GangEvent::Kind::kMatched, 0, line)); }

 private:
  void Post(GangEvent event) { sink_(std::move(event)); }

  std::function<void(GangEvent)> sink_;
  const std::size_t reader_;
};

// One reader of the press, as the dialog's thread keeps it.
struct GangReader {
  std::uint32_t index = 0;  // in the device table
  char letter = 0;
  std::string serial;  // empty when the image carries none
  std::vector<std::uint8_t> image;
  std::unique_ptr<RunTracker> run;
  std::unique_ptr<DeviceLink> link;
  std::string log;  // its lines for the main dialog's log
  bool ended = false;
};

// What the readers of a press run: the program or the verify sequence's
// steps, and whether they move the IspCounters (the verify moves none).
using Steps = void (*)(const SequenceMember& row, DeviceLink& link, const std::uint8_t* image,
                       std::uint32_t length, ProgramWatcher& watcher);
struct PressKind {
  const char* command;  // the record's command: "ISP", "Verify"
  Steps steps;
  bool counts;
  TileState starts;  // the tiles' state as the readers begin
};

void VerifySteps(const SequenceMember&, DeviceLink& link, const std::uint8_t* image, std::uint32_t length,
                 ProgramWatcher& watcher) {
  RunVerifySteps(link, image, length, watcher);
}

constexpr PressKind kProgramPress{"ISP", RunProgramSteps, true, TileState::kProgramming};
constexpr PressKind kVerifyPress{"Verify", VerifySteps, false, TileState::kVerifying};

std::string Letters(const DeviceRecord& record) {
  std::string letters;
  for (int slot = 0; slot < record.slotCount && slot < kMaxSlots; ++slot) {
    if (record.driveLetters[slot] == 0) continue;
    if (!letters.empty()) letters += ' ';
    letters += record.driveLetters[slot];
    letters += ':';
  }
  return letters;
}

std::string Day() {
  const platform::LocalDate date = platform::Kernel().GetLocalDate();
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

// The head of each reader's part of the main dialog's log.
std::string PlaceLine(const GangTile& tile) {
  return "==  READER " + std::to_string(tile.reader) + " : " + tile.letters;
}

// Why a press cannot start with the readers there are; Done when it can.
StepResult ReadersAllowed(TransportKind member) {
  if (UpdateConfig.GangKeyWrong != 0) {
    return StepResult::Failure("Error!!! Gang_readers in [DEVICE.TXT] not correct, program terminate");
  }
  // The Windows 2000 driver's requests do not say which reader they are
  // for: with several attached it cannot serve one of them.
  if (member == TransportKind::OwnDriverNt) {
    return StepResult::Failure(
        "Error!!! Gang_readers cannot tell the readers apart through the self-driver, program terminate");
  }
  if (DeviceTable.count == 0) return StepResult::Failure("Error!!! No reader attached, program terminate");
  if (DeviceTable.count > UpdateConfig.GangReaders) {
    return StepResult::Failure("Error!!! " + std::to_string(DeviceTable.count) +
                               " readers attached, Gang_readers allows " +
                               std::to_string(UpdateConfig.GangReaders) + ", program terminate");
  }
  return StepResult::Done();
}

// The same for a program press, with the serials it will take.
StepResult PressAllowed(TransportKind member) {
  if (StepResult readers = ReadersAllowed(member); !readers.ok) return readers;
  // One configured serial would go to every reader of the press.
  if (UpdateConfig.SerialActive != 0) {
    return StepResult::Failure(
        "Error!!! Gang_readers gives each reader its own serial, not the one in [DEVICE.TXT], "
        "program terminate");
  }
  // Every serial of a press comes from one block of the pool.
  if (SerialPoolActive() && UpdateConfig.SerialBlock < DeviceTable.count) {
    return StepResult::Failure("Error!!! Serial_block in [DEVICE.TXT] is smaller than the " +
                               std::to_string(DeviceTable.count) + " readers attached, program terminate");
  }
  return StepResult::Done();
}

// The reader's thread: its own link, its own image.
void RunReader(GangReader& reader, const SequenceMember& row, const PressKind& kind, EventQueue& queue,
               std::size_t slot) {
  EventWatcher watcher([&queue](GangEvent event) { queue.Post(std::move(event)); }, slot);
  if (reader.link->OpenLink() != 0) {
    watcher.Failed(row.preparationFailure, row.preparationFailure, false);
  } else {
    kind.steps(row, *reader.link, reader.image.data(), static_cast<std::uint32_t>(reader.image.size()),
               watcher);
  }
  reader.link->CloseLink();
  queue.Post(Event(slot, GangEvent::Kind::kEnded));
}

// The dialog's thread applies one reader's event to its tile and its log.
void Apply(const GangEvent& event, bool counts, GangReader& reader, GangTile& tile) {
  switch (event.kind) {
    case GangEvent::Kind::kStep:
      tile.progress = std::min(kGangProgressHigh, tile.progress + event.size);
      break;
    case GangEvent::Kind::kLine:
      reader.log += "\n" + event.text;
      break;
    case GangEvent::Kind::kLoaderRuns:
      if (counts) ++IspCounters.total;
      break;
    case GangEvent::Kind::kVerifying:
      tile.state = TileState::kVerifying;
      break;
    case GangEvent::Kind::kFailed:
      if (counts && event.counted) ++IspCounters.error;
      reader.log += "\n" + event.logText;
      reader.run->Note(event.text);
      tile.state = TileState::kFail;
      tile.reason = event.text;
      ++GangPressBoard.fail;
      break;
    case GangEvent::Kind::kMatched:
      if (counts) ++IspCounters.success;
      reader.log += "\n" + event.text;
      reader.run->Passed();
      tile.state = TileState::kPass;
      tile.serial = reader.serial;
      ++GangPressBoard.pass;
      break;
    case GangEvent::Kind::kEnded:
      reader.ended = true;
      break;
  }
}

// Through the system's disk drivers: each reader on its thread, with its
// own handle; the dialog's thread shows their events as they come.
void RunAtOnce(std::vector<GangReader>& readers, const SequenceMember& row, const PressKind& kind) {
  for (GangReader& reader : readers) reader.link = PassThroughLinkOn(reader.letter);
  EventQueue queue;
  platform::TaskThreads threads;
  std::size_t running = 0;
  for (std::size_t slot = 0; slot < readers.size(); ++slot) {
    GangReader& reader = readers[slot];
    if (threads.Start([&reader, &row, &kind, &queue, slot] { RunReader(reader, row, kind, queue, slot); })) {
      ++running;
    } else {
      // No thread for it: this reader fails, the others go on.
      Apply(Event(slot, GangEvent::Kind::kFailed, 0, kNoThread, kNoThread), kind.counts, reader,
            GangPressBoard.tiles[slot]);
    }
  }
  for (std::size_t ended = 0; ended < running;) {
    const GangEvent event = queue.Take();
    Apply(event, kind.counts, readers[event.reader], GangPressBoard.tiles[event.reader]);
    if (event.kind == GangEvent::Kind::kEnded) ++ended;
    NotifyGangBoard();
  }
  threads.Join();
}

// The port drivers take one request at a time on the one handle the command
// opened, and ASPI's completion serves one request at a time: the readers go
// one after another on the dialog's thread, each the selected one in turn.
void RunInTurn(std::vector<GangReader>& readers, const SequenceMember& row, const PressKind& kind) {
  for (std::size_t slot = 0; slot < readers.size(); ++slot) {
    GangReader& reader = readers[slot];
    GangTile& tile = GangPressBoard.tiles[slot];
    DeviceTable.selected = reader.index;
    EventWatcher watcher(
        [&reader, &tile, &kind](GangEvent event) {
          Apply(event, kind.counts, reader, tile);
          NotifyGangBoard();
        },
        slot);
    // What a failed preparation logs is this reader's, and its reason.
    const std::size_t logged = ActivityLog.size();
    if (!PrepareTransport(row)) {
      std::string line = ActivityLog.substr(logged);
      ActivityLog.resize(logged);
      while (!line.empty() && line.front() == '\n') line.erase(0, 1);
      watcher.Failed(line, line, false);
      continue;
    }
    kind.steps(row, row.link(), reader.image.data(), static_cast<std::uint32_t>(reader.image.size()),
               watcher);
    // The port drivers' handle is the command's: it closes after the press.
    if (row.kind == TransportKind::Aspi) row.link().CloseLink();
  }
  if (row.kind != TransportKind::Aspi) row.link().CloseLink();
}

// The readers of a press, once everything is ready and set aside: each its
// own run, then each reader's part of the log, the counter saved past the
// `serialsSent` serials, and each reader's record line. `counter`: the
// counter the serials came from, nullptr where none was read.
void RunPress(std::vector<GangReader>& readers, TransportKind member, const PressKind& kind,
              const SerialCounterType* counter, std::uint32_t serialsSent) {
  const std::uint32_t press = GangPressBoard.press + 1;
  GangPressBoard = GangBoard{};
  GangPressBoard.press = press;
  GangPressBoard.station = StationName();
  GangPressBoard.day = Day();
  const std::uint32_t selected = DeviceTable.selected;
  for (GangReader& reader : readers) {
    DeviceTable.selected = reader.index;
    reader.run = std::make_unique<RunTracker>(kind.command, FileNameText(UpdateConfig.RomCodeFile));
    if (counter != nullptr) reader.run->CounterRead(counter->CEM, counter->PC);
    reader.run->Sent(member, reader.image.data(), reader.image.size(), reader.serial);
    GangTile tile;
    tile.reader = reader.index + 1;
    tile.letters = Letters(DeviceTable.records[reader.index]);
    tile.state = kind.starts;
    GangPressBoard.tiles.push_back(tile);
  }
  DeviceTable.selected = selected;
  NotifyGangBoard();

  const SequenceMember& row = SequenceMemberOf(member);
  if (member == TransportKind::PassThrough) {
    RunAtOnce(readers, row, kind);
  } else {
    RunInTurn(readers, row, kind);
  }
  DeviceTable.selected = selected;

  for (std::size_t slot = 0; slot < readers.size(); ++slot) {
    AppendLogLine(PlaceLine(GangPressBoard.tiles[slot]));
    ActivityLog += readers[slot].log;
    AppendLogLine(kLogRule);
  }
  const Settlement settled = SettleGangPress(serialsSent, [&readers](const StepResult& saved) {
    ShowGuardResult(saved, GuardMoment::kSettled);
    std::vector<RecordEntry> lines;
    for (GangReader& reader : readers) {
      DeviceTable.selected = reader.index;
      lines.push_back(reader.run->Ended());
      reader.run->HandOver();
    }
    return lines;
  });
  DeviceTable.selected = selected;
  ShowGuardResult(settled.lineWritten, GuardMoment::kSettled);
  GangPressBoard.over = true;
  NotifyGangBoard();
}

}  // namespace

bool GangModeSet() {
  return UpdateConfig.GangReaders != 0 || UpdateConfig.GangKeyWrong != 0;
}

void RunGangProgram() {
  StepResult recovered = GuardsAtRunStart();
  ShowGuardResult(StepResult::Notice(std::exchange(recovered.notice, {})), GuardMoment::kRun);
  // The press as a whole until its readers take over: a press that stops
  // before sending has one STOPPED line.
  RunTracker press("ISP", FileNameText(UpdateConfig.RomCodeFile));
  StartProgramBanner();
  if (StoppedAtGuard(press, recovered)) return;
  const std::optional<TransportKind> member = SelectTransport();
  if (!member || StoppedAtGuard(press, PressAllowed(*member))) return;
  const std::string controller = ControllerCode();
  std::optional<StringAddressRecord> addresses;
  if (StringAddressGroup(controller) != 0) {
    StringAddressRecord loaded;
    const StepResult result = LoadStringAddressRecord(controller, loaded);
    // Without its string-address file no reader's image would carry the
    // reader's own serial: the press does not go on without it.
    if (Stopped(result)) return;
    addresses = loaded;
  }
  BmpMap map{};
  if (addresses && BmpMapWanted(*addresses, UpdateConfig, controller) && Stopped(LoadBmpMap(map))) return;
  if (Stopped(LoadRomCode())) return;
  const SerialPlan plan{TakesSerial(controller), TakesSerial(controller), DeviceTable.count};
  bool counterRead = false;
  if (StoppedBeforeSerial(press, plan, counterRead)) return;
  AppendLogLine(CounterLine());
  AppendLogLine(RomCodeLine(FileNameText(UpdateConfig.RomCodeFile)));
  AppendLogLine(kLogRule);

  // Every reader's serial and image, in the device table's order, before
  // anything is sent to any of them. Only an image with its string-address
  // file carries the serial.
  const bool carriesSerial = plan.takesSerial && addresses.has_value();
  const std::uint32_t count = DeviceTable.count;
  std::vector<GangReader> readers(count);
  GangSerials serials;
  const SerialCounterType first = SerialCounter;
  for (std::uint32_t i = 0; i < count; ++i) {
    GangReader& reader = readers[i];
    reader.index = i;
    reader.letter = DeviceTable.records[i].driveLetters[0];
    if (i > 0 && Stopped(LoadRomCode())) return;
    if (carriesSerial) {
      SerialCounterType counter = first;
      counter.CNT = (first.CNT + i) & 0xFFFFu;
      SerialDescriptor descriptor{};
      if (Stopped(BuildSerialDescriptor(counter, platform::Kernel().GetLocalDate(), descriptor))) return;
      reader.serial = SerialText(descriptor);
      reader.log = "\n" + std::string(kSerialNumberLabel) + reader.serial;
      serials.emplace_back(reader.serial, counter);
      if (Stopped(PersonaliseImage(*addresses, UpdateConfig, descriptor, controller, map))) return;
    }
    if (const StepResult check = CheckImageForController(DeviceTable.records[i].hwRevision, HardwareCode);
        Stopped(check)) {
      return;
    }
    if (Stopped(CheckTransferLength(*member, FirmwareImage.length))) return;
    reader.image.assign(FirmwareImage.bytes, FirmwareImage.bytes + FirmwareImage.length);
  }
  if (StoppedAtGuard(press, GuardsWithGangSerials(plan, serials))) return;
  press.HandOver();

  RunPress(readers, *member, kProgramPress, counterRead ? &first : nullptr,
           carriesSerial && counterRead ? count : 0);
}

void RunGangVerify() {
  // The press as a whole until its readers take over, as for a program press.
  RunTracker press("Verify", FileNameText(UpdateConfig.RomCodeFile));
  StartVerifyBanner();
  const std::optional<TransportKind> member = SelectTransport();
  if (!member || StoppedAtGuard(press, ReadersAllowed(*member))) return;
  if (!LoadVerifyImage() || Stopped(CheckTransferLength(*member, FirmwareImage.length))) return;
  std::vector<GangReader> readers(DeviceTable.count);
  for (std::uint32_t i = 0; i < DeviceTable.count; ++i) {
    readers[i].index = i;
    readers[i].letter = DeviceTable.records[i].driveLetters[0];
    readers[i].image.assign(FirmwareImage.bytes, FirmwareImage.bytes + FirmwareImage.length);
  }
  press.HandOver();
  RunPress(readers, *member, kVerifyPress, nullptr, 0);
}
