#include "production/production_record.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "config/update_config.h"
#include "platform/build_version.h"
#include "platform/file_io.h"
#include "production/durable_file.h"
#include "production/record_csv.h"
#include "production/record_name.h"
#include "production/record_reader.h"
#include "production/station_name.h"
#include "production/time_text.h"

namespace {

constexpr std::size_t kDateLength = 10;  // YYYY-MM-DD
// A million lines of about a hundred bytes are read in a hundred reads.
constexpr std::size_t kReadChunk = 1 << 20;
// A length the file never has: the next look reads it again.
constexpr std::uint64_t kUnknownLength = std::numeric_limits<std::uint64_t>::max();

struct RecordState {
  std::string file;   // the file the sets below were read from
  bool read = false;  // they hold the file as it was at knownLength
  std::uint64_t knownLength = kUnknownLength;
  std::string problem;  // the stop text of a line or a read that failed
  bool hasHeader = false;
  RecordColumns columns;
  std::string lineEnd = "\r\n";  // the file's own
  // Serials of 1 to 12 hexadecimal digits, as 12-digit values.
  std::unordered_set<std::uint64_t> given;
  std::string countsDate;
  std::uint32_t passToday = 0;
  std::uint32_t failToday = 0;
};

RecordState state;
// Lines that could not be written yet, oldest first; they outlive a new read.
std::vector<RecordEntry> held;

// What this session has seen of its record. A record that holds less of it
// when it is read again was cut, restored from an older copy, edited or
// removed while the tool ran: the serials it lost may be in readers.
struct SessionMemory {
  std::string file;
  bool seen = false;                         // the file was there when it was read or written
  std::uint64_t length = 0;                  // the most it held
  std::size_t lines = 0;                     // its record lines
  std::unordered_set<std::uint64_t> inFile;  // given serials read in it or written to it
  // Every serial read or written in this session, whatever the file: they
  // stay refused.
  std::unordered_set<std::uint64_t> given;
};
SessionMemory memory;
std::function<void()> tallyListener;

std::string RecordFile() {
  return FileNameText(UpdateConfig.HistoryFile);
}

std::string NotWritableText() {
  return "Error!!! Cannot write [" + RecordFile() + "], program terminate";
}

std::string NotReadableText() {
  return "Error!!! Cannot read [" + RecordFile() + "], program terminate";
}

std::string RemovedText() {
  return "Error!!! [" + RecordFile() + "] was removed during this session, put it back, program terminate";
}

std::string LostLinesText() {
  return "Error!!! [" + RecordFile() + "] lost lines during this session, put them back, program terminate";
}

std::string NotFlushedText() {
  return "Error!!! Cannot flush [" + RecordFile() + "], program terminate";
}

void NotifyTally() {
  if (tallyListener) tallyListener();
}

// A new day's tally starts from zero.
void TurnTheDay() {
  const std::string today = DateText(platform::Kernel().GetLocalDate());
  if (state.countsDate == today) return;
  state.countsDate = today;
  state.passToday = 0;
  state.failToday = 0;
}

void Count(std::string_view date, bool pass, bool fail) {
  if (date != state.countsDate) return;
  if (pass) ++state.passToday;
  if (fail) ++state.failToday;
}

// Whether a line of the tool's own gives its serial, and which.
bool GivesSerial(const RecordEntry& entry, std::uint64_t& packed) {
  return entry.command == "ISP" && (entry.outcome == "PASS" || entry.outcome == "INTERRUPTED") &&
         PackSerial(entry.serial, packed);
}

// What a line of the tool's own tells the guard and the tally.
void Take(const RecordEntry& entry) {
  Count(TimeText(entry.time).substr(0, kDateLength), entry.outcome == "PASS", entry.outcome == "FAIL");
  std::uint64_t packed = 0;
  if (GivesSerial(entry, packed)) {
    state.given.insert(packed);
    memory.given.insert(packed);
  }
}

bool Usable(const std::string& file) {
  const platform::DWORD attributes = platform::Kernel().GetFileAttributesA(file.c_str());
  return attributes == platform::INVALID_FILE_ATTRIBUTES ||
         (attributes & (platform::FILE_ATTRIBUTE_DIRECTORY | platform::FILE_ATTRIBUTE_DEVICE |
                        platform::FILE_ATTRIBUTE_READONLY)) == 0;
}

// Reads the whole file afresh into `state`, its given serials also into
// `inFile` and the count of its record lines into `lines`; false when it
// cannot be read to its end.
bool ReadRecord(platform::HANDLE handle, std::uint64_t length, std::unordered_set<std::uint64_t>& inFile,
                std::size_t& lines) {
  RecordReader reader(RecordFile(), [&inFile, &lines](const RecordRow& row) {
    ++lines;
    if (row.serialGiven) {
      state.given.insert(row.serial);
      inFile.insert(row.serial);
    }
    if (row.counted) Count(row.date, row.pass, row.fail);
  });
  std::vector<char> chunk(kReadChunk);
  std::uint64_t total = 0;
  for (;;) {
    const std::size_t count = platform::ReadBytes(handle, chunk.data(), chunk.size());
    total += count;
    reader.Feed(std::string_view(chunk.data(), count));
    if (count < chunk.size()) break;
  }
  reader.Finish();
  state.hasHeader = reader.HasHeader();
  state.columns = reader.Columns();
  state.lineEnd = reader.LineEnd();
  state.problem = reader.Problem();
  // A read that stops early would leave the serials after it unguarded.
  return total == length;
}

// Looks at the record and reads it again where it is new, has changed or
// could not be read or understood the last time. Done, or why it cannot be
// used now.
StepResult Refresh() {
  if (const StepResult named = CheckRecordName(); !named.ok) return named;
  const std::string file = RecordFile();
  platform::KernelServices& kernel = platform::Kernel();
  const bool exists = kernel.GetFileAttributesA(file.c_str()) != platform::INVALID_FILE_ATTRIBUTES;
  std::uint64_t length = 0;
  platform::HANDLE handle = platform::INVALID_HANDLE_VALUE;
  if (exists) {
    handle = platform::OpenFileToRead(file.c_str());
    // A folder or a device where the record belongs.
    if (handle == platform::INVALID_HANDLE_VALUE) {
      state.read = false;
      return StepResult::Failure(StepReason::kRecordUnusable, platform::IsRegularFile(file.c_str())
                                                                  ? NotReadableText()
                                                                  : NotWritableText());
    }
    if (!platform::FileLength(handle, length)) {
      kernel.CloseHandle(handle);
      state.read = false;
      return StepResult::Failure(StepReason::kRecordUnusable, NotReadableText());
    }
  }
  if (memory.file != file) {
    std::unordered_set<std::uint64_t> given = std::move(memory.given);
    memory = SessionMemory{};
    memory.file = file;
    memory.given = std::move(given);
  }
  if (!exists && memory.seen) {
    state.read = false;
    return StepResult::Failure(StepReason::kRecordUnusable, RemovedText());
  }
  if (state.read && state.file == file && state.problem.empty() && state.knownLength == length) {
    if (handle != platform::INVALID_HANDLE_VALUE) kernel.CloseHandle(handle);
    return StepResult::Done();
  }
  state = RecordState{};
  state.file = file;
  state.countsDate = DateText(kernel.GetLocalDate());
  bool whole = true;
  std::unordered_set<std::uint64_t> inFile;
  std::size_t lines = 0;
  if (handle != platform::INVALID_HANDLE_VALUE) {
    whole = ReadRecord(handle, length, inFile, lines);
    kernel.CloseHandle(handle);
  }
  for (const RecordEntry& entry : held) Take(entry);
  if (!whole) return StepResult::Failure(StepReason::kRecordUnusable, NotReadableText());
  for (std::uint64_t serial : inFile) memory.given.insert(serial);
  // A line that cannot be read stops the run by itself; what was lost is
  // judged once it can be.
  if (!state.problem.empty()) {
    state.read = true;
    state.knownLength = length;
    return StepResult::Done();
  }
  const bool lost = length < memory.length || lines < memory.lines ||
                    std::any_of(memory.inFile.begin(), memory.inFile.end(),
                                [&inFile](std::uint64_t serial) { return inFile.count(serial) == 0; });
  if (lost) return StepResult::Failure(StepReason::kRecordUnusable, LostLinesText());
  memory.seen = exists;
  memory.length = length;
  memory.lines = lines;
  memory.inFile = std::move(inFile);
  state.read = true;
  state.knownLength = length;
  return StepResult::Done();
}

// The entry's fields under the columns of the record's header; a column of
// another program's stays empty. A header the guard cannot use gets the
// tool's own line.
std::string EntryLine(const RecordEntry& entry, const RecordColumns& columns, std::string_view lineEnd) {
  auto value = [&entry](const std::string& name) -> std::string {
    if (name == "time") return TimeText(entry.time);
    if (name == "command") return entry.command;
    if (name == "transport") return entry.transport;
    if (name == "cem") return entry.cem;
    if (name == "pc") return entry.pc;
    if (name == "serial") return entry.serial;
    if (name == "usb_serial") return entry.usbSerial;
    if (name == "vid_pid") return entry.vidPid;
    if (name == "rom_file") return entry.romFile;
    if (name == "crc32") return entry.crc32;
    if (name == "outcome") return entry.outcome;
    if (name == "station") return entry.station;
    // The build that wrote the line, so that every reader's line says which
    // build programmed it.
    if (name == "build") return entry.build.empty() ? BuildVersion() : entry.build;
    if (name == "text") {
      // A text carries bare LFs only, so that CR LF always ends a line.
      std::string text;
      for (char c : entry.text)
        if (c != '\r') text += c;
      return text;
    }
    return {};
  };
  std::vector<std::string> fields;
  for (const std::string& name : columns.names) fields.push_back(value(name));
  // A record begun before the later columns: those its header lacks follow
  // its last column in the order they came, the station (empty where there
  // is none but the build follows), then the build, where the readers of the
  // record take fields beyond the header.
  auto lacks = [&columns](const char* name) {
    return std::find(columns.names.begin(), columns.names.end(), name) == columns.names.end();
  };
  const bool noBuild = lacks("build");
  if (lacks("station") && (!entry.station.empty() || noBuild)) fields.push_back(entry.station);
  if (noBuild) fields.push_back(value("build"));
  return CsvLine(fields, columns.separator, lineEnd);
}

// Writes the held lines at the record's end with one write.
StepResult WriteHeld() {
  if (held.empty()) return StepResult::Done();
  if (const StepResult fresh = Refresh(); !fresh.ok) return fresh;
  const std::string file = RecordFile();
  if (!Usable(file)) return StepResult::Failure(StepReason::kRecordUnusable, NotWritableText());
  platform::KernelServices& kernel = platform::Kernel();
  const platform::HANDLE handle = kernel.CreateFileA(
      file.c_str(), platform::GENERIC_READ | platform::GENERIC_WRITE, platform::FILE_SHARE_READ, nullptr,
      platform::OPEN_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL, 0);
  if (handle == platform::INVALID_HANDLE_VALUE)
    return StepResult::Failure(StepReason::kRecordUnusable, NotWritableText());
  std::uint64_t length = 0;
  bool ok = platform::FileLength(handle, length);
  // A line cut short by a power cut: this one starts on a line of its own.
  std::string text;
  // A record a spreadsheet saved with CR alone gets its lines so too.
  const std::string_view lineEnd = state.lineEnd;
  ok = ok && FreshLinePrefix(handle, length, lineEnd.substr(lineEnd.size() - 1), lineEnd, text);
  const bool ownColumns = !state.hasHeader || state.columns.names.empty();
  const RecordColumns columns = ownColumns ? ToolColumns() : state.columns;
  if (!state.hasHeader) text += std::string(kRecordHeader) + "\r\n";
  for (const RecordEntry& entry : held) text += EntryLine(entry, columns, lineEnd);
  ok = ok &&
       kernel.SetFilePointer(handle, 0, nullptr, platform::FILE_END) != platform::INVALID_SET_FILE_POINTER;
  ok = ok && platform::WriteBytes(handle, text.data(), text.size());
  if (!ok) {
    kernel.CloseHandle(handle);
    // Part of it may be there: the next look reads the file again.
    state.knownLength = kUnknownLength;
    return StepResult::Failure(StepReason::kRecordUnusable, NotWritableText());
  }
  for (const RecordEntry& entry : held) {
    std::uint64_t packed = 0;
    if (GivesSerial(entry, packed)) memory.inFile.insert(packed);
  }
  memory.seen = true;
  memory.lines += held.size();
  memory.length = length + text.size();
  held.clear();
  if (!state.hasHeader) {
    state.hasHeader = true;
    state.columns = ToolColumns();
  }
  state.knownLength = length + text.size();
  // The line is in the file whole: it is not held again, but it may not be
  // on the disk yet.
  const bool flushed = kernel.FlushFileBuffers(handle) != 0;
  const bool closed = kernel.CloseHandle(handle) != 0;
  return flushed && closed ? StepResult::Done()
                           : StepResult::Failure(StepReason::kRecordUnusable, NotFlushedText());
}

}  // namespace

