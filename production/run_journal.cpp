#include "production/run_journal.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_io.h"
#include "production/durable_file.h"
#include "production/hex_field.h"
#include "production/production_record.h"
#include "production/time_text.h"

namespace {

constexpr const char* kJournalNotWritten = "nError!!! Cannot write [SERIAL.RUN], program terminate";
constexpr const char* kJournalNotRead = "nError!!! Cannot read [SERIAL.RUN], program terminate";
constexpr const char* kJournalDamaged =
    "Error!!! [SERIAL.RUN] is damaged, check the last run's reader and serial, then remove the file, "
    "program terminate";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeldMark = "PASS ";
// Far more than the tool's lines ever take: two for one reader, one per
// reader for a gang press of at most ten.
constexpr std::size_t kMostJournal = 4096;

// Set while this session's own journal is on the disk.
bool ownJournal = false;
// Set while that journal waits for its run's line, held in memory, to be
// written.
bool lineWaiting = false;

struct Journal {
  std::string serial;
  SerialCounterType counter;
  bool holdsLine = false;  // the run passed and its line was not written
  RecordEntry line;
};

// A one-reader run's journal is its first serial line; a gang press adds a
// serial line for each further reader, in the readers' order.
struct Journals {
  std::vector<Journal> serials;
};

enum class JournalRead : std::uint8_t {
  kWhole,
  kCutShort,  // no line end yet: the run sent nothing
  kDamaged,   // not the tool's own form
};

std::string JournalPath() {
  return PathBesideCounter(kRunJournalFileName);
}

std::string JournalText(const std::string& serial, const SerialCounterType& counter,
                        const platform::LocalTime& time) {
  char text[48];
  std::snprintf(text, sizeof text, "%s 0x%x 0x%x 0x%x ", serial.c_str(), static_cast<unsigned>(counter.CEM),
                static_cast<unsigned>(counter.PC), static_cast<unsigned>(counter.CNT));
  return text + TimeText(time) + std::string(kLineEnd);
}

// The blank-separated word that begins `rest`; `rest` goes on past its blank.
std::string_view Word(std::string_view& rest) {
  const std::size_t blank = std::min(rest.find(' '), rest.size());
  const std::string_view word = rest.substr(0, blank);
  rest.remove_prefix(std::min(blank + 1, rest.size()));
  return word;
}

bool CounterField(std::string_view word, std::uint32_t limit, std::uint32_t& value) {
  unsigned long long number = 0;
  if (!ParseHexField(word, number) || number > limit) return false;
  value = static_cast<std::uint32_t>(number);
  return true;
}

// The serial the counter gives: CEM's two digits first, PC's at 7 and 8,
// CNT's four last, in upper case; the date's between them.
bool SerialOfCounter(const std::string& serial, const SerialCounterType& counter) {
  if (serial.size() != kSerialCharacters) return false;
  for (char c : serial)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  const unsigned digits[][2] = {{0, counter.CEM >> 4},          {1, counter.CEM & 0xF},
                                {6, counter.PC >> 4},           {7, counter.PC & 0xF},
                                {8, (counter.CNT >> 12) & 0xF}, {9, (counter.CNT >> 8) & 0xF},
                                {10, (counter.CNT >> 4) & 0xF}, {11, counter.CNT & 0xF}};
  for (const auto& [at, digit] : digits)
    if (serial[at] != NibbleToHex(digit)) return false;
  return true;
}

// The first line exactly as SetSerialAside writes it.
bool ParseSerialLine(std::string_view line, Journal& journal) {
  std::string_view rest = line.substr(0, line.size() - kLineEnd.size());
  journal.serial = std::string(Word(rest));
  const std::string_view cem = Word(rest);
  const std::string_view pc = Word(rest);
  const std::string_view cnt = Word(rest);
  platform::LocalTime time;
  return CounterField(cem, 0xFF, journal.counter.CEM) && CounterField(pc, 0xFF, journal.counter.PC) &&
         CounterField(cnt, 0xFFFF, journal.counter.CNT) && ParseTimeText(rest, time) &&
         JournalText(journal.serial, journal.counter, time) == line &&
         SerialOfCounter(journal.serial, journal.counter);
}

// The journal's bytes: a line end once its first line was written whole;
// then the tool's own form and nothing else. A gang press's serial lines are
// written in one piece: only the first cut short means that nothing was sent.
JournalRead ParseJournal(std::string_view text, Journals& journals) {
  if (text.size() > kMostJournal) return JournalRead::kDamaged;
  journals.serials.clear();
  std::string_view rest = text;
  do {
    const std::size_t end = rest.find(kLineEnd);
    // Past a whole line, a line without its end is no form of the tool's.
    if (end == std::string_view::npos && !journals.serials.empty()) return JournalRead::kDamaged;
    if (end == std::string_view::npos)
      return rest.find_first_of("\r\n") == std::string_view::npos ? JournalRead::kCutShort
                                                                  : JournalRead::kDamaged;
    Journal serial;
    if (!ParseSerialLine(rest.substr(0, end + kLineEnd.size()), serial)) return JournalRead::kDamaged;
    journals.serials.push_back(serial);
    rest.remove_prefix(end + kLineEnd.size());
  } while (!rest.empty() && rest.substr(0, std::min(rest.size(), kHeldMark.size())) !=
                                kHeldMark.substr(0, std::min(rest.size(), kHeldMark.size())));
  // Only a one-reader run holds its PASS line here.
  if (journals.serials.size() > 1) return rest.empty() ? JournalRead::kWhole : JournalRead::kDamaged;
  Journal& journal = journals.serials.front();
  const std::size_t mark = std::min(rest.size(), kHeldMark.size());
  if (rest.substr(0, mark) != kHeldMark.substr(0, mark)) return JournalRead::kDamaged;
  // A held line cut short while it was appended: the run is judged as one
  // cut off, its serial set aside.
  if (rest.size() < kLineEnd.size() || rest.substr(rest.size() - kLineEnd.size()) != kLineEnd)
    return JournalRead::kWhole;
  rest.remove_prefix(kHeldMark.size());
  if (!ParseRecordEntryText(rest, journal.line) || journal.line.serial != journal.serial ||
      journal.line.command != "ISP" || journal.line.outcome != "PASS")
    return JournalRead::kDamaged;
  journal.holdsLine = true;
  return JournalRead::kWhole;
}

// Reads the journal's raw bytes; false when it cannot be read.
bool ReadJournal(const std::string& path, std::string& text) {
  const platform::HANDLE file = platform::OpenFileToRead(path.c_str());
  if (file == platform::INVALID_HANDLE_VALUE) return false;
  text.assign(kMostJournal + 1, '\0');
  text.resize(platform::ReadBytes(file, text.data(), text.size()));
  return platform::Kernel().CloseHandle(file) != 0;
}

// Puts the run's PASS line after the journal's first, flushed.
bool HoldLineInJournal(const RecordEntry& line) {
  platform::KernelServices& kernel = platform::Kernel();
  const platform::HANDLE file =
      kernel.CreateFileA(JournalPath().c_str(), platform::GENERIC_WRITE, 0, nullptr, platform::OPEN_EXISTING,
                         platform::FILE_ATTRIBUTE_NORMAL, 0);
  if (file == platform::INVALID_HANDLE_VALUE) return false;
  const std::string text = std::string(kHeldMark) + RecordEntryText(line);
  bool written =
      kernel.SetFilePointer(file, 0, nullptr, platform::FILE_END) != platform::INVALID_SET_FILE_POINTER;
  written = written && platform::WriteBytes(file, text.data(), text.size());
  written = written && kernel.FlushFileBuffers(file) != 0;
  written = kernel.CloseHandle(file) != 0 && written;
  return written;
}

bool SameCounter(const SerialCounterType& a, const SerialCounterType& b) {
  return a.CEM == b.CEM && a.PC == b.PC && a.CNT == b.CNT;
}

void RemoveJournal() {
  platform::Kernel().DeleteFileA(JournalPath().c_str());
  ownJournal = false;
  lineWaiting = false;
}

// This session's journal at the next run: it goes once the counter's save
// is not pending, unless it waits for its run's line. That line is written
// first by the record's own guard, before any serial is taken, and the
// journal goes with the next line the record takes.
StepResult SettleOwnJournal() {
  if (!lineWaiting && !SerialSavePending) RemoveJournal();
  return StepResult::Done();
}

}  // namespace

