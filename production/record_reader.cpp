#include "production/record_reader.h"

#include <algorithm>
#include <cstring>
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

// Where the next byte that may end a line or open or close a quoted text
// stands (the text's size where none does), found by the library's
// fastest search, one byte kind after the other, each within what the
// one before left.
std::size_t NextLineByte(std::string_view text, std::size_t from) {
  std::size_t end = std::min(text.find('\n', from), text.size());
  for (char c : {'\r', '"'}) {
    const void* at = std::memchr(text.data() + from, c, end - from);
    if (at != nullptr) end = static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
  }
  return end;
}

bool IsHexDigit(char c) {
  return IsDigit(c) || (Lower(c) >= 'a' && Lower(c) <= 'f');
}

// A whole serial field: empty (no serial was sent), the 12 hexadecimal
// digits the tool writes, or an all-digit one whose leading zeros a
// spreadsheet dropped. Anything else (1.8529E+10, a dash, a letter past F,
// a byte-order mark) is no serial the guard can be sure of.
bool SerialInForm(std::string_view serial) {
  if (serial.size() == kSerialDigits) return std::all_of(serial.begin(), serial.end(), IsHexDigit);
  return serial.size() < kSerialDigits && std::all_of(serial.begin(), serial.end(), IsDigit);
}

// A field cut short holds the start of a serial, or nothing.
bool SerialStartInForm(std::string_view serial) {
  return serial.size() <= kSerialDigits && std::all_of(serial.begin(), serial.end(), IsHexDigit);
}

