#include "tests/scenarios/session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "tools/updater-sim/launcher.h"

namespace scenario {
namespace fs = std::filesystem;

// The folder name carries a random number so that sessions running side by side do not share
// files. Copying does not overwrite: if the folder already held a DEVICE.TXT, copy_file would
// throw and the test would fail at once.
Session::Session(std::string world) : world_(std::move(world)) {
  std::random_device random;
  dir_ = fs::temp_directory_path() / ("updater-scenario-" + std::to_string(random()));
  fs::create_directories(dir_);
  fs::path source = UPDATER_SOURCE_DIR;
  fs::copy_file(source / "samples/DEVICE.TXT", dir_ / "DEVICE.TXT");
  fs::copy_file(source / "samples/SERIAL.TXT", dir_ / "SERIAL.TXT");
  // Copies plain files only. A subfolder here, or a file named like one of the two samples above,
  // makes copy_file throw.
  for (const auto& entry : fs::directory_iterator(fs::path(UPDATER_BINARY_DIR) / "samples"))
    fs::copy_file(entry.path(), dir_ / entry.path().filename());
  WriteFile("world.json", world_);
}

Session::~Session() {
  // The error_code form keeps a failed removal from throwing out of the destructor, which would
  // end the whole test program.
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

// Binary mode keeps "\r\n" and "\n" exactly as given on every host. The name may lead into a
// subfolder, but that folder must exist already; a failed open is not reported.
void Session::WriteFile(const std::string& name, const std::string& text) const {
  std::ofstream(dir_ / name, std::ios::binary | std::ios::trunc) << text;
}

// A missing file reads as "", just like an empty one, so a test that must tell them apart has to
// ask std::filesystem::exists.
std::string Session::ReadFile(const std::string& name) const {
  std::ifstream in(dir_ / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the first occurrence only. When the text is not found it returns false and leaves the
// file alone, so callers should check the result.
bool Session::EditFile(const std::string& name, const std::string& from, const std::string& to) const {
  std::string text = ReadFile(name);
  const std::size_t at = text.find(from);
  if (at == std::string::npos) return false;
  WriteFile(name, text.replace(at, from.size(), to));
  return true;
}

static launcher::Options Options(const fs::path& dir, const std::string& scriptFile) {
  launcher::Options options;
  options.worldFile = (dir / "world.json").string();
  options.workdir = dir.string();
  options.scriptFile = scriptFile;
  options.transcriptFile = (dir / "transcript.jsonl").string();
  options.traceFile = (dir / "trace.jsonl").string();
  return options;
}

// Expects one JSON value on each line; a blank or broken line makes parse throw. A file that is
// not there gives an empty list.
static std::vector<nlohmann::json> JsonLines(const fs::path& file) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

void Session::Recorded(const std::string& errors) {
  errors_ = errors;
  events_ = JsonLines(dir_ / "transcript.jsonl");
  trace_ = JsonLines(dir_ / "trace.jsonl");
}

int Session::Run(const std::string& script) {
  WriteFile("session.script", script);
  std::ostringstream out, err;
  int status = launcher::Run(Options(dir_, (dir_ / "session.script").string()), out, err);
  Recorded(err.str());
  return status;
}

bool Session::ActionPlayed(std::size_t line, const std::atomic<bool>& ended) const {
  const std::string played = "{\"event\":\"action\",\"line\":" + std::to_string(line) + ",";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    // Read before looking at `ended`: a tool that played it and then ended
    // still counts.
    const bool tooLate = ended;
    if (ReadFile("transcript.jsonl").find(played) != std::string::npos) return true;
    if (tooLate) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

int Session::RunInSteps(const std::vector<std::string>& steps,
                        const std::function<void(std::size_t)>& between) {
  const fs::path pipe = dir_ / "session.fifo";
  // The tool opens its transcript only once the pipe is open: an earlier
  // session's must not be taken for its own.
  fs::remove(dir_ / "transcript.jsonl");
  if (::mkfifo(pipe.c_str(), 0600) != 0) {
    ADD_FAILURE() << "cannot make the pipe " << pipe;
    return -1;
  }
  // A tool that ended early closes its end: a write then fails instead of
  // ending the test.
  std::signal(SIGPIPE, SIG_IGN);
  std::ostringstream out, err;
  int status = -1;
  std::atomic<bool> ended = false;
  std::thread tool([&] {
    status = launcher::Run(Options(dir_, pipe.string()), out, err);
    ended = true;
  });
  // The pipe opens for writing once the tool opened it to read.
  int feed = -1;
  while (feed < 0 && !ended) {
    feed = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (feed < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (feed >= 0) ::fcntl(feed, F_SETFL, 0);
  auto send = [&feed](const std::string& text) {
    return feed >= 0 && ::write(feed, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  };
  std::size_t lines = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) {
      // A click on no control: once the tool played it, it has played the
      // steps before it and waits on the pipe for the next line.
      ++lines;
      if (!send("click 9999\n") || !ActionPlayed(lines, ended)) {
        ADD_FAILURE() << "the tool did not get to step " << i;
        break;
      }
      between(i);
    }
    if (!send(steps[i])) {
      ADD_FAILURE() << "the tool did not take step " << i;
      break;
    }
    lines += static_cast<std::size_t>(std::count(steps[i].begin(), steps[i].end(), '\n'));
  }
  // The script's end.
  if (feed >= 0) ::close(feed);
  tool.join();
  fs::remove(pipe);
  Recorded(err.str());
  return status;
}

int Session::Replay(const fs::path& recording, const std::string& script, const launcher::ReplaySeam& seam) {
  WriteFile("session.script", script);
  launcher::Options options;
  options.replayFile = recording.string();
  options.workdir = dir_.string();
  options.scriptFile = (dir_ / "session.script").string();
  options.transcriptFile = (dir_ / "transcript.jsonl").string();
  std::ostringstream out, err;
  int status = launcher::RunReplay(options, out, err, seam);
  errors_ = err.str();
  events_ = JsonLines(dir_ / "transcript.jsonl");
  // A replay asks for no trace file. Without this, Calls and its relatives would still answer from
  // an earlier Run.
  trace_.clear();
  return status;
}

// The transcript writes each byte as its own code point; back to bytes.
static std::string Bytes(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    // Code points 0x80 to 0xFF take two UTF-8 bytes: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9. The
    // ++i below consumes the second byte, and the bound check keeps a lone lead byte at the end
    // from reading past it.
    if (c >= 0xC0 && i + 1 < utf8.size()) {
      out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of Box
// to be used in failure messages.
void PrintTo(const Box& box, std::ostream* out) {
  *out << "{" << box.owner << ", \"" << box.caption << "\", " << box.icon << ", \"" << box.text << "\"}";
}

void PrintTo(const Rows& rows, std::ostream* out) {
  *out << "{";
  for (const auto& row : rows.rows) *out << "\"" << row << "\" ";
  *out << "selected " << (rows.selected ? "\"" + *rows.selected + "\"" : "none") << "}";
}

// Boxes come in transcript order, the start-up box included, which is why tests often look from
// index 1.
std::vector<Box> Session::Boxes() const {
  std::vector<Box> boxes;
  for (const auto& e : events_)
    if (e["event"] == "msgbox")
      boxes.push_back(Box{e["owner"], Bytes(e["caption"]), e["icon"], Bytes(e["text"])});
  return boxes;
}

// Gives every text the control of dialog 102 was set to, oldest first, so a test can check the
// steps in between as well as the final state.
std::vector<std::string> Session::Texts(int control) const {
  std::vector<std::string> texts;
  for (const auto& e : events_)
    if (e["event"] == "text" && e["dialog"] == 102 && e["control"] == control)
      texts.push_back(Bytes(e["text"]));
  return texts;
}

// A control that was never set gives "", the same as one that was cleared.
std::string Session::Last(int control) const {
  std::vector<std::string> texts = Texts(control);
  return texts.empty() ? std::string() : texts.back();
}

std::vector<Rows> Session::RowLists(int control) const {
  std::vector<Rows> lists;
  for (const auto& e : events_) {
    if (e["event"] != "rows" || e["dialog"] != 102 || e["control"] != control) continue;
    Rows rows;
    for (const auto& row : e["rows"]) rows.rows.push_back(Bytes(row));
    // A null selection leaves the optional empty, which keeps "no row selected" apart from a
    // selected row whose text is empty.
    if (!e["selected"].is_null()) rows.selected = Bytes(e["selected"]);
    lists.push_back(rows);
  }
  return lists;
}

// Leaves out entries marked as file calls, so CreateFileA on a device is found here and
// CreateFileA on a disk file through FileCalls.
std::vector<nlohmann::json> Session::Calls(const std::string& call) const {
  std::vector<nlohmann::json> calls;
  for (const auto& entry : trace_)
    if (entry.value("call", "") == call && !entry.value("file", false)) calls.push_back(entry);
  return calls;
}

std::vector<nlohmann::json> Session::FileCalls(const std::string& call) const {
  std::vector<nlohmann::json> calls;
  for (const auto& entry : trace_)
    if (entry.value("call", "") == call && entry.value("file", false)) calls.push_back(entry);
  return calls;
}

std::vector<std::string> Session::Violations() const {
  std::vector<std::string> violations;
  for (const auto& entry : trace_)
    if (entry.contains("violation")) violations.push_back(entry["violation"].get<std::string>());
  return violations;
}

// Where each request that carries a command block holds it: the
// pass-through buffer at 28, the USB 2.0 driver's 40-byte request 3 at 12,
// an ASPI SCSI request block at 48.
static std::optional<std::size_t> CdbOffset(const nlohmann::json& entry, const std::string& in) {
  constexpr unsigned kScsiPassThrough = 0x4D004;
  const std::string call = entry.value("call", "");
  if (call == "DeviceIoControl" && entry.value("code", 0u) == kScsiPassThrough) return 28;
  // The input is hex text, two characters a byte, so these eight characters are the 32-bit number
  // 3 in little-endian order.
  if (call == "DeviceIoControl" && entry.value("inLength", 0u) == 40 && in.compare(0, 8, "03000000") == 0)
    return 12;
  if (call == "SendASPI32Command" && in.compare(0, 2, "02") == 0) return 48;
  return std::nullopt;
}

std::vector<int> Session::TransferRomSelects() const {
  std::vector<int> codes;
  for (const auto& entry : trace_) {
    if (!entry.contains("in") || !entry["in"].is_string()) continue;
    const std::string in = entry["in"].get<std::string>();
    const std::optional<std::size_t> offset = CdbOffset(entry, in);
    // Offsets count bytes and the string counts hex characters. For offset 28 the block starts at
    // character 56 and its fourth byte is at 62 and 63, so at least 64 characters are needed.
    if (!offset || in.size() < 2 * (*offset + 4)) continue;
    const std::string block = in.substr(2 * *offset, 4);
    // Only blocks that begin with these two bytes count; their fourth byte is the code, so "5a" is
    // returned as 90.
    if (block == "06b1" || block == "06b2")
      codes.push_back(std::stoi(in.substr(2 * (*offset + 3), 2), nullptr, 16));
  }
  return codes;
}

// A bare world without readers; the caller adds them. The fixed date matters because the expected
// serials depend on it.
nlohmann::json World(const std::string& windows) {
  return {{"windows", windows}, {"date", "2024-11-23"}, {"real_time", false}};
}

nlohmann::json DemoReader() {
  return {{"slots", 3},
          {"letters", {"E:", "F:", "G:"}},
          {"inquiry", {{"vendor", "Generic"}, {"product", "USB Card Reader"}, {"revision", "1.00"}}},
          {"usb",
           {{"manufacturer", "Generic"},
            {"product", "Card Reader"},
            {"serial", "000000000001"},
            {"vid", "0x1234"},
            {"pid", "0x5678"}}},
          {"hw_revision", "68 11 41"}};
}

// The extra keys are laid over last and replace whole top-level values: a "readers" key there
// removes the demo reader instead of adding to it.
std::string XpDemoWorld(const nlohmann::json& extra) {
  nlohmann::json world = World("xp");
  world["time"] = "09:30:00";
  // json::array is spelled out because a braced list with one object in it may be taken as that
  // object itself, depending on the compiler.
  world["readers"] = nlohmann::json::array({DemoReader()});
  world.update(extra);
  return world.dump();
}

nlohmann::json FileFaults(const std::vector<nlohmann::json>& faults) {
  return {{"file_faults", faults}};
}

// What DemoReader is expected to report before an update. The serial gets a blank after each
// digit, and the last byte of "68 11 41" appears as the letter A. Trailing blanks are part of the
// expected text.
const ReportedReader kFactoryReader = {"Generic                 ",
                                       "Card Reader     ",
                                       "0 0 0 0 0 0 0 0 0 0 0 1 ",
                                       "[1234]-[5678]",
                                       "Generic ",
                                       "USB Card Reader ",
                                       "1.00",
                                       "1.10.00-2005-06-15[OEM-07][CEM-00]",
                                       "1.00-2005-06-15",
                                       "N/A",
                                       "6811A",
                                       "N/A"};
// The serial is 018B3702 followed by counter 0010, so this fits only a reader programmed first
// from the sample counter on the date set in World.
const ReportedReader kUpdatedReader = {"Tavrel                  ",
                                       "Multi Reader    ",
                                       "0 1 8 B 3 7 0 2 0 0 1 0 ",
                                       "[f1a5]-[6811]",
                                       "Tavrel  ",
                                       "Multi Reader    ",
                                       "2.00",
                                       "1.10.00-2005-06-15[OEM-07][CEM-00]",
                                       "1.00-2005-06-15",
                                       "N/A",
                                       "6811A",
                                       "N/A"};
const ReportedReader kEmptyRecord = {"",
                                     "",
                                     "",
                                     "[0000]-[0000]",
                                     "",
                                     "",
                                     "",
                                     "0.00.00-2000-00-00[OEM-00][CEM-00]",
                                     "0.00-2000-00-00",
                                     "N/A",
                                     "0000",
                                     "0.00.00-2000-00-00[OEM-00][CEM-00]"};

// Joins the fields as they stand, padding included. The text starts with a newline, and the footer
// follows on its own line.
std::string DeviceReport(const ReportedReader& r, const std::string& footer) {
  const std::string rule = "\n=====================================================";
  return rule + "\n====  Device String And Inquiry Information     =====" + rule +
         "\n Str Manufacture Name :" + r.manufacturer + "\n Str Product Name     :" + r.product +
         "\n Str Serial Number    :" + r.serial + "\n Device VID-PID       :" + r.vidPid +
         "\n Inq Manufacture Name :" + r.inqVendor + "\n Inq Product Name     :" + r.inqProduct +
         "\n Inq Revision         :" + r.inqRevision + "\n USB F/W Revision :" + r.fwRevision +
         "\n USB F/W RevisionOrg  :" + r.fwRevisionOrg + "\n MS F/W Revision      :" + r.msRevision +
         "\n USB H/W Revision     :" + r.hwRevision + "\n USB20 F/W Revision   :" + r.usb20Revision + rule +
         "\n" + footer;
}

// The rule carries a leading newline, dropped for the first line only. Counter and serial are
// fixed at 0010, so later runs of a session need another text.
std::string ProgramRunLog(const std::string& romCode, const std::string& driver) {
  const std::string rule = "\n========================================================";
  return rule.substr(1) + "\n==  Internal System Program Ver1.60             " + rule +
         "\n==  CEM= 0x01 || PC= 0x02 || CNT= 0x0010" + "\n==  ROMCODE = " + romCode +
         " || VxD DRIVER = " + driver + " " + rule + "\nSERIAL NUMBER: 018B37020010" + rule;
}

// Each line brings its own leading newline, so this can be appended straight to a run's log.
const std::string kSequenceSucceeded =
    "\nSUCCESS! ISP STATUS:9c [Firmware jump into ISP now]"
    "\nSUCCESS! ISP STATUS:a5 [Write Data sucessfull]"
    "\nSUCCESS! ISP STATUS:5a [Verify Data sucessfull]";

// Takes the ROM name without extension: "FC4" gives both FC4.BIN and FC4.adr. The other settings
// are literals, so a session whose dialog shows different ones needs its own text.
Box UpdateDataBox(const std::string& systemLines, const std::string& rom) {
  const std::string rule = "\n=====================================================";
  return Box{
      "dialog", "User ISP Update Data Dialog", "none",
      rule + "\n==== SYSTEM Information For ISP" + rule + "\nOS            : " + systemLines +
          "\nISP USB ROMCODE: " + rom + ".BIN\nISP ADDRESS    : " + rom +
          ".adr\nISP KM7420 ROM : MS.BIN\nISP BmpMap File: BMPMAP.BIN" + rule +
          "\n====Update String Or Inquiry Information For ISP " + rule +
          "\nVID            : 0xf1a5 \nPID            : 0x6811 "
          "\nStr_Manufacture: Tavrel                   \nStr_Product    : Multi Reader             "
          "\nStr_Serial     : No Active\nInq_Manufacture: Tavrel   \nInq_Product    : Multi Reader     "
          "\nInq_Version    : 2.00\nDEV_setting    : "
          "\n         0 ~ 7 : 0x01 0x80 0x00 0x10 0x22 0x04 0xff 0xff "
          "\n         8 ~ 15: 0xff 0xff 0xff 0xff 0xff 0xff 0xff 0xff "
          "\n        16 ~ 23: 0xff 0xff 0xff 0xff 0xff 0xff 0xff 0xff "
          "\n        24 ~ 25: 0xff 0xff \nROM SELECT CODE: 0x5a " +
          rule};
}

// Call it before Run, and once per session, since the second time the text to replace is gone. A
// failed ASSERT leaves only this function; the calling test goes on unless it checks for a fatal
// failure.
void RecogniseOwnDriverReader(const Session& session) {
  ASSERT_TRUE(session.EditFile("DEVICE.TXT", "FA_Inquiry_Manufacture = \"Generic\";\n", ""));
  ASSERT_TRUE(session.EditFile("DEVICE.TXT", "FA_Inquiry_Product = \"USB Card Reader\";",
                               "FA_Inquiry_Product = \"USB Reader\";"));
  ASSERT_TRUE(
      session.EditFile("DEVICE.TXT", "FA_Inquiry_Version = \"1.00\";", "FA_Inquiry_Version = \"01.A\";"));
}

}  // namespace scenario
