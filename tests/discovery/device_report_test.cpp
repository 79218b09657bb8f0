// The "GetInfo" command and the device report on simulated machines: the
// whole texts of control 1021 and control 1024, the device-select rows and
// the driver box.
#include "discovery/device_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "app/activity_log.h"
#include "app/main_window.h"
#include "app/updater_dlg.h"
#include "config/update_config.h"
#include "devicelink/port_driver.h"
#include "devicelink/settings.h"
#include "discovery/device_table.h"
#include "discovery/get_info.h"
#include "tests/discovery/scan_helpers.h"
#include "tests/support/sim_world.h"

namespace {

using nlohmann::json;
using testsupport::SimWorld;

// Runs GetInfo and ShowDeviceReport on simulated machines and compares the complete text of the
// log control, so that a changed blank or line break fails a test. GetInfo scans, fills the
// device-select rows and shows the report; ShowDeviceReport formats the selected record of
// DeviceTable again without a scan. The cases cover the Windows XP, port-driver and ASPI paths,
// the lines that depend on the controller, and records with zero bytes. LinkResult tells how
// GetInfo ended, and on Windows 98 the port-driver handle may outlive the command.
const std::string kRule = "\n=====================================================";
// kEmptyReport is put together from this string and kRule at start-up. Within one source file such
// constants are set up in order of definition, so both have to stay above it.
const std::string kHeading = "\n====  Device String And Inquiry Information     =====";
// Stands in front of the report when the scan has found no usable reader. It is not shown when the
// driver itself cannot be opened; that case has its own lines.
const std::string kNotReady =
    "\nERROR: Device Not Ready when GET DEVICE VERSION!! \n  P/S: After ISP/Verify Device must plug-out "
    "first!";

// The report of a record that is not in use, on a path without ASPI.
const std::string kEmptyReport = kRule + kHeading + kRule +
                                 "\n Str Manufacture Name :"
                                 "\n Str Product Name     :"
                                 "\n Str Serial Number    :"
                                 "\n Device VID-PID       :[0000]-[0000]"
                                 "\n Inq Manufacture Name :"
                                 "\n Inq Product Name     :"
                                 "\n Inq Revision         :"
                                 "\n USB F/W Revision :0.00.00-2000-00-00[OEM-00][CEM-00]"
                                 "\n USB F/W RevisionOrg  :0.00-2000-00-00"
                                 "\n MS F/W Revision      :N/A"
                                 "\n USB H/W Revision     :0000"
                                 "\n USB20 F/W Revision   :0.00.00-2000-00-00[OEM-00][CEM-00]" +
                                 kRule + "\n" +
                                 "\n Total Device Plug In : 0 "
                                 "\n The Device Select Now is : 1 with 0 slot.";

// Returns a copy of the rows, so a later change of the control does not alter what a test has
// already taken.
std::vector<std::string> Rows(SimWorld& scenario) {
  return scenario.MainDialog().Control(idc::kDeviceSelect)->rows;
}

// The revision bytes are chosen to tell the formats apart. Version bytes are printed in hex, the
// first without its leading zero, and the date in decimal: 01 23 45 06 11 1c gives
// 1.23.45-2006-17-28. The shorter base revision packs year and month into one byte, so 02 05 6b 1f
// gives 2.05-2006-11-31. A month of 17 shows that the values are not checked for range.
TEST(GetInfoTest, AReaderWithEveryFieldFilledOnXp) {
  SimWorld scenario(R"({"windows":"xp","readers":[{
      "inquiry":{"vendor":"MAKER","product":"Card Reader 2000","revision":"1.23"},
      "usb":{"manufacturer":"Maker Electronics Ltd.","product":"Multi Card Rdr","serial":"A1B2C3D4E5F6",
             "vid":"0x0BDA","pid":"0x0158"},
      "usb_fw_revision":"01 23 45 06 11 1c 07 09","usb_fw_base_revision":"02 05 6b 1f",
      "hw_revision":"47 35 43","ms_fw_revision":"verM2.0b","usb20_fw_revision":"03 04 05 07 0c 19 07 01",
      "aux":"01 02 03 04 05 06 07 08","slots":2,"letters":["E:","F:"]}]})");
  testsupport::SetIdentity(UpdateConfig.IdentityA, "MAKER", "Card Reader 2000", "1.23");
  GetInfo();

  // Text fields keep the blanks that fill them to their full width, 24 characters for the
  // manufacturer and 16 for the product, and the serial gets a blank after each character. The
  // hardware revision 47 35 43 prints its first two bytes in hex and the third as a letter, which
  // gives 4735C.
  EXPECT_EQ(scenario.ControlText(kLogControl),
            kRule + kHeading + kRule +
                "\n Str Manufacture Name :Maker Electronics Ltd.  "
                "\n Str Product Name     :Multi Card Rdr  "
                "\n Str Serial Number    :A 1 B 2 C 3 D 4 E 5 F 6 "
                "\n Device VID-PID       :[0bda]-[0158]"
                "\n Inq Manufacture Name :MAKER   "
                "\n Inq Product Name     :Card Reader 2000"
                "\n Inq Revision         :1.23"
                "\n USB F/W Revision :1.23.45-2006-17-28[OEM-07][CEM-09]"
                "\n USB F/W RevisionOrg  :2.05-2006-11-31"
                "\n MS F/W Revision      :verM2.0b"
                "\n USB H/W Revision     :4735C"
                "\n USB20 F/W Revision   :3.04.05-2007-12-25[OEM-07][CEM-01]" +
                kRule + "\n" +
                "\n Total Device Plug In : 1 "
                "\n The Device Select Now is : 1 with 2 slot.");
  // The name is the INQUIRY product, not the USB product string, followed by one bracket and a
  // blank for each slot.
  EXPECT_EQ(scenario.ControlText(kDeviceNameControl), "Card Reader 2000[E:] [F:] ");
  EXPECT_EQ(Rows(scenario), std::vector<std::string>{"1"});
  EXPECT_EQ(scenario.MainDialog().ComboGetCurSel(idc::kDeviceSelect), 0);
  EXPECT_EQ(LinkResult, 0);
  // The report goes straight to the control and leaves nothing in the activity log.
  EXPECT_EQ(ActivityLog, "");
  // Unlike the 4735C of the report, this code has all three bytes in hex.
  EXPECT_EQ(HardwareCode, "473543");
  EXPECT_EQ(DeviceTable.currentSlots, 2);
  EXPECT_TRUE(scenario.EventsOf("msgbox").empty());
}

