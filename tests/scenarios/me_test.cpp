// Whole operator sessions on Windows ME: the maker's port driver with
// "SelfDriverSel" ticked, ASPI for Win32 without it.
#include <gtest/gtest.h>

#include "tests/scenarios/session.h"

namespace {

using nlohmann::json;
using scenario::Box;
using scenario::DeviceReport;
using scenario::ProgramRunLog;
using scenario::Session;

// Plays scripted clicks against a simulated Windows ME with one demo reader and checks what the
// operator and the system would see: message boxes, the texts of the dialog's controls, the
// counter file and the system calls. The four sessions cross the two ways to the reader with their
// failures: own driver present, ASPI used, own driver missing, ASPI missing. WinMe builds the
// world, and the constants here are the pieces of report text that the sessions share.
constexpr const char* kOneReader = "\n Total Device Plug In : 1 \n The Device Select Now is : 1 with 3 slot.";
// Only the ASPI path locates the reader by host adapter and target.
constexpr const char* kLocated = "\n Locate [Adapter:Target] : [0:0]";
constexpr const char* kFactoryName = "USB Card Reader [E:] [F:] [G:] ";
constexpr const char* kUpdatedName = "Multi Reader    [E:] [F:] [G:] ";
const std::string kOneSucceeded =
    "\n"
    "\nSuccess Number Of ISP: 1"
    "\nError   Number Of ISP: 0"
    "\nTotal   Number Of ISP: 1";

const Box kStartupBox = scenario::UpdateDataBox("Windows ME");

// The argument names the port drivers installed in this world; an empty object means none. ASPI is
// not mentioned here, and the one test that needs it absent turns it off itself.
json WinMe(json drivers) {
  json world = scenario::World("me");
  world["readers"] = json::array({scenario::DemoReader()});
  world["drivers"] = std::move(drivers);
  return world;
}

std::vector<std::string> Stdout(const Session& session) {
  std::vector<std::string> lines;
  for (const auto& e : session.Events())
    if (e["event"] == "stdout") lines.push_back(e["text"]);
  return lines;
}

TEST(MeSession, ProgramsTheReaderThroughTheOwnPortDriver) {
  Session session(WinMe({{"qndkpdrv", true}}).dump());
  // The click on 1035 comes first and selects the own driver. It accounts for the second report
  // below, which shows the same reader without the adapter line.
  ASSERT_EQ(session.Run("click 1035\nclick 1031\nclick 3\nreplug\nclick 5\nclick 8\n"), 0)
      << session.Errors();

  EXPECT_EQ(session.Boxes(), std::vector<Box>{kStartupBox});
  ASSERT_FALSE(session.Events().empty());
  EXPECT_EQ(session.Events()[1]["event"], "msgbox");  // after the build, before the window shows
  const std::vector<std::string> area = {
      DeviceReport(scenario::kFactoryReader, kOneReader + std::string(kLocated)),
      DeviceReport(scenario::kFactoryReader, kOneReader),
      ProgramRunLog("FC4.BIN", "QNDKPDRV.PDR") + scenario::kSequenceSucceeded + kOneSucceeded,
      DeviceReport(scenario::kUpdatedReader, kOneReader),
  };
  EXPECT_EQ(session.Texts(1021), area);
  EXPECT_EQ(session.Texts(1024), (std::vector<std::string>{kFactoryName, kFactoryName, kUpdatedName}));
  EXPECT_EQ(session.Texts(1028), (std::vector<std::string>{"Inq.ProductName", "Driver Select"}));
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x11 ");
  // The start-up scan went through ASPI, the update and the last scan through the driver.
  EXPECT_EQ(session.Calls("LoadLibraryA").size(), 1u);
  // Two opens, for the update and the last scan, though two reports show the reader without its
  // adapter line: the one after the click on 1035 redraws the reader already found and does not
  // scan again.
  std::vector<std::string> opens;
  for (const auto& call : session.Calls("CreateFileA")) opens.push_back(call["path"]);
  EXPECT_EQ(opens, (std::vector<std::string>{"\\\\.\\QNDKPDRV", "\\\\.\\QNDKPDRV"}));
  EXPECT_EQ(session.Violations(), std::vector<std::string>{});
}

TEST(MeSession, ProgramsTheReaderThroughAspi) {
  Session session(WinMe(json::object()).dump());
  ASSERT_EQ(session.Run("click 1031\nclick 3\nreplug\nclick 5\nclick 8\n"), 0) << session.Errors();

  EXPECT_EQ(session.Boxes(), std::vector<Box>{kStartupBox});
  ASSERT_FALSE(session.Events().empty());
  EXPECT_EQ(session.Events()[1]["event"], "msgbox");  // after the build, before the window shows
  const std::vector<std::string> area = {
      DeviceReport(scenario::kFactoryReader, kOneReader + std::string(kLocated)),
      ProgramRunLog("FC4.BIN", "") + scenario::kSequenceSucceeded + kOneSucceeded,
      DeviceReport(scenario::kUpdatedReader, kOneReader + std::string(kLocated)),
  };
  EXPECT_EQ(session.Texts(1021), area);
  EXPECT_EQ(session.Texts(1024), (std::vector<std::string>{kFactoryName, kUpdatedName}));
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x11 ");
  // Both scans and the update load the library afresh and unload it again.
  EXPECT_EQ(session.Calls("LoadLibraryA").size(), 3u);
  EXPECT_EQ(session.Calls("FreeLibrary").size(), 3u);
  // Without the click on 1035 the port driver must not be opened at all.
  EXPECT_EQ(session.Calls("CreateFileA").size(), 0u);
  EXPECT_EQ(session.Violations(), std::vector<std::string>{});
}

TEST(MeSession, MissingOwnDriverIsReportedByTheIspCommand) {
  Session session(WinMe(json::object()).dump());
  ASSERT_EQ(session.Run("click 1035\nclick 1031\nclick 3\nclick 8\n"), 0) << session.Errors();

  EXPECT_EQ(session.Boxes(), std::vector<Box>{kStartupBox});
  // A driver that cannot be loaded stops the command before a reader is tried, so the error count
  // stays at 0 along with the total.
  EXPECT_EQ(session.Last(1021),
            "\nISP_E4: Can't Load the Driver : QNDKPDRV.PDR"
            "\n"
            "\nSuccess Number Of ISP: 0"
            "\nError   Number Of ISP: 0"
            "\nTotal   Number Of ISP: 0");
  // The third number is still 0x10, where a successful run leaves 0x11: a run that programs
  // nothing must not use up a serial.
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ");
}

TEST(MeSession, WithoutAspiNoReaderIsFoundAndTheEmptyRecordIsRefused) {
  json world = WinMe(json::object());
  world["aspi"] = false;
  Session session(world.dump());
  ASSERT_EQ(session.Run("click 1031\nclick 3\nclick 8\n"), 0) << session.Errors();

  // In order: the start-up box, the scan that finds no ASPI, and the program command refused
  // afterwards.
  const std::vector<Box> boxes = {
      kStartupBox,
      {"app", "updater", "exclamation",
       " No ASPI for WIN32 support detected.\n This program need ASPI in WinMe system."},
      {"app", "updater", "exclamation",
       "ISP_E5: ISP must run under win98 or WinMe or WIN2K with DRIVER Install."},
  };
  EXPECT_EQ(session.Boxes(), boxes);
  EXPECT_EQ(Stdout(session), std::vector<std::string>{"Load WNASPI32.DLL or Get Function Address Fail \n"});
  const std::string notReady =
      "\nERROR: Device Not Ready when GET DEVICE VERSION!! \n  P/S: After ISP/Verify Device must plug-out "
      "first!";
  // A single text: the report of the empty scan, still with its adapter line at 0:0. The refused
  // program command shows its box and writes no log here.
  EXPECT_EQ(
      session.Texts(1021),
      std::vector<std::string>{
          notReady + DeviceReport(scenario::kEmptyRecord,
                                  "\n Total Device Plug In : 0 \n The Device Select Now is : 1 with 0 slot." +
                                      std::string(kLocated))});
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ");
}

}  // namespace