void ResetProductionRecord() {
  state = RecordState{};
  held.clear();
  memory = SessionMemory{};
}

bool ProductionRecordActive() {
  return UpdateConfig.HistoryActive != 0;
}

void LoadProductionRecord() {
  if (ProductionRecordActive()) Refresh();
  NotifyTally();
}

bool SerialOnRecord(const std::string& serial) {
  std::uint64_t packed = 0;
  return PackSerial(serial, packed) && (state.given.count(packed) != 0 || memory.given.count(packed) != 0);
}

StepResult CheckSerialNotOnRecord(const std::string& serial) {
  if (!ProductionRecordActive() || !SerialOnRecord(serial)) return StepResult::Done();
  return StepResult::Failure(
      StepReason::kSerialOnRecord,
      "Error!!! SERIAL NUMBER " + serial + " already passed in [" + RecordFile() + "], program terminate");
}

StepResult CheckProductionRecordWritable() {
  if (!ProductionRecordActive()) return StepResult::Done();
  const StepResult fresh = Refresh();
  NotifyTally();
  if (!fresh.ok) return fresh;
  if (!state.problem.empty()) return StepResult::Failure(StepReason::kRecordUnusable, state.problem);
  const std::string file = RecordFile();
  if (!Usable(file)) return StepResult::Failure(StepReason::kRecordUnusable, NotWritableText());
  platform::KernelServices& kernel = platform::Kernel();
  const platform::HANDLE handle =
      kernel.CreateFileA(file.c_str(), platform::GENERIC_WRITE, platform::FILE_SHARE_READ, nullptr,
                         platform::OPEN_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL, 0);
  if (handle == platform::INVALID_HANDLE_VALUE)
    return StepResult::Failure(StepReason::kRecordUnusable, NotWritableText());
  if (kernel.CloseHandle(handle) == 0)
    return StepResult::Failure(StepReason::kRecordUnusable, NotWritableText());
  return WriteHeld();
}

