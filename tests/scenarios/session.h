// One operator session on a simulated machine, run through the launcher as
// `updater-sim --world --workdir --script` would, in a fresh working
// directory holding the sample DEVICE.TXT, SERIAL.TXT and images.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/updater-sim/replay_session.h"

namespace scenario {

struct Box {
  std::string owner;
  std::string caption;
  std::string icon;
  std::string text;
  bool operator==(const Box&) const = default;
};
void PrintTo(const Box& box, std::ostream* out);

// One change of a combo box: its rows after it and the row selected (none: nullopt).
struct Rows {
  std::vector<std::string> rows;
  std::optional<std::string> selected;
  bool operator==(const Rows&) const = default;
};
void PrintTo(const Rows& rows, std::ostream* out);

class Session {
 public:
  // world: the world description (JSON text).
  explicit Session(std::string world);
  ~Session();

  // Replaces a file of the working directory.
  void WriteFile(const std::string& name, const std::string& text) const;
  std::string ReadFile(const std::string& name) const;
  // Replaces the first occurrence of from in a file; false when it is not there.
  bool EditFile(const std::string& name, const std::string& from, const std::string& to) const;

  // Plays the script; returns the launcher's exit status. The session's
  // recording is trace.jsonl in Dir().
  int Run(const std::string& script);
  // Plays the steps in turn as one session, its script read from a pipe;
  // before each step after the first, once the tool has played every step
  // before it and waits for the next, calls between(i) with that step's
  // index: a colleague who changes a file between two presses. A tool that
  // does not get that far in 60 seconds fails the test.
  int RunInSteps(const std::vector<std::string>& steps, const std::function<void(std::size_t)>& between);
  // Plays the script against a recording instead of the world, as
  // `updater-sim --replay` does; seam, when given, sits between the tool and
  // the replay.
  int Replay(const std::filesystem::path& recording, const std::string& script,
             const launcher::ReplaySeam& seam = {});

  const std::vector<nlohmann::json>& Events() const { return events_; }
  std::vector<Box> Boxes() const;
  // Every text the tool set on a control of the main dialog, in order.
  std::vector<std::string> Texts(int control) const;
  // The last of them, or "" when there was none.
  std::string Last(int control) const;
  // Every change the tool made to a combo box of the main dialog, in order.
  std::vector<Rows> RowLists(int control) const;
  // The simulated machine's trace entries of one kernel call ("CreateFileA", ...), in order:
  // Calls on devices, FileCalls on the working directory's files.
  std::vector<nlohmann::json> Calls(const std::string& call) const;
  std::vector<nlohmann::json> FileCalls(const std::string& call) const;
  // Every request the simulated machine refused as breaking its documented layout.
  std::vector<std::string> Violations() const;
  // The ROM select code byte of every image transfer block (06 B1, 06 B2)
  // the tool sent, in order. Only pass-through, the USB 2.0 port driver and
  // ASPI carry the block; the other two drivers frame it themselves.
  std::vector<int> TransferRomSelects() const;
  std::string Errors() const { return errors_; }
  const std::filesystem::path& Dir() const { return dir_; }

 private:
  void Recorded(const std::string& errors);
  // Whether the transcript shows the action of script line `line` played
  // before the tool ended.
  bool ActionPlayed(std::size_t line, const std::atomic<bool>& ended) const;

  std::string world_;
  std::filesystem::path dir_;
  std::vector<nlohmann::json> events_;
  std::vector<nlohmann::json> trace_;
  std::string errors_;
};

// A machine of this Windows version ("98", "me", "2000", "xp") dated 2024-11-23
// on a virtual clock, with no reader.
nlohmann::json World(const std::string& windows);
// The demo reader as it comes: identity A of samples/DEVICE.TXT, a 6811 of
// revision A (the sample FC4.BIN suits it), three slots on E:, F:, G:.
nlohmann::json DemoReader();
// The demo reader on Windows XP at 09:30 on the fixed date, with `extra`'s
// world fields added.
std::string XpDemoWorld(const nlohmann::json& extra = nlohmann::json::object());
// The world field "file_faults" with these faults.
nlohmann::json FileFaults(const std::vector<nlohmann::json>& faults);

// What the device report prints after each label for one reader record.
struct ReportedReader {
  std::string manufacturer, product, serial, vidPid, inqVendor, inqProduct, inqRevision;
  std::string fwRevision, fwRevisionOrg, msRevision, hwRevision, usb20Revision;
};
// The demo reader before and after its update with samples/DEVICE.TXT and
// SERIAL.TXT (counter 0x10 on 2024-11-23), and a record nothing filled.
extern const ReportedReader kFactoryReader;
extern const ReportedReader kUpdatedReader;
extern const ReportedReader kEmptyRecord;

// The device report as control 1021 shows it under the log; footer is
// everything after the closing rule and its blank line.
std::string DeviceReport(const ReportedReader& reader, const std::string& footer);

// The log of a program run with samples/SERIAL.TXT on 2024-11-23, up to the
// rule under the serial number; the sequence's lines follow it.
std::string ProgramRunLog(const std::string& romCode, const std::string& driver);
// The three lines of a programming sequence that succeeded at once.
extern const std::string kSequenceSucceeded;

// The start-up box that reports samples/DEVICE.TXT; systemLines are the lines
// after the OS label ("Windows 98\nDevice Driver : "), rom the image's base name.
Box UpdateDataBox(const std::string& systemLines, const std::string& rom = "FC4");

// Makes DEVICE.TXT's identity A the default reader's INQUIRY identity, the
// one HXPORT.SYS serves, so that the Windows 2000 paths find the reader.
void RecogniseOwnDriverReader(const Session& session);

}  // namespace scenario