TEST(GetInfoTest, NoReaderOnXpShowsTheNotReadyLinesAndKeepsTheOldRows) {
  SimWorld scenario(R"({"windows":"xp"})");
  // These two rows stand for an earlier scan. A GetInfo that finds no reader must leave them as
  // they are.
  scenario.MainDialog().ComboAddString(idc::kDeviceSelect, "1");
  scenario.MainDialog().ComboAddString(idc::kDeviceSelect, "2");
  GetInfo();

  // The selected index is 0 and is shown as 1 even with an empty table, which is why the footer
  // says 1 with 0 slot.
  EXPECT_EQ(scenario.ControlText(kLogControl), kNotReady + kEmptyReport);
  EXPECT_EQ(scenario.ControlText(kDeviceNameControl), "");
  EXPECT_EQ(Rows(scenario), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(LinkResult, 1);
  EXPECT_TRUE(scenario.EventsOf("msgbox").empty());
}

// The world has a reader but no driver, so the open fails before any scan. The log names the
// driver file, the box belongs to the dialog and has the stop icon, and the report below is that
// of an unused record.
TEST(GetInfoTest, ADriverThatCannotBeOpenedOn98ShowsTheBoxAndScansNothing) {
  SimWorld scenario(R"({"windows":"98","readers":[{}]})");
  SetDriverFileName("QN20DISK.PDR");
  GetInfo();

  EXPECT_EQ(scenario.ControlText(kLogControl),
            "\nError: Can't Load the Driver QN20DISK.PDR\n  P/S: Device Not Ready Or Error Driver select." +
                kEmptyReport);
  EXPECT_EQ(scenario.ControlText(kDeviceNameControl), "");
  const std::vector<json> boxes = scenario.EventsOf("msgbox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], json({{"event", "msgbox"},
                            {"owner", "dialog"},
                            {"caption", "Message Dialog"},
                            {"icon", "stop"},
                            {"text", "Error!!! Device not ready Or Error Driver select"}}));
  EXPECT_EQ(LinkResult, 1);
  // The flag follows from the driver's file name, not from a successful open: it is 1 here
  // although the open failed, and 0 further down with QNDKPDRV.PDR.
  EXPECT_EQ(Usb20DriverSelected, 1);
  // Only the open was tried: no request reached any device.
  EXPECT_TRUE(scenario.Calls("DeviceIoControl").empty());
  EXPECT_EQ(scenario.Calls("CreateFileA").size(), 1u);
}

