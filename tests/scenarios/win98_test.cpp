// Whole operator sessions on Windows 98: the maker's port drivers.
#include <gtest/gtest.h>

#include "tests/scenarios/session.h"

namespace {

using nlohmann::json;
using scenario::Box;
using scenario::DeviceReport;
using scenario::ProgramRunLog;
using scenario::Session;

// Begins with a line break because DeviceReport's text comes before it. The missing-driver case
// spells out the same two lines with 0 devices and 0 slots.
constexpr const char* kOneReader = "\n Total Device Plug In : 1 \n The Device Select Now is : 1 with 3 slot.";
constexpr const char* kDriveLetters = "USB Card Reader [E:] [F:] [G:] ";
// Win32's FILE_FLAG_DELETE_ON_CLOSE. For a VxD opened as \\.\NAME on Windows 9x it asks the system
// to unload the driver when its handle is closed; only the QN20DISK case expects it.
constexpr unsigned kDeleteOnClose = 0x04000000;

const Box kStartupBox = scenario::UpdateDataBox("Windows 98\nDevice Driver : ");

// Takes the base world for Windows 98 and puts exactly one demo reader in it, so a caller may add
// to world["readers"][0] before dumping the world to text.
json Win98(json drivers) {
  json world = scenario::World("98");
  world["readers"] = json::array({scenario::DemoReader()});
  world["drivers"] = std::move(drivers);
  return world;
}

// Each inner pair starts with a string, so nlohmann::json builds an object and not an array. The
// keys are lower case although the expected opens below are upper case.
const json kAllDrivers = {{"qndkpdrv", true}, {"kb_mrdr", true}, {"qn20disk", true}};

// Every device the tool opened, with its open flags.
std::vector<std::string> Opens(const Session& session) {
  // Calls lists device opens only; opens of files such as the lock are kept apart under FileCalls.
  // Joining path and flags into one string lets a single comparison check number, order, name and
  // flags of the opens.
  std::vector<std::string> opens;
  for (const auto& call : session.Calls("CreateFileA"))
    opens.push_back(call["path"].get<std::string>() + " flags " +
                    std::to_string(call["flags"].get<unsigned>()));
  return opens;
}

// The expected counterpart of an Opens entry, so both must keep the same format: Open("QN20DISK",
// kDeleteOnClose) gives "\\.\QN20DISK flags 67108864".
std::string Open(const std::string& device, unsigned flags = 0) {
  return "\\\\.\\" + device + " flags " + std::to_string(flags);
}

struct PortDriverCase {
  std::string driver;  // the row chosen in the driver list; empty keeps the default
  std::string device;
  unsigned flags;
};

TEST(Win98Session, ProgramsTheReaderThroughEachPortDriver) {
  const PortDriverCase cases[] = {
      {"", "QNDKPDRV", 0},
      {"KB_MRDR.PDR", "KB_MRDR", 0},
      {"QN20DISK.PDR", "QN20DISK", kDeleteOnClose},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    Session session(Win98(kAllDrivers).dump());
    const std::string choose = c.driver.empty() ? "" : "select 1027 " + c.driver + "\n";
    ASSERT_EQ(session.Run(choose + "click 1031\nclick 3\nreplug\nclick 5\nclick 8\n"), 0) << session.Errors();

    EXPECT_EQ(session.Boxes(), std::vector<Box>{kStartupBox});
    ASSERT_FALSE(session.Events().empty());
    EXPECT_EQ(session.Events()[1]["event"], "msgbox");  // after the build, before the window shows
    const std::string factory = DeviceReport(scenario::kFactoryReader, kOneReader);
    const std::string driverName = c.driver.empty() ? "QNDKPDRV.PDR" : c.driver;
    std::vector<std::string> area = {factory};
    std::vector<std::string> names = {kDriveLetters};
    std::vector<std::string> opens = {Open("QNDKPDRV")};
    if (!c.driver.empty()) {
      area.push_back(factory);
      names.push_back(kDriveLetters);
      opens.push_back(Open(c.device, c.flags));
    }
    area.push_back(ProgramRunLog("FC4.BIN", driverName) + scenario::kSequenceSucceeded +
                   "\n"
                   "\nSuccess Number Of ISP: 1"
                   "\nError   Number Of ISP: 0"
                   "\nTotal   Number Of ISP: 1");
    area.push_back(DeviceReport(scenario::kUpdatedReader, kOneReader));
    names.push_back("Multi Reader    [E:] [F:] [G:] ");
    opens.push_back(Open(c.device, c.flags));
    opens.push_back(Open(c.device, c.flags));
    EXPECT_EQ(session.Texts(1021), area);
    EXPECT_EQ(Opens(session), opens);
    EXPECT_EQ(session.Texts(1024), names);
    EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x11 ");
    EXPECT_EQ(session.Violations(), std::vector<std::string>{});
  }
}

// The driver is tried at start-up and again by click 3, and each failure is told differently: the
// first with a box and an error above an empty report, the second in the text area alone.
TEST(Win98Session, MissingDriverIsReportedAtStartAndByTheIspCommand) {
  Session session(Win98(json::object()).dump());
  ASSERT_EQ(session.Run("click 1031\nclick 3\nclick 8\n"), 0) << session.Errors();

  const std::vector<Box> boxes = {
      kStartupBox, {"dialog", "Message Dialog", "stop", "Error!!! Device not ready Or Error Driver select"}};
  EXPECT_EQ(session.Boxes(), boxes);
  // The error and the empty report arrive as one text, so they form one entry. A run that cannot
  // load its driver counts neither as a success nor as an error, and all three totals stay 0.
  const std::vector<std::string> area = {
      "\nError: Can't Load the Driver QNDKPDRV.PDR\n  P/S: Device Not Ready Or Error Driver select." +
          DeviceReport(scenario::kEmptyRecord,
                       "\n Total Device Plug In : 0 \n The Device Select Now is : 1 with 0 slot."),
      "\nISP_E3: Can't Load the Driver : QNDKPDRV.PDR"
      "\n"
      "\nSuccess Number Of ISP: 0"
      "\nError   Number Of ISP: 0"
      "\nTotal   Number Of ISP: 0"};
  EXPECT_EQ(session.Texts(1021), area);
  // One entry holding an empty string: the reader name is written once, as blank, which differs
  // from never being written.
  EXPECT_EQ(session.Texts(1024), std::vector<std::string>{""});
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ");

  // The driver box comes up before the main window does.
  std::size_t box = 0, shown = 0;
  // Event positions stand for time. If the window never showed, shown would stay 0 and the
  // comparison would fail; that the box exists is already settled by the Boxes check above.
  for (std::size_t i = 0; i < session.Events().size(); ++i) {
    const json& e = session.Events()[i];
    if (e["event"] == "msgbox" && e["caption"] == "Message Dialog") box = i;
    if (e["event"] == "show" && e["dialog"] == 102) shown = i;
  }
  EXPECT_LT(box, shown);
}

struct VerifyCase {
  const char* name;
  // Goes into the reader's "faults" list as it is. With "count" 1 it hits the first verify only;
  // without a count it hits each one.
  json fault;
  std::vector<Box> boxes;  // after the start-up box
  std::string sequence;    // the lines the programming sequence adds
  std::string serial;      // SERIAL.TXT afterwards
};

// A failed verify makes the tool write the data again and verify again. The second case shows the
// limit: the first write and two retries, three writes in all, then the error box, one counted
// error and a counter still at 0x10.
TEST(Win98Session, VerifyDifferencesAreRetriedThreeTimes) {
  const VerifyCase cases[] = {
      {"differs once",
       {{"command", "transfer_verify"}, {"kind", "verify_differs"}, {"count", 1}},
       {},
       "\nSUCCESS! ISP STATUS:9c [Firmware jump into ISP now]"
       "\nSUCCESS! ISP STATUS:a5 [Write Data sucessfull]"
       "\nWarning! Retry program the Firmware : 1st Time!!!"
       "\nSUCCESS! ISP STATUS:a5 [Write Data sucessfull]"
       "\nSUCCESS! ISP STATUS:5a [Verify Data sucessfull]"
       "\n"
       "\nSuccess Number Of ISP: 1"
       "\nError   Number Of ISP: 0"
       "\nTotal   Number Of ISP: 1",
       "0x1 0x2 0x11 "},
      {"differs every time",
       {{"command", "transfer_verify"}, {"kind", "verify_differs"}},
       {{"app", "updater", "stop", "Error!!! ISP Data Verify Error, Program Fail!!!"}},
       "\nSUCCESS! ISP STATUS:9c [Firmware jump into ISP now]"
       "\nSUCCESS! ISP STATUS:a5 [Write Data sucessfull]"
       "\nWarning! Retry program the Firmware : 1st Time!!!"
       "\nSUCCESS! ISP STATUS:a5 [Write Data sucessfull]"
       "\nWarning! Retry program the Firmware : 2st Time!!!"
       "\nSUCCESS! ISP STATUS:a5 [Write Data sucessfull]"
       "\nError!!! ISP Data Verify Error, Program Fail!!!"
       "\n"
       "\nSuccess Number Of ISP: 0"
       "\nError   Number Of ISP: 1"
       "\nTotal   Number Of ISP: 1",
       "0x1 0x2 0x10 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json world = Win98({{"qndkpdrv", true}});
    // The fault has to be added before dump(), because Session receives the world as text.
    world["readers"][0]["faults"] = json::array({c.fault});
    Session session(world.dump());
    ASSERT_EQ(session.Run("click 1031\nclick 3\nclick 8\n"), 0) << session.Errors();

    std::vector<Box> boxes = {kStartupBox};
    boxes.insert(boxes.end(), c.boxes.begin(), c.boxes.end());
    EXPECT_EQ(session.Boxes(), boxes);
    // Only the last text is compared, as the start-up report comes before it in the same control.
    EXPECT_EQ(session.Last(1021), ProgramRunLog("FC4.BIN", "QNDKPDRV.PDR") + c.sequence);
    EXPECT_EQ(session.ReadFile("SERIAL.TXT"), c.serial);
  }
}

}  // namespace
