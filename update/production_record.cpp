#include "update/production_record.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "config/update_config.h"
#include "platform/file_io.h"
#include "update/firmware_image.h"
#include "update/record_csv.h"
#include "update/station_name.h"

namespace {

// Lines written before the station column have one field fewer.
constexpr std::size_t kFieldCount = 13;
constexpr std::size_t kFieldCountWithoutStation = 12;
constexpr std::size_t kTimeField = 0;
constexpr std::size_t kCommandField = 1;
constexpr std::size_t kSerialField = 5;
constexpr std::size_t kOutcomeField = 10;
constexpr std::size_t kDateLength = 10;  // YYYY-MM-DD
// A million lines of about a hundred bytes are read in a hundred reads.
constexpr std::size_t kReadChunk = 1 << 20;

struct RecordState {
  std::string loadedFile;  // the file the sets below were read from
  bool readable = true;    // false when the file is there and could not be read
  // Serials of twelve hexadecimal digits, as the counter makes them, packed
  // into 48 bits; any other (configured) serial as its text.
  std::unordered_set<std::uint64_t> counterSerials;
  std::unordered_set<std::string> otherSerials;
  std::string countsDate;
  std::uint32_t passToday = 0;
  std::uint32_t failToday = 0;
};

RecordState state;

std::string RecordFile() {
  return FileNameText(UpdateConfig.HistoryFile);
}

std::string DateText(const platform::LocalDate& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

std::string TimeText(const platform::LocalTime& now) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", now.date.year, now.date.month,
                now.date.day, now.hour, now.minute, now.second);
  return text;
}

bool PackSerial(std::string_view serial, std::uint64_t& packed) {
  if (serial.size() != 12) return false;
  packed = 0;
  for (char c : serial) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    packed = packed << 4 | static_cast<std::uint64_t>(digit);
  }
  return true;
}

void Remember(std::string_view serial) {
  std::uint64_t packed = 0;
  if (PackSerial(serial, packed)) {
    state.counterSerials.insert(packed);
  } else {
    state.otherSerials.emplace(serial);
  }
}

// A new day's tally starts from zero.
void TurnTheDay() {
  const std::string today = DateText(platform::Kernel().GetLocalDate());
  if (state.countsDate == today) return;
  state.countsDate = today;
  state.passToday = 0;
  state.failToday = 0;
}

// Counts a line of `date` for today's tally.
void Count(std::string_view date, std::string_view outcome) {
  if (date != state.countsDate) return;
  if (outcome == "PASS") ++state.passToday;
  if (outcome == "FAIL") ++state.failToday;
}

bool IsTimeStamp(std::string_view text) {
  static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
  }
  return true;
}

// One line without its CR LF: remembered when it is whole, skipped when it
// is damaged (or the header).
void TakeLine(std::string_view line, std::vector<std::string>& scratch) {
  std::array<std::string_view, kFieldCount> fields;
  if (line.find('"') == std::string_view::npos) {
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = line.find(',', start);
      if (count == kFieldCount) return;
      fields[count++] =
          line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    if (count != kFieldCount && count != kFieldCountWithoutStation) return;
  } else {
    if (!ParseCsvLine(line, scratch) ||
        (scratch.size() != kFieldCount && scratch.size() != kFieldCountWithoutStation))
      return;
    for (std::size_t i = 0; i < scratch.size(); ++i) fields[i] = scratch[i];
  }
  const std::string_view outcome = fields[kOutcomeField];
  if (!IsTimeStamp(fields[kTimeField]) ||
      (outcome != "PASS" && outcome != "FAIL" && outcome != "STOPPED" && outcome != "INTERRUPTED"))
    return;
  Count(fields[kTimeField].substr(0, kDateLength), outcome);
  if (fields[kCommandField] == "ISP" && (outcome == "PASS" || outcome == "INTERRUPTED") &&
      !fields[kSerialField].empty()) {
    Remember(fields[kSerialField]);
  }
}

bool ReadRecord(const std::string& file) {
  const platform::HANDLE handle = platform::OpenFileToRead(file.c_str());
  if (handle == platform::INVALID_HANDLE_VALUE) return false;
  std::vector<std::string> scratch;
  std::string pending;
  std::vector<char> chunk(kReadChunk);
  for (;;) {
    const std::size_t count = platform::ReadBytes(handle, chunk.data(), chunk.size());
    pending.append(chunk.data(), count);
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find("\r\n", start)) != std::string::npos; start = end + 2) {
      TakeLine(std::string_view(pending).substr(start, end - start), scratch);
    }
    pending.erase(0, start);
    if (count < chunk.size()) break;
  }
  // What is left has no CR LF: a line cut short, skipped.
  platform::Kernel().CloseHandle(handle);
  return true;
}

bool Usable(const std::string& file) {
  const platform::DWORD attributes = platform::Kernel().GetFileAttributesA(file.c_str());
  return attributes == platform::INVALID_FILE_ATTRIBUTES ||
         (attributes & (platform::FILE_ATTRIBUTE_DIRECTORY | platform::FILE_ATTRIBUTE_DEVICE |
                        platform::FILE_ATTRIBUTE_READONLY)) == 0;
}

std::string WithoutCarriageReturns(std::string text) {
  // A text carries bare LFs only, so that CR LF always ends a line.
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

}  // namespace

void ResetProductionRecord() {
  state = RecordState{};
}