// One hardware revision with the three report lines that depend on it. Each expected line begins
// with its own line break, so the test can join them to the fixed text. The name becomes part of
// the test's name, where GoogleTest accepts letters, digits and underscores but no blanks.
struct ControllerCase {
  const char* name;
  const char* hwRevision;
  const char* msLine;
  const char* hwLine;
  const char* usb20Line;
};

// GoogleTest finds this by the type of its argument, so it has to stay in the namespace of
// ControllerCase. Failures then show the case name.
void PrintTo(const ControllerCase& c, std::ostream* out) {
  *out << c.name;
}

class ControllerLinesTest : public ::testing::TestWithParam<ControllerCase> {};

// The default simulated reader, but for its hardware revision.
TEST_P(ControllerLinesTest, MemoryStickAndUsb20LinesFollowTheController) {
  const ControllerCase& c = GetParam();
  // The three hex bytes replace the default revision and everything else keeps its default, so a
  // difference between the cases can come only from the controller.
  SimWorld scenario(json({{"windows", "xp"}, {"readers", {{{"hw_revision", c.hwRevision}}}}}).dump());
  testsupport::SetIdentity(UpdateConfig.IdentityA, "", "USB Reader", "01.A");
  GetInfo();

  // The lines around the three variable ones are the same for all cases: the controller must not
  // affect the strings, the IDs or the two USB firmware revisions.
  EXPECT_EQ(scenario.ControlText(kLogControl), kRule + kHeading + kRule +
                                                   "\n Str Manufacture Name :Generic                 "
                                                   "\n Str Product Name     :Card Reader     "
                                                   "\n Str Serial Number    :0 0 0 0 0 0 0 0 0 0 0 1 "
                                                   "\n Device VID-PID       :[1234]-[5678]"
                                                   "\n Inq Manufacture Name :        "
                                                   "\n Inq Product Name     :USB Reader      "
                                                   "\n Inq Revision         :01.A"
                                                   "\n USB F/W Revision :1.10.00-2005-06-15[OEM-07][CEM-00]"
                                                   "\n USB F/W RevisionOrg  :1.00-2005-06-15" +
                                                   c.msLine + c.hwLine + c.usb20Line + kRule + "\n" +
                                                   "\n Total Device Plug In : 1 "
                                                   "\n The Device Select Now is : 1 with 1 slot.");
  EXPECT_EQ(scenario.ControlText(kDeviceNameControl), "USB Reader      [E:] ");
}

const char kUsb20Shown[] = "\n USB20 F/W Revision   :2.01.00-2005-06-15[OEM-07][CEM-00]";
const char kMsNotApplicable[] = "\n MS F/W Revision      :N/A";

// The Memory Stick revision is shown for 4735C and is N/A for the others. The USB 2.0 revision is
// N/A for 4713G alone. The third byte is the letter, so 47 35 44 differs from the first case only
// in D for C, which is enough to make it unknown.
INSTANTIATE_TEST_SUITE_P(
    Controllers, ControllerLinesTest,
    ::testing::Values(ControllerCase{"MemoryStick4735C", "47 35 43", "\n MS F/W Revision      :verM1.3a",
                                     "\n USB H/W Revision     :4735C", kUsb20Shown},
                      ControllerCase{"Usb11Controller4713G", "47 13 47", kMsNotApplicable,
                                     "\n USB H/W Revision     :4713G", "\n USB20 F/W Revision   :N/A"},
                      ControllerCase{"Usb20Controller4778", "47 78 41", kMsNotApplicable,
                                     "\n USB H/W Revision     :4778A", kUsb20Shown},
                      // An unknown controller is cleared: no letter, and its USB 2.0 revision is shown.
                      ControllerCase{"Unknown4735D", "47 35 44", kMsNotApplicable,
                                     "\n USB H/W Revision     :0000", kUsb20Shown}),
    [](const ::testing::TestParamInfo<ControllerCase>& param) { return param.param.name; });