StepResult SetSerialAside(const std::string& serial, const SerialCounterType& counter) {
  const std::string path = JournalPath();
  // On the disk before the reader may take the serial: a power cut from
  // here on finds it.
  if (!WriteWholeFile(path, JournalText(serial, counter, platform::Kernel().GetLocalTime()))) {
    platform::Kernel().DeleteFileA(path.c_str());
    return StepResult::Failure(StepReason::kJournalUnusable, kJournalNotWritten);
  }
  ownJournal = true;
  lineWaiting = false;
  return StepResult::Done();
}

StepResult SetSerialsAside(const std::vector<std::pair<std::string, SerialCounterType>>& serials) {
  const std::string path = JournalPath();
  const platform::LocalTime now = platform::Kernel().GetLocalTime();
  std::string text;
  for (const auto& [serial, counter] : serials) text += JournalText(serial, counter, now);
  if (!WriteWholeFile(path, text)) {
    platform::Kernel().DeleteFileA(path.c_str());
    return StepResult::Failure(StepReason::kJournalUnusable, kJournalNotWritten);
  }
  ownJournal = true;
  lineWaiting = false;
  return StepResult::Done();
}

void SettleRunJournal(const RecordEntry& line, const StepResult& lineWritten) {
  if (!ownJournal) return;
  if (lineWritten.ok) {
    if (!SerialSavePending) RemoveJournal();
    return;
  }
  // The line is held in memory only: the journal stays until it is written,
  // and keeps a PASS line for the next start-up should the session end
  // first (where even that cannot be written, its serial is set aside).
  lineWaiting = true;
  if (line.outcome == "PASS" && line.command == "ISP") HoldLineInJournal(line);
}

