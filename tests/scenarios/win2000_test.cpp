// Whole operator sessions on Windows 2000: the maker's HXPORT.SYS with
// "SelfDriverSel" ticked, pass-through on the drive letter without it; and
// the controller gate that Windows 2000 shares with XP.
#include <gtest/gtest.h>

#include "tests/scenarios/session.h"

namespace {

using nlohmann::json;
using scenario::Box;
using scenario::DeviceReport;
using scenario::ProgramRunLog;
using scenario::Session;

// The footer argument of DeviceReport. It fits the reports before and after an update alike, since
// the update leaves the count of readers and the three slots as they were.
constexpr const char* kOneReader = "\n Total Device Plug In : 1 \n The Device Select Now is : 1 with 3 slot.";
// The control codes tell the two transports apart in the recorded DeviceIoControl calls.
constexpr unsigned kHxportTransfer = 0x22200C;
constexpr unsigned kScsiPassThrough = 0x4D004;
const std::string kOneSucceeded =
    "\n"
    "\nSuccess Number Of ISP: 1"
    "\nError   Number Of ISP: 0"
    "\nTotal   Number Of ISP: 1";

// Built during static initialization, so UpdateDataBox must not rely on namespace-scope objects of
// another source file that are constructed at run time.
const Box kStartupBox = scenario::UpdateDataBox("Windows 2K");

// HXPORT.SYS serves readers that still show the factory INQUIRY identity
// (8 blanks, "USB Reader", "01.A"), the reader's default.
json OwnDriverReader() {
  json reader = scenario::DemoReader();
  reader.erase("inquiry");
  return reader;
}

// The report that goes with OwnDriverReader. The identity is padded with blanks to the INQUIRY
// field widths of 8, 16 and 4 characters. Copying kFactoryReader inside a function, not in a
// global's initializer, means it is already constructed when read.
scenario::ReportedReader OwnDriverReport() {
  scenario::ReportedReader report = scenario::kFactoryReader;
  report.inqVendor = "        ";
  report.inqProduct = "USB Reader      ";
  report.inqRevision = "01.A";
  return report;
}

// The vector becomes a JSON array, so one reader in braces stays a list of one and an empty list
// gives a machine with no reader. Pass json::object() for no drivers.
json Win2000(std::vector<json> readers, json drivers) {
  json world = scenario::World("2000");
  world["readers"] = std::move(readers);
  world["drivers"] = std::move(drivers);
  return world;
}

std::size_t Requests(const Session& session, unsigned code) {
  std::size_t count = 0;
  // The comparison is evaluated before the addition, so each matching call adds 1 and any other
  // adds 0.
  for (const auto& call : session.Calls("DeviceIoControl")) count += call["code"] == code;
  return count;
}

// The pass-through requests that carry this command block (bytes 0 and 1, hex).
std::size_t PassThroughBlocks(const Session& session, const std::string& block) {
  // The recorded input is hex text, two characters a byte. The command block starts at byte 28 of
  // the 32-bit SCSI_PASS_THROUGH structure, so its first two bytes are the 4 characters from
  // position 56. Pass the block in the recording's lower case, as in "06b1". An input shorter than
  // 28 bytes makes substr throw.
  std::size_t count = 0;
  for (const auto& call : session.Calls("DeviceIoControl"))
    if (call["code"] == kScsiPassThrough) count += call["in"].get<std::string>().substr(2 * 28, 4) == block;
  return count;
}

// The event kind is tested first because other events may have no "dialog" key, and a const json
// must not be indexed by a missing key.
bool StatusDialogShown(const Session& session) {
  for (const auto& e : session.Events())
    if (e["event"] == "show" && e["dialog"] == 131) return true;
  return false;
}

TEST(Win2000Session, ProgramsTheReaderThroughHxport) {
  Session session(Win2000({OwnDriverReader()}, {{"hxport", true}}).dump());
  scenario::RecogniseOwnDriverReader(session);
  // The updated reader answers to identity B, which only pass-through looks for.
  ASSERT_EQ(session.Run("click 1035\nclick 1031\nclick 3\nreplug\nclick 1035\nclick 5\nclick 8\n"), 0)
      << session.Errors();

  EXPECT_EQ(session.Boxes(), std::vector<Box>{kStartupBox});
  ASSERT_FALSE(session.Events().empty());
  EXPECT_EQ(session.Events()[1]["event"], "msgbox");  // after the build, before the window shows
  const std::string factory = DeviceReport(OwnDriverReport(), kOneReader);
  const std::vector<std::string> area = {
      factory,
      factory,
      ProgramRunLog("FC4.BIN", "HXPORT.SYS") + scenario::kSequenceSucceeded + kOneSucceeded,
      factory,
      DeviceReport(scenario::kUpdatedReader, kOneReader),
  };
  EXPECT_EQ(session.Texts(1021), area);
  const std::string name = "USB Reader      [E:] [F:] [G:] ";
  EXPECT_EQ(session.Texts(1024),
            (std::vector<std::string>{name, name, name, "Multi Reader    [E:] [F:] [G:] "}));
  EXPECT_EQ(session.Texts(1028),
            (std::vector<std::string>{"Inq.ProductName", "Driver Select", "Inq.ProductName"}));
  const std::vector<scenario::Rows> rows = {
      {{}, std::nullopt}, {{"HXPORT.SYS"}, std::nullopt}, {{"HXPORT.SYS"}, "HXPORT.SYS"}, {{}, std::nullopt}};
  EXPECT_EQ(session.RowLists(1027), rows);
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x11 ");
  EXPECT_EQ(Requests(session, kHxportTransfer), 2u);
  EXPECT_EQ(PassThroughBlocks(session, "06b1"), 0u);
  EXPECT_EQ(session.Violations(), std::vector<std::string>{});
}

TEST(Win2000Session, ProgramsTheReaderThroughPassThrough) {
  Session session(Win2000({scenario::DemoReader()}, json::object()).dump());
  ASSERT_EQ(session.Run("click 1031\nclick 3\nreplug\nclick 5\nclick 8\n"), 0) << session.Errors();

  EXPECT_EQ(session.Boxes(), std::vector<Box>{kStartupBox});
  ASSERT_FALSE(session.Events().empty());
  EXPECT_EQ(session.Events()[1]["event"], "msgbox");  // after the build, before the window shows
  const std::vector<std::string> area = {
      DeviceReport(scenario::kFactoryReader, kOneReader),
      ProgramRunLog("FC4.BIN", "") + scenario::kSequenceSucceeded + kOneSucceeded,
      DeviceReport(scenario::kUpdatedReader, kOneReader),
  };
  EXPECT_EQ(session.Texts(1021), area);
  EXPECT_EQ(session.Texts(1024),
            (std::vector<std::string>{"USB Card Reader [E:] [F:] [G:] ", "Multi Reader    [E:] [F:] [G:] "}));
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x11 ");
  EXPECT_EQ(PassThroughBlocks(session, "06b1"), 1u);
  EXPECT_EQ(PassThroughBlocks(session, "06b2"), 1u);
  EXPECT_EQ(Requests(session, kHxportTransfer), 0u);
  EXPECT_EQ(session.Violations(), std::vector<std::string>{});
}

struct RefusalCase {
  const char* name;
  json world;
  bool ownIdentity;  // DEVICE.TXT recognises the factory identity
  std::string script;
  std::vector<Box> boxes;  // after the start-up box
  std::string area;        // control 1021 at the end
  // Everything printed to stdout in the session, in order; an empty list means that nothing may be
  // printed.
  std::vector<std::string> out;
};

TEST(Win2000Session, RefusalsAndFailuresProgramNothing) {
  json second = scenario::DemoReader();
  second["usb"]["serial"] = "000000000002";
  second["slots"] = 1;
  second["letters"] = {"H:"};
  // Each case lacks one condition for programming. The missing driver is reported in the area and
  // on stdout without a box, while the other two raise a box and leave the device report standing.
  const RefusalCase cases[] = {
      {"own driver missing",
       Win2000({OwnDriverReader()}, json::object()),
       true,
       "click 1035\nclick 1031\nclick 3\n",
       {},
       "\nISP_E6: Can't Load the Driver : HXPORT.SYS",
       {"Loading HxPort.Sys is Failed!\n"}},
      {"two readers",
       Win2000({scenario::DemoReader(), second}, json::object()),
       false,
       "click 1031\nclick 3\n",
       {{"app", "updater", "information",
         "ISP_E7: There are more then one USB device were detected!!!\n        ISP can't process "
         "normally!!! "}},
       DeviceReport(scenario::kFactoryReader,
                    "\n Total Device Plug In : 2 \n The Device Select Now is : 1 with 3 slot."),
       {}},
      {"no reader for the own driver",
       Win2000({}, {{"hxport", true}}),
       false,
       "click 1035\nclick 1031\nclick 3\n",
       {{"app", "updater", "exclamation", "Error: Unknow error happen!!!"}},
       DeviceReport(scenario::kEmptyRecord,
                    "\n Total Device Plug In : 0 \n The Device Select Now is : 1 with 0 slot."),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session session(c.world.dump());
    if (c.ownIdentity) scenario::RecogniseOwnDriverReader(session);
    // A refusal is not a failure of the launcher, so the exit status is still 0.
    ASSERT_EQ(session.Run(c.script + "click 8\n"), 0) << session.Errors();

    std::vector<Box> boxes = {kStartupBox};
    boxes.insert(boxes.end(), c.boxes.begin(), c.boxes.end());
    EXPECT_EQ(session.Boxes(), boxes);
    EXPECT_EQ(session.Last(1021), c.area);
    std::vector<std::string> out;
    for (const auto& e : session.Events())
      if (e["event"] == "stdout") out.push_back(e["text"]);
    EXPECT_EQ(out, c.out);
    EXPECT_FALSE(StatusDialogShown(session));
    // The counter stays at 0x10: a refused run uses up no serial number.
    EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ");
  }
}

struct GateCase {
  const char* windows;
  const char* os;      // the start-up box's OS line
  bool ownDriver;      // the reader needs HXPORT.SYS's identity
  // Empty on XP, where ticking the box passes the gate but the log still names no driver.
  const char* driver;  // the driver the program run names
};

// The ISP command accepts a 4713 of revision G only with "SelfDriverSel" ticked.
TEST(NtFamilySession, A4713IsRefusedUntilTheOwnDriverIsTicked) {
  const GateCase cases[] = {{"2000", "Windows 2K", true, "HXPORT.SYS"}, {"xp", "Windows XP", false, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.windows);
    json reader = c.ownDriver ? OwnDriverReader() : scenario::DemoReader();
    // The last byte, 0x47, is the ASCII letter G, which makes this a 4713 of revision G.
    reader["hw_revision"] = "47 13 47";
    json world = scenario::World(c.windows);
    // json::array keeps this a list of one; some compilers take braces around a single json value
    // as a copy of it.
    world["readers"] = json::array({reader});
    if (c.ownDriver) world["drivers"] = {{"hxport", true}};
    Session session(world.dump());
    if (c.ownDriver) scenario::RecogniseOwnDriverReader(session);
    // The 4713 is programmed with FE1.BIN here. EditFile returns false if the sample text has
    // changed, which stops the test before it runs with the wrong image.
    ASSERT_TRUE(session.EditFile("DEVICE.TXT", "ISP_ROMCODE = \"FC4.BIN\";", "ISP_ROMCODE = \"FE1.BIN\";"));
    // The first click on 3 is refused, 1035 ticks the box, and the second click on 3 programs
    // without another click on 1031.
    ASSERT_EQ(session.Run("click 1031\nclick 3\nclick 1035\nclick 3\nclick 8\n"), 0) << session.Errors();

    scenario::ReportedReader found = c.ownDriver ? OwnDriverReport() : scenario::kFactoryReader;
    found.hwRevision = "4713G";
    const std::string report = DeviceReport(found, kOneReader);
    const std::vector<Box> boxes = {
        scenario::UpdateDataBox(c.os, "FE1"),
        {"app", "updater", "exclamation",
         "ISP_E5: ISP must run under win98 or WinMe or WIN2K with DRIVER Install."},
    };
    EXPECT_EQ(session.Boxes(), boxes);
    EXPECT_EQ(session.Last(1021),
              ProgramRunLog("FE1.BIN", c.driver) + scenario::kSequenceSucceeded + kOneSucceeded);
    // Two attempts move the counter by one, from 0x10 to 0x11, so the refused one took no number.
    EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x11 ");
    EXPECT_EQ(session.Violations(), std::vector<std::string>{});
  }
}

}  // namespace
