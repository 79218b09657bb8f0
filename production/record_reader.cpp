#include "production/record_reader.h"

#include <algorithm>
#include <utility>

#include "production/record_csv.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kSerialDigits = 12;
constexpr std::size_t kDateLength = 10;  // YYYY-MM-DD
constexpr const char* kToolNames[] = {"time",       "command", "transport", "cem",   "pc",      "serial",
                                      "usb_serial", "vid_pid", "rom_file",  "crc32", "outcome", "text"};

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerText(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = Lower(c);
  return lower;
}

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string_view Trimmed(std::string_view text, char separator) {
  while (!text.empty() && IsBlank(text.front(), separator)) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back(), separator)) text.remove_suffix(1);
  return text;
}

bool IsCommand(std::string_view word) {
  for (const char* command : {"ISP", "Verify", "MS ISP", "MS Verify"})
    if (SameWord(word, command)) return true;
  return false;
}

bool IsOutcome(std::string_view word) {
  for (const char* outcome : {"PASS", "FAIL", "STOPPED", "INTERRUPTED"})
    if (SameWord(word, outcome)) return true;
  return false;
}

// The outcomes whose serial stays given: it is in a reader that passed, or
// in one the operator set aside when its run was interrupted.
bool GivesSerial(std::string_view outcome) {
  return SameWord(outcome, "PASS") || SameWord(outcome, "INTERRUPTED");
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// What a spreadsheet writes for a long all-digit serial in a narrow column,
// 1.8527E+10 or 1,8527E+10: the digits are lost and cannot be restored.
bool IsExponentForm(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsDigit(text[i])) ++i;
  if (i == 0) return false;
  if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
  }
  if (i + 2 >= text.size() || Lower(text[i]) != 'e' || text[i + 1] != '+') return false;
  i += 2;
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i == text.size();
}

bool IsToolDate(std::string_view time) {
  static constexpr std::string_view kShape = "dddd-dd-dd";
  if (time.size() < kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    if (kShape[i] == 'd' ? !IsDigit(time[i]) : time[i] != kShape[i]) return false;
  }
  return true;
}

std::string LineText(const std::string& file, std::size_t number, const std::string& what) {
  return "Error!!! [" + file + "] line " + std::to_string(number) + " " + what + ", program terminate";
}

// The header's names in lower case and the columns the guard needs, by name.
bool FindColumns(const std::vector<std::string>& names, char separator, RecordColumns& columns) {
  columns = RecordColumns{};
  columns.separator = separator;
  for (const std::string& name : names) columns.names.push_back(LowerText(name));
  auto find = [&columns](const char* name) {
    const auto at = std::find(columns.names.begin(), columns.names.end(), name);
    return at == columns.names.end() ? RecordColumns::kNone
                                     : static_cast<std::size_t>(at - columns.names.begin());
  };
  columns.time = find("time");
  columns.command = find("command");
  columns.serial = find("serial");
  columns.outcome = find("outcome");
  return columns.command != RecordColumns::kNone && columns.serial != RecordColumns::kNone &&
         columns.outcome != RecordColumns::kNone;
}

}  // namespace

RecordColumns ToolColumns() {
  std::vector<std::string> names;
  SplitCsvLine(kRecordHeader, ',', names);
  RecordColumns columns;
  FindColumns(names, ',', columns);
  return columns;
}

bool PackSerial(std::string_view serial, std::uint64_t& packed) {
  if (serial.empty() || serial.size() > kSerialDigits) return false;
  packed = 0;
  for (char c : serial) {
    int digit;
    if (IsDigit(c)) {
      digit = c - '0';
    } else if (Lower(c) >= 'a' && Lower(c) <= 'f') {
      digit = Lower(c) - 'a' + 10;
    } else {
      return false;
    }
    packed = packed << 4 | static_cast<std::uint64_t>(digit);
  }
  return true;
}

RecordReader::RecordReader(std::string file, std::function<void(const RecordRow&)> onRow)
    : file_(std::move(file)), onRow_(std::move(onRow)) {}

void RecordReader::Feed(std::string_view bytes) {
  pending_.append(bytes);
  std::size_t start = 0;
  for (;;) {
    const std::size_t feed = pending_.find('\n', scanFrom_);
    if (feed == std::string::npos) break;
    if (std::count(pending_.begin() + static_cast<std::ptrdiff_t>(scanFrom_),
                   pending_.begin() + static_cast<std::ptrdiff_t>(feed), '"') %
            2 !=
        0) {
      quoteOpen_ = !quoteOpen_;
    }
    const bool crlf = feed > start && pending_[feed - 1] == '\r';
    // The tool never writes CR LF inside a field, so CR LF ends a line even
    // inside quotes: a line cut short in a quoted text ends where the next
    // run's line begins.
    if (quoteOpen_ && !crlf) {
      ++quotedBreaks_;
      scanFrom_ = feed + 1;
      continue;
    }
    TakeLine(std::string_view(pending_).substr(start, (crlf ? feed - 1 : feed) - start), lineNumber_);
    lineNumber_ += 1 + quotedBreaks_;
    quotedBreaks_ = 0;
    quoteOpen_ = false;
    start = feed + 1;
    scanFrom_ = start;
  }
  if (start > 0) {
    pending_.erase(0, start);
    scanFrom_ -= start;
  }
}

