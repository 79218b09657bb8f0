#include "production/run_journal.h"

#include <cstdio>
#include <cstring>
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

// Set while this session's own journal is on the disk.
bool ownJournal = false;

struct Journal {
  std::string serial;
  SerialCounterType counter;
};

std::string JournalPath() {
  return PathBesideCounter(kRunJournalFileName);
}

std::string JournalText(const std::string& serial, const SerialCounterType& counter) {
  char text[48];
  std::snprintf(text, sizeof text, "%s 0x%x 0x%x 0x%x ", serial.c_str(), static_cast<unsigned>(counter.CEM),
                static_cast<unsigned>(counter.PC), static_cast<unsigned>(counter.CNT));
  return text + TimeText(platform::Kernel().GetLocalTime()) + "\r\n";
}

// One counter field and the blank after it.
bool HexField(const char*& cursor, std::uint32_t limit, std::uint32_t& value) {
  const char* end = std::strchr(cursor, ' ');
  unsigned long long number = 0;
  if (end == nullptr ||
      !ParseHexField(std::string_view(cursor, static_cast<std::size_t>(end - cursor)), number) ||
      number > limit)
    return false;
  value = static_cast<std::uint32_t>(number);
  cursor = end + 1;
  return true;
}

// One line as written, read in text mode (CR LF came back as LF).
bool ParseJournal(const std::string& text, Journal& journal) {
  if (text.empty() || text.back() != '\n' || text.find('\n') != text.size() - 1) return false;
  const std::size_t blank = text.find(' ');
  if (blank == 0 || blank == std::string::npos) return false;
  journal.serial = text.substr(0, blank);
  const char* cursor = text.c_str() + blank + 1;
  return HexField(cursor, 255, journal.counter.CEM) && HexField(cursor, 255, journal.counter.PC) &&
         HexField(cursor, 65535, journal.counter.CNT);
}

// A gang press sets one line aside per reader, in the readers' order; the
// file is written whole, so every line is complete or the press sent nothing.
bool ParseJournals(const std::string& text, std::vector<Journal>& journals) {
  journals.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    Journal journal;
    if (end == std::string::npos || !ParseJournal(text.substr(start, end + 1 - start), journal)) return false;
    journals.push_back(journal);
    start = end + 1;
  }
  return !journals.empty();
}

bool SameCounter(const SerialCounterType& a, const SerialCounterType& b) {
  return a.CEM == b.CEM && a.PC == b.PC && a.CNT == b.CNT;
}

void RemoveJournal() {
  platform::Kernel().DeleteFileA(JournalPath().c_str());
  ownJournal = false;
}

}  // namespace

StepResult SetSerialAside(const std::string& serial, const SerialCounterType& counter) {
  const std::string path = JournalPath();
  // On the disk before the reader may take the serial: a power cut from
  // here on finds it.
  if (!WriteWholeFile(path, JournalText(serial, counter))) {
    platform::Kernel().DeleteFileA(path.c_str());
    return StepResult::Failure(StepReason::kJournalUnusable, kJournalNotWritten);
  }
  ownJournal = true;
  return StepResult::Done();
}

StepResult SetSerialsAside(const std::vector<std::pair<std::string, SerialCounterType>>& serials) {
  const std::string path = JournalPath();
  std::string text;
  for (const auto& [serial, counter] : serials) text += JournalText(serial, counter);
  if (!WriteWholeFile(path, text)) {
    platform::Kernel().DeleteFileA(path.c_str());
    return StepResult::Failure(StepReason::kJournalUnusable, kJournalNotWritten);
  }
  ownJournal = true;
  return StepResult::Done();
}

void SettleRunJournal() {
  if (ownJournal && !SerialSavePending) RemoveJournal();
}

StepResult RecoverRunJournal() {
  if (ownJournal) {
    SettleRunJournal();
    return StepResult::Done();
  }
  const std::string path = JournalPath();
  if (platform::Kernel().GetFileAttributesA(path.c_str()) == platform::INVALID_FILE_ATTRIBUTES)
    return StepResult::Done();
  std::string text;
  if (!platform::ReadTextFile(path.c_str(), text))
    return StepResult::Failure(StepReason::kJournalUnusable, kJournalNotRead);
  std::vector<Journal> journals;
  if (!ParseJournals(text, journals)) {
    // Cut short while it was written: the run had sent nothing yet.
    RemoveJournal();
    return StepResult::Done();
  }
  if (const StepResult read = ReadSerialCounter(); !read.ok) return read;
  // In the readers' order, each serial past the counter where it still
  // stands there.
  for (const Journal& journal : journals) {
    if (!SameCounter(SerialCounter, journal.counter)) continue;
    if (const StepResult saved = SaveSerialCounter(); !saved.ok) return saved;
  }
  if (ProductionRecordActive()) LoadProductionRecord();
  StepResult settled = StepResult::Done();
  for (const Journal& journal : journals) {
    if (ProductionRecordActive() && SerialOnRecord(journal.serial)) continue;
    const std::string notice = "Error!!! The run with SERIAL NUMBER " + journal.serial +
                               " was cut off, set that reader aside for checking";
    // Told whatever the record does: a line that cannot be written is held,
    // and the next look finds its serial given.
    StepResult written =
        AppendInterruptedRecord(journal.serial, journal.counter.CEM, journal.counter.PC, notice);
    written.notice = settled.notice.empty() ? notice : settled.notice + "\n" + notice;
    if (!written.ok) return written;
    settled = written;
  }
  RemoveJournal();
  return settled;
}

void ResetRunJournal() {
  ownJournal = false;
}