// Ten readers fill the table, with serials 1 to 10 and letters E to N. The number ten is written
// in two ways: the row is the character that follows "9", which is ":", while the footer prints
// the count and the selection in hex, as "a".
TEST(GetInfoTest, TheTenthReaderIsNumberA) {
  json readers = json::array();
  for (int i = 0; i < 10; ++i)
    readers.push_back(discoverytest::ReaderOn(i + 1, {std::string(1, static_cast<char>('E' + i))}));
  SimWorld scenario(json({{"windows", "xp"}, {"readers", readers}}).dump());
  testsupport::SetIdentity(UpdateConfig.IdentityA, "", "USB Reader", "01.A");
  GetInfo();
  EXPECT_EQ(Rows(scenario), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", ":"}));

  // The device-select change: the tenth row.
  DeviceTable.selected = 9;
  // Nothing is scanned again here. The report is built from the record that GetInfo left in the
  // table, so the serial ends in 1 0 and the letter is N, the tenth from E.
  ShowDeviceReport();
  EXPECT_EQ(scenario.ControlText(kLogControl),
            kRule + kHeading + kRule +
                "\n Str Manufacture Name :Generic                 "
                "\n Str Product Name     :Card Reader     "
                "\n Str Serial Number    :0 0 0 0 0 0 0 0 0 0 1 0 "
                "\n Device VID-PID       :[1234]-[5678]"
                "\n Inq Manufacture Name :        "
                "\n Inq Product Name     :USB Reader      "
                "\n Inq Revision         :01.A"
                "\n USB F/W Revision :1.10.00-2005-06-15[OEM-07][CEM-00]"
                "\n USB F/W RevisionOrg  :1.00-2005-06-15"
                "\n MS F/W Revision      :verM1.3a"
                "\n USB H/W Revision     :4735C"
                "\n USB20 F/W Revision   :2.01.00-2005-06-15[OEM-07][CEM-00]" +
                kRule + "\n" +
                "\n Total Device Plug In : a "
                "\n The Device Select Now is : a with 1 slot.");
  EXPECT_EQ(scenario.ControlText(kDeviceNameControl), "USB Reader      [N:] ");
}

// On Windows ME without the own driver the reader is addressed by adapter
// and target, and the footer says where it is.
TEST(GetInfoTest, TheAspiPathShowsTheAdapterAndTarget) {
  // The reader sits at target 2 while its record has index 0, so the footer's [0:2] can only come
  // from the target stored by the scan.
  SimWorld scenario(R"({"windows":"me","readers":[{"letters":["F:"]}],
                        "aspi":{"targets":[{"adapter":0,"target":2,"reader":0}]}})");
  testsupport::SetIdentity(UpdateConfig.IdentityA, "", "USB Reader", "01.A");
  GetInfo();

  // Apart from the last line the text has the same form as on Windows XP: the path to the reader
  // changes only the footer.
  EXPECT_EQ(scenario.ControlText(kLogControl),
            kRule + kHeading + kRule +
                "\n Str Manufacture Name :Generic                 "
                "\n Str Product Name     :Card Reader     "
                "\n Str Serial Number    :0 0 0 0 0 0 0 0 0 0 0 1 "
                "\n Device VID-PID       :[1234]-[5678]"
                "\n Inq Manufacture Name :        "
                "\n Inq Product Name     :USB Reader      "
                "\n Inq Revision         :01.A"
                "\n USB F/W Revision :1.10.00-2005-06-15[OEM-07][CEM-00]"
                "\n USB F/W RevisionOrg  :1.00-2005-06-15"
                "\n MS F/W Revision      :verM1.3a"
                "\n USB H/W Revision     :4735C"
                "\n USB20 F/W Revision   :2.01.00-2005-06-15[OEM-07][CEM-00]" +
                kRule + "\n" +
                "\n Total Device Plug In : 1 "
                "\n The Device Select Now is : 1 with 1 slot."
                "\n Locate [Adapter:Target] : [0:2]");
  EXPECT_EQ(scenario.ControlText(kDeviceNameControl), "USB Reader      [F:] ");
  EXPECT_EQ(LinkResult, 0);
}