// A serial set in DEVICE.TXT (its Serial key): up to twelve printable
// characters of any kind, programmed into every reader.
bool FixedSerialInForm(std::string_view serial) {
  return !serial.empty() && serial.size() <= kSerialDigits &&
         std::all_of(serial.begin(), serial.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// CEM or PC as the tool writes them: 0x and two hexadecimal digits.
bool CounterFieldInForm(std::string_view field) {
  return field.size() == 4 && field[0] == '0' && Lower(field[1]) == 'x' && IsHexDigit(field[2]) &&
         IsHexDigit(field[3]);
}

// The counter builds its serial from CEM (digits 1 and 2), the date, PC
// (digits 7 and 8) and CNT; `serial` is whole, its dropped zeros not yet
// restored.
bool CarriesCounter(std::string_view serial, std::string_view cem, std::string_view pc) {
  const std::size_t zeros = kSerialDigits - serial.size();
  auto digit = [&](std::size_t at) { return at < zeros ? '0' : Lower(serial[at - zeros]); };
  return digit(0) == Lower(cem[2]) && digit(1) == Lower(cem[3]) && digit(6) == Lower(pc[2]) &&
         digit(7) == Lower(pc[3]);
}

// A header saved as UTF-16: its byte-order mark, or a NUL byte beside
// every character.
bool LooksUtf16(std::string_view line) {
  if (line.substr(0, 2) == "\xFF\xFE" || line.substr(0, 2) == "\xFE\xFF") return true;
  return static_cast<std::size_t>(std::count(line.begin(), line.end(), '\0')) * 3 >= line.size();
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

std::string Utf16Text(const std::string& file) {
  return "Error!!! [" + file + "] is UTF-16 text, save it again as CSV, program terminate";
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
  columns.cem = find("cem");
  columns.pc = find("pc");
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
  Scan(false);
}

void RecordReader::Finish() {
  Scan(true);
  if (!pending_.empty()) TakeLine(pending_, lineNumber_);
  pending_.clear();
  scanFrom_ = 0;
}

// The tool never writes a CR inside a field, so CR LF and a CR alone end a
// line even inside quotes: a line cut short in a quoted text ends where the
// next run's line begins. A bare LF inside quotes is part of the text.
void RecordReader::Scan(bool atEnd) {
  std::size_t start = 0;
  std::size_t at = scanFrom_;
  for (;;) {
    at = NextLineByte(pending_, at);
    if (at == pending_.size()) break;
    const char c = pending_[at];
    if (c == '"') {
      quoteOpen_ = !quoteOpen_;
      ++at;
      continue;
    }
    if (c == '\n' && quoteOpen_) {
      ++quotedBreaks_;
      ++at;
      continue;
    }
    // Whether a CR is one alone is told by the byte after it.
    if (c == '\r' && at + 1 == pending_.size() && !atEnd) break;
    const bool crlf = c == '\r' && at + 1 < pending_.size() && pending_[at + 1] == '\n';
    if (!lineEndSeen_) {
      lineEndSeen_ = true;
      crOnly_ = c == '\r' && !crlf;
    }
    TakeLine(std::string_view(pending_).substr(start, at - start), lineNumber_);
    lineNumber_ += 1 + quotedBreaks_;
    quotedBreaks_ = 0;
    quoteOpen_ = false;
    at += crlf ? 2 : 1;
    start = at;
  }
  scanFrom_ = at;
  if (start > 0) {
    pending_.erase(0, start);
    scanFrom_ -= start;
  }
}

void RecordReader::Refuse(std::string text) {
  if (problem_.empty()) problem_ = std::move(text);
}

void RecordReader::RefuseLine(std::size_t number, const char* what) {
  Refuse(LineText(file_, number, what));
  RecordRow row;
  row.line = number;
  row.kind = RecordLine::kRefused;
  onRow_(row);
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
  if (line.find('\0') != std::string_view::npos || LooksUtf16(line)) {
    hasHeader_ = true;
    headerRefused_ = true;
    Refuse(LooksUtf16(line) ? Utf16Text(file_) : LineText(file_, number, "holds NUL bytes"));
    return;
  }
  const char* missing = "command";
  std::size_t mostFields = 0;
  for (char separator : {',', ';', '\t'}) {
    if (SplitCsvLine(line, separator, scratch_) != CsvSplit::kWhole) continue;
    RecordColumns columns;
    if (FindColumns(scratch_, separator, columns)) {
      hasHeader_ = true;
      // Two columns of one name: which of them the guard reads would be
      // chance (a usb_serial renamed to serial, say).
      for (std::size_t i = 1; i < columns.names.size(); ++i) {
        if (columns.names[i].empty()) continue;
        if (std::find(columns.names.begin(), columns.names.begin() + static_cast<std::ptrdiff_t>(i),
                      columns.names[i]) != columns.names.begin() + static_cast<std::ptrdiff_t>(i)) {
          headerRefused_ = true;
          Refuse(LineText(file_, number, "names the column " + scratch_[i] + " twice"));
          return;
        }
      }
      columns_ = std::move(columns);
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
  // What a NUL stands for (a disk that lost the line, a field cut in
  // memory) cannot be told.
  if (line.find('\0') != std::string_view::npos) {
    RefuseLine(number, "holds NUL bytes");
    return;
  }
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
    RefuseLine(number, "cannot be read");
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
  const std::string_view cem = field(columns_.cem);
  const std::string_view pc = field(columns_.pc);
  // A fixed serial's ISP line: the tool leaves its CEM and PC empty, as no
  // counter gave the serial. The guard never holds a fixed serial against
  // the record, so one of another form is no serial of the record's.
  const bool fixedSerial = whole(columns_.command) && SameWord(command, "ISP") && whole(columns_.serial) &&
                           whole(columns_.cem) && whole(columns_.pc) && cem.empty() && pc.empty() &&
                           FixedSerialInForm(serial);
  const bool badSerial =
      whole(columns_.serial) ? !SerialInForm(serial) && !fixedSerial : !SerialStartInForm(serial);
  if (badCommand || badOutcome || badSerial || (!cut && (command.empty() || outcome.empty()))) {
    RefuseLine(number, "cannot be read");
    return;
  }

  // A cut serial is shorter than the counter's twelve digits.
  const bool serialHeld = whole(columns_.serial) || serial.size() == kSerialDigits;
  // The serial column holds the counter's serials, not another column's
  // numbers under its name: an ISP serial carries the CEM and PC of its
  // line, where the line has them as the tool writes them.
  if (whole(columns_.command) && SameWord(command, "ISP") && serialHeld && !serial.empty() &&
      whole(columns_.cem) && whole(columns_.pc) && CounterFieldInForm(cem) && CounterFieldInForm(pc) &&
      !CarriesCounter(serial, cem, pc)) {
    RefuseLine(number, "has a serial that does not match its CEM and PC");
    return;
  }

  RecordRow row;
  row.line = number;
  row.kind = cut ? RecordLine::kCut : RecordLine::kWhole;
  // A fixed serial outside the counter's form is read as no serial at all.
  const bool counterSerial = !fixedSerial || SerialInForm(serial);
  row.serialRead =
      counterSerial && whole(columns_.serial) && !serial.empty() && PackSerial(serial, row.serial);
  // A whole serial counts as given unless the line says its run did not pass.
  const bool ispOrUnknown = !whole(columns_.command) || SameWord(command, "ISP");
  const bool givesOrUnknown = !whole(columns_.outcome) || GivesSerial(outcome);
  row.serialGiven =
      counterSerial && serialHeld && ispOrUnknown && givesOrUnknown && PackSerial(serial, row.serial);
  if (!cut) {
    for (char c : outcome) row.outcome += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    row.counted = true;
    row.pass = SameWord(outcome, "PASS");
    row.fail = SameWord(outcome, "FAIL");
    const std::string_view time = field(columns_.time);
    if (IsToolDate(time)) row.date.assign(time.substr(0, kDateLength));
  }
  onRow_(row);
}