StepResult RecoverRunJournal() {
  if (ownJournal) return SettleOwnJournal();
  const std::string path = JournalPath();
  if (platform::Kernel().GetFileAttributesA(path.c_str()) == platform::INVALID_FILE_ATTRIBUTES)
    return StepResult::Done();
  std::string text;
  if (!ReadJournal(path, text)) return StepResult::Failure(StepReason::kJournalUnusable, kJournalNotRead);
  Journals journals;
  switch (ParseJournal(text, journals)) {
    case JournalRead::kCutShort:
      // Cut short while it was written: the run had sent nothing yet.
      RemoveJournal();
      return StepResult::Done();
    case JournalRead::kDamaged:
      return StepResult::Failure(StepReason::kJournalUnusable, kJournalDamaged);
    case JournalRead::kWhole:
      break;
  }
  if (const StepResult read = ReadSerialCounter(); !read.ok) return read;
  // In the readers' order, each serial past the counter where it still
  // stands there.
  for (const Journal& journal : journals.serials) {
    if (!SameCounter(SerialCounter, journal.counter)) continue;
    if (const StepResult saved = SaveSerialCounter(); !saved.ok) return saved;
  }
  if (ProductionRecordActive()) {
    // On record means on the disk: a line held in memory is written first.
    if (StepResult written = WritePendingRecordLines(); !written.ok) return written;
    LoadProductionRecord();
  }
  StepResult settled = StepResult::Done();
  for (const Journal& journal : journals.serials) {
    if (ProductionRecordActive() && SerialOnRecord(journal.serial)) continue;
    StepResult written;
    if (journal.holdsLine) {
      written = AppendProductionRecord(journal.line);
    } else {
      const std::string notice = "Error!!! The run with SERIAL NUMBER " + journal.serial +
                                 " was cut off, note that serial and set that reader aside for checking";
      written = AppendInterruptedRecord(journal.serial, journal.counter.CEM, journal.counter.PC, notice);
      written.notice = settled.notice.empty() ? notice : settled.notice + "\n" + notice;
    }
    if (!written.ok) return written;
    settled = written;
  }
  RemoveJournal();
  return settled;
}

void ResetRunJournal() {
  ownJournal = false;
  lineWaiting = false;
}