StepResult AppendProductionRecord(const RecordEntry& entry) {
  if (!ProductionRecordActive()) return StepResult::Done();
  TurnTheDay();
  held.push_back(entry);
  Take(entry);
  const StepResult written = WriteHeld();
  NotifyTally();
  return written;
}

StepResult WriteHeldRecordLines() {
  if (!ProductionRecordActive()) return StepResult::Done();
  const StepResult written = WriteHeld();
  NotifyTally();
  return written;
}

std::string RecordEntryText(const RecordEntry& entry) {
  return EntryLine(entry, ToolColumns(), "\r\n");
}

bool ParseRecordEntryText(std::string_view line, RecordEntry& entry) {
  if (line.size() < 2 || line.substr(line.size() - 2) != "\r\n") return false;
  std::vector<std::string> fields;
  if (SplitCsvLine(line.substr(0, line.size() - 2), ',', fields) != CsvSplit::kWhole ||
      fields.size() != ToolColumns().names.size() || !ParseTimeText(fields[0], entry.time))
    return false;
  entry.command = fields[1];
  entry.transport = fields[2];
  entry.cem = fields[3];
  entry.pc = fields[4];
  entry.serial = fields[5];
  entry.usbSerial = fields[6];
  entry.vidPid = fields[7];
  entry.romFile = fields[8];
  entry.crc32 = fields[9];
  entry.outcome = fields[10];
  entry.text = fields[11];
  entry.station = fields[12];
  entry.build = fields[13];
  return RecordEntryText(entry) == line;
}

StepResult AppendInterruptedRecord(const std::string& serial, std::uint32_t cem, std::uint32_t pc,
                                   const std::string& text) {
  RecordEntry entry;
  entry.time = platform::Kernel().GetLocalTime();
  entry.command = "ISP";
  entry.serial = serial;
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned>(cem));
  entry.cem = hex;
  std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned>(pc));
  entry.pc = hex;
  entry.outcome = "INTERRUPTED";
  entry.text = text;
  entry.station = StationName();
  return AppendProductionRecord(entry);
}

RecordTally ProductionRecordTally() {
  RecordTally tally;
  if (!ProductionRecordActive()) return tally;
  tally.on = true;
  // A name the record cannot take is not shown as if it were the record.
  if (CheckRecordName().ok) tally.file = RecordFile();
  TurnTheDay();
  tally.passToday = state.passToday;
  tally.failToday = state.failToday;
  return tally;
}

void SetRecordTallyListener(std::function<void()> listener) {
  tallyListener = std::move(listener);
}