void RecordReader::Finish() {
  if (!pending_.empty()) TakeLine(pending_, lineNumber_);
  pending_.clear();
  scanFrom_ = 0;
}

void RecordReader::Refuse(std::string text) {
  if (problem_.empty()) problem_ = std::move(text);
}

void RecordReader::TakeLine(std::string_view line, std::size_t number) {
  while (line.substr(0, kByteOrderMark.size()) == kByteOrderMark) line.remove_prefix(kByteOrderMark.size());
  if (Trimmed(line, '\0').empty()) return;
  if (headerRefused_) return;
  if (!hasHeader_) {
    TakeHeader(line, number);
  } else {
    TakeData(line, number);
  }
}

// The separator is the one that splits the header into the three columns
// the guard needs.
void RecordReader::TakeHeader(std::string_view line, std::size_t number) {
  const char* missing = "command";
  std::size_t mostFields = 0;
  for (char separator : {',', ';', '\t'}) {
    if (SplitCsvLine(line, separator, scratch_) != CsvSplit::kWhole) continue;
    RecordColumns columns;
    if (FindColumns(scratch_, separator, columns)) {
      columns_ = std::move(columns);
      hasHeader_ = true;
      return;
    }
    if (columns.names.size() > mostFields) {
      mostFields = columns.names.size();
      missing = columns.command == RecordColumns::kNone  ? "command"
                : columns.serial == RecordColumns::kNone ? "serial"
                                                         : "outcome";
    }
  }
  hasHeader_ = true;
  headerRefused_ = true;
  Refuse(LineText(file_, number, std::string("has no ") + missing + " column"));
}

void RecordReader::TakeData(std::string_view line, std::size_t number) {
  const char separator = columns_.separator;
  fields_.clear();
  CsvSplit split = CsvSplit::kWhole;
  if (line.find('"') == std::string_view::npos) {
    for (std::size_t start = 0;;) {
      const std::size_t end = std::min(line.find(separator, start), line.size());
      fields_.push_back(Trimmed(line.substr(start, end - start), separator));
      if (end == line.size()) break;
      start = end + 1;
    }
  } else {
    split = SplitCsvLine(line, separator, scratch_);
    for (const std::string& field : scratch_) fields_.emplace_back(field);
  }
  // A quote left open across line feeds would hide every line up to the
  // next CR LF: only a quote left open on one line is a line cut short.
  if (split == CsvSplit::kMalformed ||
      (split == CsvSplit::kQuoteOpen && line.find('\n') != std::string_view::npos)) {
    Refuse(LineText(file_, number, "cannot be read"));
    return;
  }
  if (std::all_of(fields_.begin(), fields_.end(), [](std::string_view f) { return f.empty(); })) return;
  const std::size_t count = fields_.size();
  // A line cut short by a power cut: fewer fields than the header's, or its
  // last quote never closed. Its last field may be cut too.
  const bool cut = split == CsvSplit::kQuoteOpen || count < columns_.names.size();
  auto whole = [&](std::size_t column) { return column < count && (!cut || column + 1 < count); };
  auto field = [&](std::size_t column) { return column < count ? fields_[column] : std::string_view(); };

  const std::string_view command = field(columns_.command);
  const std::string_view serial = field(columns_.serial);
  const std::string_view outcome = field(columns_.outcome);
  // A second header, where two records were put together.
  if (SameWord(command, "command") && SameWord(serial, "serial") && SameWord(outcome, "outcome")) return;
  const bool badCommand = whole(columns_.command) && !IsCommand(command);
  const bool badOutcome = whole(columns_.outcome) && !IsOutcome(outcome);
  const bool badSerial = whole(columns_.serial) && (serial.size() > kSerialDigits || IsExponentForm(serial));
  if (badCommand || badOutcome || badSerial || (!cut && (command.empty() || outcome.empty()))) {
    Refuse(LineText(file_, number, "cannot be read"));
    return;
  }

  RecordRow row;
  // A cut serial is shorter than the counter's twelve digits; a whole one
  // counts as given unless the line says its run did not pass.
  const bool serialHeld = whole(columns_.serial) || serial.size() == kSerialDigits;
  const bool ispOrUnknown = !whole(columns_.command) || SameWord(command, "ISP");
  const bool givesOrUnknown = !whole(columns_.outcome) || GivesSerial(outcome);
  row.serialGiven = serialHeld && ispOrUnknown && givesOrUnknown && PackSerial(serial, row.serial);
  if (!cut) {
    row.counted = true;
    row.pass = SameWord(outcome, "PASS");
    row.fail = SameWord(outcome, "FAIL");
    const std::string_view time = field(columns_.time);
    if (IsToolDate(time)) row.date.assign(time.substr(0, kDateLength));
  }
  if (row.serialGiven || row.counted) onRow_(row);
}
