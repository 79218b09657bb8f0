// Reading the production record as it comes back from a spreadsheet or an
// editor, not only as the tool wrote it: CR LF, LF or CR line ends, a UTF-8
// byte-order mark before any line, the comma, the semicolon or a tab as the
// separator (whichever splits the header into the columns the guard needs),
// blanks around fields, any letter case in the words and serials, columns
// found by their header names, and a serial whose leading zeros a
// spreadsheet dropped. What it cannot be sure of it refuses and names by its
// line, so that the guard never stops guarding in silence: a header that
// names a column twice or is not 8-bit text, a NUL byte anywhere in a line,
// a serial that is neither 12 hexadecimal digits nor a number of up to 12
// decimal digits (a spreadsheet's 1.8529E+10 among them), and an ISP line
// whose 12-digit serial does not begin with its CEM or carry its PC at
// digits 7 and 8 (the serial column is not the serials: a usb_serial
// column renamed serial, say). A fixed serial's ISP line, CEM and PC empty,
// may carry any serial of up to 12 printable characters: one outside the
// counter's form is no serial of the record's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The header the tool writes into a new record.
inline constexpr const char* kRecordHeader =
    "time,command,transport,CEM,PC,serial,usb_serial,vid_pid,rom_file,crc32,outcome,text,station,build";

// The record's layout as its header line gives it.
struct RecordColumns {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  char separator = ',';
  std::vector<std::string> names;  // lower case, in the file's order
  std::size_t time = kNone;        // optional: only the day's tally needs it
  std::size_t command = kNone;
  std::size_t serial = kNone;
  std::size_t outcome = kNone;
  std::size_t cem = kNone;  // optional: where both are there, the serials are checked against them
  std::size_t pc = kNone;
};

// The columns of kRecordHeader.
RecordColumns ToolColumns();

// A serial of 1 to 12 hexadecimal digits, any case, as the 48-bit value of
// the 12-digit serial it was; false for any other text.
bool PackSerial(std::string_view serial, std::uint64_t& packed);

// What one record line is, as the reader judged it.
enum class RecordLine : std::uint8_t {
  kWhole,    // every field there
  kCut,      // cut short by a power cut: its last field may be cut too
  kRefused,  // cannot be read; Problem() names the first such line
};

// What one line of the record told.
struct RecordRow {
  std::size_t line = 0;  // the number of the line it begins on, the header's 1
  RecordLine kind = RecordLine::kWhole;
  bool serialRead = false;   // the serial field holds a whole serial
  bool serialGiven = false;  // an ISP serial that passed (or whose reader was set aside)
  std::uint64_t serial = 0;  // packed, where serialRead or serialGiven
  std::string outcome;       // upper case, on a whole line
  bool counted = false;      // a whole line that counts in the day's tally
  std::string date;          // YYYY-MM-DD where the time is in the tool's form
  bool pass = false;         // counted: PASS, else FAIL or another outcome
  bool fail = false;
};

// Reads the record's bytes in pieces of any size; each line is judged once
// it is whole or the file has ended, and every record line (not the header,
// a blank line or a second header) is handed to onRow.
class RecordReader {
 public:
  // `file` names the record in the texts of the lines it cannot read.
  RecordReader(std::string file, std::function<void(const RecordRow&)> onRow);

  void Feed(std::string_view bytes);
  // The end of the file: a last line without its line end is judged too.
  void Finish();

  bool HasHeader() const { return hasHeader_; }
  // The header itself could not be read: nothing after it was.
  bool HeaderRefused() const { return headerRefused_; }
  // The line end the record's lines are written with: CR where its first
  // line ends with a CR alone (a spreadsheet's older Macintosh CSV), CR LF
  // otherwise, the tool's own.
  const char* LineEnd() const { return crOnly_ ? "\r" : "\r\n"; }
  const RecordColumns& Columns() const { return columns_; }
  // The stop text of the first line that cannot be read; empty when all can.
  const std::string& Problem() const { return problem_; }

 private:
  void Scan(bool atEnd);
  void TakeLine(std::string_view line, std::size_t number);
  void TakeHeader(std::string_view line, std::size_t number);
  void TakeData(std::string_view line, std::size_t number);
  void Refuse(std::string text);
  void RefuseLine(std::size_t number, const char* what);

  std::string file_;
  std::function<void(const RecordRow&)> onRow_;
  std::string pending_;           // the bytes of lines not yet whole
  std::size_t scanFrom_ = 0;      // where the search for the line's end goes on
  bool quoteOpen_ = false;        // an odd number of quotes since the line began
  std::size_t lineNumber_ = 1;    // of the line that begins pending_
  std::size_t quotedBreaks_ = 0;  // line feeds inside its quotes so far
  bool hasHeader_ = false;
  bool headerRefused_ = false;
  bool lineEndSeen_ = false;
  bool crOnly_ = false;
  RecordColumns columns_;
  std::string problem_;
  std::vector<std::string> scratch_;
  std::vector<std::string_view> fields_;
};