bool ProductionRecordActive() {
  return UpdateConfig.HistoryActive != 0;
}

void LoadProductionRecord() {
  if (!ProductionRecordActive()) return;
  const std::string file = RecordFile();
  if (file == state.loadedFile) return;
  state = RecordState{};
  state.loadedFile = file;
  state.countsDate = DateText(platform::Kernel().GetLocalDate());
  const bool exists =
      platform::Kernel().GetFileAttributesA(file.c_str()) != platform::INVALID_FILE_ATTRIBUTES;
  state.readable = !exists || ReadRecord(file);
}

bool SerialOnRecord(const std::string& serial) {
  std::uint64_t packed = 0;
  if (PackSerial(serial, packed)) return state.counterSerials.count(packed) != 0;
  return state.otherSerials.count(serial) != 0;
}

StepResult CheckSerialNotOnRecord(const std::string& serial) {
  if (!ProductionRecordActive() || !SerialOnRecord(serial)) return StepResult::Done();
  return StepResult::Failure("Error!!! SERIAL NUMBER " + serial + " already passed in [" + RecordFile() +
                             "], program terminate");
}

std::string RecordNotWritableText() {
  return "Error!!! Cannot write [" + RecordFile() + "], program terminate";
}

StepResult CheckProductionRecordWritable() {
  if (!ProductionRecordActive()) return StepResult::Done();
  LoadProductionRecord();
  const std::string file = RecordFile();
  if (!state.readable || !Usable(file)) return StepResult::Failure(RecordNotWritableText());
  platform::KernelServices& kernel = platform::Kernel();
  const platform::HANDLE handle =
      kernel.CreateFileA(file.c_str(), platform::GENERIC_WRITE, platform::FILE_SHARE_READ, nullptr,
                         platform::OPEN_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL, 0);
  if (handle == platform::INVALID_HANDLE_VALUE) return StepResult::Failure(RecordNotWritableText());
  if (kernel.CloseHandle(handle) == 0) return StepResult::Failure(RecordNotWritableText());
  return StepResult::Done();
}

bool AppendProductionRecord(const RunOutcome& outcome) {
  if (!ProductionRecordActive()) return true;
  LoadProductionRecord();
  const std::string file = RecordFile();
  if (!Usable(file)) return false;
  platform::KernelServices& kernel = platform::Kernel();
  const platform::HANDLE handle = kernel.CreateFileA(
      file.c_str(), platform::GENERIC_READ | platform::GENERIC_WRITE, platform::FILE_SHARE_READ, nullptr,
      platform::OPEN_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL, 0);
  if (handle == platform::INVALID_HANDLE_VALUE) return false;
  std::uint64_t length = 0;
  bool ok = platform::FileLength(handle, length);
  std::string text;
  if (ok && length == 0) {
    text = std::string(kRecordHeader) + "\r\n";
  } else if (ok) {
    // A line cut short by a power cut: this one starts on a line of its own.
    char tail[2] = {};
    ok = length < 2 || (kernel.SetFilePointer(handle, -2, nullptr, platform::FILE_END) !=
                            platform::INVALID_SET_FILE_POINTER &&
                        platform::ReadBytes(handle, tail, 2) == 2);
    if (ok && !(tail[0] == '\r' && tail[1] == '\n')) text = "\r\n";
  }
  const std::string date = TimeText(outcome.time);
  const std::string line = CsvLine({
      date,
      outcome.command,
      outcome.transport,
      outcome.cem,
      outcome.pc,
      outcome.serial,
      outcome.usbSerial,
      outcome.vidPid,
      outcome.romFile,
      outcome.crc32,
      VerdictWord(outcome.verdict),
      WithoutCarriageReturns(outcome.text),
      outcome.station,
  });
  text += line;
  ok = ok &&
       kernel.SetFilePointer(handle, 0, nullptr, platform::FILE_END) != platform::INVALID_SET_FILE_POINTER;
  ok = ok && platform::WriteBytes(handle, text.data(), text.size());
  ok = ok && kernel.FlushFileBuffers(handle) != 0;
  ok = kernel.CloseHandle(handle) != 0 && ok;
  if (!ok) return false;
  TurnTheDay();
  Count(std::string_view(date).substr(0, kDateLength), VerdictWord(outcome.verdict));
  if (outcome.command == "ISP" &&
      (outcome.verdict == RunVerdict::kPass || outcome.verdict == RunVerdict::kInterrupted) &&
      !outcome.serial.empty()) {
    Remember(outcome.serial);
  }
  return true;
}

bool AppendInterruptedRecord(const std::string& serial, std::uint32_t cem, std::uint32_t pc,
                             const std::string& text) {
  RunOutcome outcome;
  outcome.command = "ISP";
  outcome.verdict = RunVerdict::kInterrupted;
  outcome.serial = serial;
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned>(cem));
  outcome.cem = hex;
  std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned>(pc));
  outcome.pc = hex;
  outcome.text = text;
  outcome.time = platform::Kernel().GetLocalTime();
  outcome.station = StationName();
  return AppendProductionRecord(outcome);
}

RecordTally ProductionRecordTally() {
  RecordTally tally;
  if (!ProductionRecordActive()) return tally;
  tally.file = RecordFile();
  TurnTheDay();
  tally.passToday = state.passToday;
  tally.failToday = state.failToday;
  return tally;
}