// The port driver found readers: its handle stays open for the next command.
TEST(GetInfoTest, ThePortDriverStaysOpenAfterAScanAndClosesAfterAFailedOne) {
  {
    // The driver reports two readers but the world has one. Each world has its own block, so the
    // first simulation is gone before the second one starts.
    SimWorld scenario(R"({"windows":"98","drivers":{"qndkpdrv":{"device_count":2}},"readers":[{}]})");
    SetDriverFileName("QNDKPDRV.PDR");
    GetInfo();
    EXPECT_EQ(LinkResult, 0);
    EXPECT_EQ(Usb20DriverSelected, 0);
    // The driver's count of readers, though only the first answered.
    EXPECT_EQ(Rows(scenario), (std::vector<std::string>{"1", "2"}));
    EXPECT_NE(PortDriverHandle, 0u);
    // GetInfo leaves the handle open after success, so the test closes it while the simulated
    // machine still exists.
    ClosePortDriver();
  }
  {
    // Both commands that GetInfo could use to reach the reader fail here, while the driver still
    // counts one reader.
    SimWorld scenario(R"({"windows":"98","drivers":{"qndkpdrv":true},"readers":[{"faults":[
                          {"command":"read_info","kind":"transport_failure"},
                          {"command":"fw_revision","kind":"transport_failure"}]}]})");
    SetDriverFileName("QNDKPDRV.PDR");
    GetInfo();
    // The result is 2, not the 1 that an empty machine or a driver that cannot be opened gives.
    EXPECT_EQ(LinkResult, 2);
    // The table as the scan left it: the driver's count and the slot count
    // of the reader that failed, without a record.
    const std::string countedReport = kEmptyReport.substr(0, kEmptyReport.find("\n Total")) +
                                      "\n Total Device Plug In : 1 "
                                      "\n The Device Select Now is : 1 with 1 slot.";
    EXPECT_EQ(scenario.ControlText(kLogControl), kNotReady + countedReport);
    // After the failed scan GetInfo has closed the driver itself, so no ClosePortDriver is needed
    // here.
    EXPECT_EQ(PortDriverHandle, 0u);
  }
}

// Zero bytes in text fields: the serial's trailing zeros add no blanks, a
// zero inside a string is skipped, the Memory Stick revision ends at its
// first zero, and a slot without a letter shows an empty bracket. The log of
// the last command stands above the report.
TEST(DeviceReportTest, ZeroBytesInTheRecord) {
  // The world has no reader because the record is filled by hand and no scan runs. It is created
  // before the table is written.
  SimWorld scenario(R"({"windows":"xp"})");
  DeviceRecord& r = DeviceTable.records[0];
  r.inUse = 1;
  r.slotCount = 2;
  r.driveLetters[0] = 'H';
  // The lengths are given as numbers because the data holds zero bytes, at which a string copy
  // would stop.
  std::memcpy(r.strManufacturer, "AB\0CD", 5);
  std::memcpy(r.strProduct, "Reader", 6);
  std::memcpy(r.serial, "12345678\0\0\0\0", 12);
  std::memcpy(r.inqVendor, "VEND\0\0\0\0", 8);
  std::memcpy(r.inqProduct, "Pro\0duct", 8);
  std::memcpy(r.inqRevision, "1\0.0", 4);
  // This is the 4735C controller. With another revision the Memory Stick line would read N/A and
  // the cut at the first zero could not be seen.
  const std::uint8_t hw[3] = {0x47, 0x35, 0x43};
  std::memcpy(r.hwRevision, hw, 3);
  // The zero after "ver" ends this field, whereas the zeros in the name fields above are left out
  // and the text after them goes on.
  std::memcpy(r.msFwRevision, "ver\0M1.3", 8);
  DeviceTable.count = 1;
  ReplaceActivityLog("\nlast line");
  ShowDeviceReport();

  EXPECT_EQ(scenario.ControlText(kLogControl),
            "\nlast line" + kRule + kHeading + kRule +
                "\n Str Manufacture Name :ABCD"
                "\n Str Product Name     :Reader"
                "\n Str Serial Number    :1 2 3 4 5 6 7 8 "
                "\n Device VID-PID       :[0000]-[0000]"
                "\n Inq Manufacture Name :VEND"
                "\n Inq Product Name     :Product"
                "\n Inq Revision         :1.0"
                "\n USB F/W Revision :0.00.00-2000-00-00[OEM-00][CEM-00]"
                "\n USB F/W RevisionOrg  :0.00-2000-00-00"
                "\n MS F/W Revision      :ver"
                "\n USB H/W Revision     :4735C"
                "\n USB20 F/W Revision   :0.00.00-2000-00-00[OEM-00][CEM-00]" +
                kRule + "\n" +
                "\n Total Device Plug In : 1 "
                "\n The Device Select Now is : 1 with 2 slot.");
  // The second slot has no letter, so only the colon is left in its bracket. The zero inside
  // "Pro", "duct" is skipped here as in the report.
  EXPECT_EQ(scenario.ControlText(kDeviceNameControl), "Product[H:] [:] ");
  // GetInfo has not run in this test, so the hardware code and the current slot count are set by
  // ShowDeviceReport itself.
  EXPECT_EQ(HardwareCode, "473543");
  EXPECT_EQ(DeviceTable.currentSlots, 2);
}

}  // namespace
