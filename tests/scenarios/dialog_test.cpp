// The main dialog's own behaviour in whole sessions: the driver list and its
// label, the self-driver toggle, the device list, the check boxes, Close.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/scenarios/session.h"

namespace {

using nlohmann::json;
using scenario::Box;
using scenario::DeviceReport;
using scenario::ProgramRunLog;
using scenario::Rows;
using scenario::Session;

// Ends without a line feed, so the located line can be appended directly.
constexpr const char* kOneReader = "\n Total Device Plug In : 1 \n The Device Select Now is : 1 with 3 slot.";
constexpr const char* kLocated = "\n Locate [Adapter:Target] : [0:0]";
const std::string kOneSucceeded =
    "\n"
    "\nSuccess Number Of ISP: 1"
    "\nError   Number Of ISP: 0"
    "\nTotal   Number Of ISP: 1";
// In the sorted order, which the middle row shows: the "2" of QN20DISK comes before the "D" of
// QNDKPDRV.
const std::vector<std::string> kPortDrivers = {"KB_MRDR.PDR", "QN20DISK.PDR", "QNDKPDRV.PDR"};
// The list sorts the rows as they come: KB_MRDR.PDR, QNDKPDRV.PDR, QN20DISK.PDR.
const std::vector<Rows> kPortDriverFill = {{{"KB_MRDR.PDR"}, std::nullopt},
                                           {{"KB_MRDR.PDR", "QNDKPDRV.PDR"}, std::nullopt},
                                           {kPortDrivers, std::nullopt},
                                           {kPortDrivers, "QNDKPDRV.PDR"}};

// Without a third argument the world has no port drivers.
json WorldWith(const std::string& windows, std::vector<json> readers, json drivers = json::object()) {
  json world = scenario::World(windows);
  world["readers"] = std::move(readers);
  world["drivers"] = std::move(drivers);
  return world;
}

// The number sets both the serial and the letter: 1 gives 000000000001 and E:, 10 gives
// 000000000010 and N:. The buffer holds 12 digits and the closing zero, so the number must not
// need more digits.
json ReaderWithSerial(int number) {
  json reader = scenario::DemoReader();
  char serial[13];
  std::snprintf(serial, sizeof serial, "%012d", number);
  reader["usb"]["serial"] = serial;
  reader["slots"] = 1;
  reader["letters"] = {std::string(1, static_cast<char>('D' + number)) + ":"};
  return reader;
}

struct DriverListCase {
  const char* windows;
  std::vector<std::string> labels;
  std::vector<Rows> rows;
};

// Only Windows 98 fills the driver list at start-up. The other systems label the field for the
// product name and must record no rows event at all, though the world has a driver.
TEST(MainDialog, DriverListAtStartUp) {
  const DriverListCase cases[] = {
      {"98", {"Driver Select"}, kPortDriverFill},
      {"me", {"Inq.ProductName"}, {}},
      {"2000", {"Inq.ProductName"}, {}},
      {"xp", {"Inq.ProductName"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.windows);
    Session session(WorldWith(c.windows, {scenario::DemoReader()}, {{"qndkpdrv", true}}).dump());
    ASSERT_EQ(session.Run("escape\n"), 0) << session.Errors();
    EXPECT_EQ(session.Texts(1028), c.labels);
    EXPECT_EQ(session.RowLists(1027), c.rows);
  }
}

// Unticking leaves DriverFileName as chosen: the ASPI run still names it.
TEST(MainDialog, MeSelfDriverToggleFillsAndEmptiesTheDriverList) {
  // The script ticks the self-driver box, picks a driver, unticks the box, then arms the update
  // with 1031 and starts it with 3.
  Session session(WorldWith("me", {scenario::DemoReader()}, {{"qndkpdrv", true}, {"kb_mrdr", true}}).dump());
  ASSERT_EQ(session.Run("click 1035\nselect 1027 KB_MRDR.PDR\nclick 1035\nclick 1031\nclick 3\n"), 0)
      << session.Errors();

  EXPECT_EQ(session.Texts(1028),
            (std::vector<std::string>{"Inq.ProductName", "Driver Select", "Inq.ProductName"}));
  // Ticking empties the list before the four fill steps, and unticking empties it once more: six
  // events in all.
  std::vector<Rows> rows = {{{}, std::nullopt}};
  rows.insert(rows.end(), kPortDriverFill.begin(), kPortDriverFill.end());
  rows.push_back({{}, std::nullopt});
  EXPECT_EQ(session.RowLists(1027), rows);
  const std::string factory = DeviceReport(scenario::kFactoryReader, kOneReader);
  const std::string located = DeviceReport(scenario::kFactoryReader, kOneReader + std::string(kLocated));
  // The located line belongs to the reports made through ASPI, so it is in the first and the
  // fourth but not in the two between.
  const std::vector<std::string> area = {
      located, factory, factory, located,
      ProgramRunLog("FC4.BIN", "KB_MRDR.PDR") + scenario::kSequenceSucceeded + kOneSucceeded};
  EXPECT_EQ(session.Texts(1021), area);
  // Only the driver-select change opened a driver; the update went through ASPI.
  std::vector<std::string> opens;
  for (const auto& call : session.Calls("CreateFileA")) opens.push_back(call["path"]);
  // The device name is the driver's file name without its extension.
  EXPECT_EQ(opens, std::vector<std::string>{"\\\\.\\KB_MRDR"});
  EXPECT_EQ(session.Calls("LoadLibraryA").size(), 2u);
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x11 ");
}

TEST(MainDialog, TenthReaderIsTheColonRow) {
  std::vector<json> readers;
  // Number 10 is the last that fits the row scheme tested here: the row is the character "0" plus
  // the number, and "0" + 10 is ":" in ASCII.
  for (int number = 1; number <= 10; ++number) readers.push_back(ReaderWithSerial(number));
  Session session(WorldWith("98", readers, {{"qndkpdrv", true}}).dump());
  ASSERT_EQ(session.Run("select 1030 :\n"), 0) << session.Errors();

  // The script's own selection records no rows event, so the last one still shows the "1" chosen
  // when the list was filled. That the tenth reader was selected shows in the report below.
  EXPECT_EQ(session.RowLists(1030).back(),
            (Rows{{"1", "2", "3", "4", "5", "6", "7", "8", "9", ":"}, std::string("1")}));
  scenario::ReportedReader first = scenario::kFactoryReader;
  first.serial = "0 0 0 0 0 0 0 0 0 0 0 1 ";
  scenario::ReportedReader tenth = scenario::kFactoryReader;
  // The report prints each serial character followed by a blank, so the tenth reader ends in "1
  // 0". Its count is in hexadecimal, hence the "a" for ten.
  tenth.serial = "0 0 0 0 0 0 0 0 0 0 1 0 ";
  const std::vector<std::string> area = {
      DeviceReport(first, "\n Total Device Plug In : a \n The Device Select Now is : 1 with 1 slot."),
      DeviceReport(tenth, "\n Total Device Plug In : a \n The Device Select Now is : a with 1 slot."),
  };
  EXPECT_EQ(session.Texts(1021), area);
  EXPECT_EQ(session.Texts(1024),
            (std::vector<std::string>{"USB Card Reader [E:] ", "USB Card Reader [N:] "}));
}

// The start-up scan counts two readers; the KB_MRDR scan counts one and then
// fails to read it, so the list keeps its rows "1" and "2" while the count is 1.
TEST(MainDialog, WithOneReaderCountedAnySelectionSelectsTheFirst) {
  // The skip of 1 lets the first command of each kind through, so the start-up scan reads this
  // reader and the next scan fails on it.
  json failing = scenario::DemoReader();
  failing["faults"] = {{{"command", "read_info"}, {"kind", "transport_failure"}, {"skip", 1}},
                       {{"command", "fw_revision"}, {"kind", "transport_failure"}, {"skip", 1}}};
  json second = ReaderWithSerial(2);
  // The helper would give reader 2 the letter F:, which the demo reader already holds.
  second["letters"] = {"H:"};
  Session session(
      WorldWith("98", {failing, second}, {{"qndkpdrv", true}, {"kb_mrdr", {{"device_count", 1}}}}).dump());
  ASSERT_EQ(session.Run("select 1027 KB_MRDR.PDR\nselect 1030 2\n"), 0) << session.Errors();

  // Row "2" is still there to be picked, but the list goes back to "1".
  EXPECT_EQ(session.RowLists(1030).back(), (Rows{{"1", "2"}, std::string("1")}));
  // The failed read leaves an empty record, so the report under the error has no reader data,
  // while its closing lines still give the count of one.
  const std::string unread =
      "\nERROR: Device Not Ready when GET DEVICE VERSION!! \n  P/S: After ISP/Verify Device must plug-out "
      "first!" +
      DeviceReport(scenario::kEmptyRecord, kOneReader);
  // The second and third texts are equal: picking the driver and then picking row 2 both end at
  // the first reader, which cannot be read.
  const std::vector<std::string> area = {
      DeviceReport(scenario::kFactoryReader,
                   "\n Total Device Plug In : 2 \n The Device Select Now is : 1 with 3 slot."),
      unread,
      unread,
  };
  EXPECT_EQ(session.Texts(1021), area);
  EXPECT_EQ(session.Texts(1024),
            (std::vector<std::string>{"USB Card Reader [E:] [F:] [G:] ", "[:] [:] [:] ", "[:] [:] [:] "}));
}

TEST(MainDialog, DeviceSelectAfterAnUpdateShowsItsLogAboveTheReport) {
  Session session(WorldWith("98", {scenario::DemoReader()}, {{"qndkpdrv", true}}).dump());
  ASSERT_EQ(session.Run("click 1031\nclick 3\nselect 1030 1\n"), 0) << session.Errors();
  // The expected text is one string in display order: run log, sequence result, totals, report. A
  // selection that replaced the log instead of adding to it would fail here.
  EXPECT_EQ(session.Last(1021), ProgramRunLog("FC4.BIN", "QNDKPDRV.PDR") + scenario::kSequenceSucceeded +
                                    kOneSucceeded + DeviceReport(scenario::kFactoryReader, kOneReader));
}

TEST(MainDialog, IspEnaClickedTwiceIsOff) {
  Session session(WorldWith("xp", {scenario::DemoReader()}).dump());
  ASSERT_EQ(session.Run("click 1031\nclick 1031\nclick 3\n"), 0) << session.Errors();

  // Collected from the events so that the order counts: ticked first, then unticked.
  std::vector<bool> checks;
  for (const auto& e : session.Events())
    if (e["event"] == "check" && e["control"] == 1031) checks.push_back(e["checked"]);
  EXPECT_EQ(checks, (std::vector<bool>{true, false}));
  // The first box comes at start-up. The second is the refusal, and the area keeps the start-up
  // report alone because no update ran.
  const std::vector<Box> boxes = {
      scenario::UpdateDataBox("Windows XP"),
      {"app", "updater", "exclamation", "ISP_E2: Before ISP, Please select the [ISP_ena] first!!!"}};
  EXPECT_EQ(session.Boxes(), boxes);
  EXPECT_EQ(session.Texts(1021),
            std::vector<std::string>{DeviceReport(scenario::kFactoryReader, kOneReader)});
}

TEST(MainDialog, UserIspInfoReportsTheDriverNowChosen) {
  Session session(WorldWith("98", {scenario::DemoReader()}, {{"qndkpdrv", true}}).dump());
  ASSERT_EQ(session.Run("click 1010\n"), 0) << session.Errors();
  // The start-up box appears before a driver is chosen and names none; the click comes after the
  // scan and names the chosen one.
  const std::vector<Box> boxes = {scenario::UpdateDataBox("Windows 98\nDevice Driver : "),
                                  scenario::UpdateDataBox("Windows 98\nDevice Driver : QNDKPDRV.PDR")};
  EXPECT_EQ(session.Boxes(), boxes);
  // The information goes to a box only, so the area has just its start-up text.
  EXPECT_EQ(session.Texts(1021).size(), 1u);
}

// Close closes the port driver that the last scan left open; Escape ends without it.
TEST(MainDialog, CloseClosesTheDriverAndEscapeDoesNot) {
  for (const std::string action : {"click 8", "escape"}) {
    SCOPED_TRACE(action);
    Session session(WorldWith("98", {scenario::DemoReader()}, {{"qndkpdrv", true}}).dump());
    ASSERT_EQ(session.Run(action + "\n"), 0) << session.Errors();

    const std::vector<json> opens = session.Calls("CreateFileA");
    ASSERT_EQ(opens.size(), 1u);
    const std::vector<json> closes = session.Calls("CloseHandle");
    // A close counts only if it is for the very handle the open returned, and only as the last one
    // made. The check for an empty list must come first, since back() needs an element.
    const bool closed = !closes.empty() && closes.back()["handle"] == opens[0]["result"];
    EXPECT_EQ(closed, action == "click 8");
    // Guards the subtraction below, which would wrap around on an unsigned size under 2.
    ASSERT_GE(session.Events().size(), 2u);
    EXPECT_EQ(session.Events().back()["event"], "destroy");
    // "end" comes just before "destroy" and carries how the dialog was left: Close reports "ok",
    // Escape "cancel".
    const json& end = session.Events()[session.Events().size() - 2];
    EXPECT_EQ(end["result"], action == "click 8" ? "ok" : "cancel");
  }
}

}  // namespace
