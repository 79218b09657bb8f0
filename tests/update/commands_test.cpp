// The ISP and verify commands as the operator meets them: every refusal,
// every driver-load line, the Windows 2000 device-count rule, the Memory
// Stick gating and the counter summary in the main dialog's log area.
#include "update/commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_window.h"
#include "tests/support/image_fixture.h"
#include "tests/update/engine_fixture.h"

namespace engine {
namespace {

// The round brackets matter: they make 56 equal signs, where braces would make a string of two
// characters.
const std::string kRule(56, '=');
// The content of SERIAL.TXT before a run, down to the trailing blank, as the tests compare the
// whole file.
const std::string kCounter = "0x12 0x34 0x56 ";
const std::string kProgrammed =
    "\nSUCCESS! ISP STATUS:9c [Firmware jump into ISP now]\nSUCCESS! ISP STATUS:a5 [Write Data sucessfull]"
    "\nSUCCESS! ISP STATUS:5a [Verify Data sucessfull]";
// Marker put in the log area before a command. A test that still finds it there knows that the
// command never wrote to the area.
constexpr const char* kUntouched = "what the area showed before";

// The block starts with two line feeds, which leave an empty line between the log and the
// counters. The padding after "Error" and "Total" is part of the compared text.
std::string Summary(int success, int error, int total) {
  return "\n\nSuccess Number Of ISP: " + std::to_string(success) +
         "\nError   Number Of ISP: " + std::to_string(error) +
         "\nTotal   Number Of ISP: " + std::to_string(total);
}

// The program run's log for ROM.BIN and serial counter 12 34 56 on 2024-05-16.
std::string ProgramLog(const std::string& driver, const std::string& serial = "128530340056",
                       const std::string& counter = "0x0056") {
  // The defaults fit a first run. A second run in the same world passes "0x0057" as the counter,
  // because the first one advanced SERIAL.TXT. Transports without a driver file pass an empty
  // name, which leaves two blanks after the equals sign.
  return kRule + "\n==  Internal System Program Ver1.60             \n" + kRule +
         "\n==  CEM= 0x12 || PC= 0x34 || CNT= " + counter +
         "\n==  ROMCODE = ROM.BIN || VxD DRIVER = " + driver + " \n" + kRule + "\nSERIAL NUMBER: " + serial +
         "\n" + kRule + kProgrammed;
}

bool StartsWith(const std::string& text, const std::string& start) {
  // With start position 0, rfind can match only at the very beginning and does not search the rest
  // of the text.
  return text.rfind(start, 0) == 0;
}
bool EndsWith(const std::string& text, const std::string& end) {
  // The size test must come first: with a shorter text the unsigned subtraction would wrap round
  // and compare() would throw.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Ready() must run before anything else in a test, since World(), Reader() and Area() use the
// world it builds. Tests change settings such as MsMode or OsKind after it, because it sets its
// own values and checks the selected transport.
class CommandsTest : public EngineTest {
 protected:
  // A machine for `transport` with the given readers, the sample images and
  // SERIAL.TXT in the working directory, "ISP_Ena" ticked, and the state a
  // device-information command leaves (readers found, log empty).
  void Ready(const Transport& transport, const std::vector<std::string>& readers = {"{}"},
             const std::string& extra = "", bool discover = true) {
    std::string error;
    // A failed ASSERT leaves only this function, not the test that called it.
    ASSERT_TRUE(image_fixture::WriteSampleSet(".", error)) << error;
    WriteText("SERIAL.TXT", kCounter);
    Start(transport, readers, extra);
    SetName(UpdateConfig.RomCodeFile, "ROM.BIN");
    SetName(UpdateConfig.AddressFile, "ROM.adr");
    SetName(UpdateConfig.MsRomCodeFile, "FE1.BIN");
    IspEnabled = 1;
    // Discover() asserts that a port driver opens, so tests with a missing driver pass false here.
    if (discover) Discover();
    ClearActivityLog();
    World().MainDialog().SetDlgItemText(kLogControl, kUntouched);
    // The mark comes last, so nothing from the setup counts in View() or Boxes().
    Mark();
  }
  std::string Area() { return World().ControlText(kLogControl); }
  std::vector<std::string> Boxes() const { return ViewOf("box"); }
};

// The row for PortDriver in Transports() is Windows 98 without the own driver; this one is the
// same kind on Windows Me with selfDriver set to 1.
const Transport kMeOwnDriver{"PortDriver",  TransportKind::PortDriver, "me", R"({"qndkpdrv": true})", 1,
                             "QNDKPDRV.PDR"};

// One refused command: the settings that cause it, which of the two commands runs, and the text of
// the box without the "box exclamation: " that the test puts in front.
struct Refusal {
  const char* name;
  Transport transport;
  int msMode;
  int ispEnabled;
  const char* hwRevision;
  bool verify;
  std::string box;
};

// GoogleTest finds this by its name and prints the row's name in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const Refusal& row, std::ostream* out) {
  *out << row.name;
}

const std::vector<Refusal>& Refusals() {
  const Transport& xp = TransportOf(TransportKind::PassThrough);
  const Transport& own2000 = TransportOf(TransportKind::OwnDriverNt);
  const Transport& aspi = TransportOf(TransportKind::Aspi);
  const Transport& w98 = TransportOf(TransportKind::PortDriver);
  // For the Memory Stick refusals the two commands differ in a single word: ISP says "MS ISP must
  // run", verify says "ISP must run".
  static const std::vector<Refusal> rows = {
      {"IspNotArmed", xp, 0, 0, "47 35 43", false,
       "ISP_E2: Before ISP, Please select the [ISP_ena] first!!!"},
      {"Isp4713WithoutOwnDriver", xp, 0, 1, "47 13 47", false,
       "ISP_E5: ISP must run under win98 or WinMe or WIN2K with DRIVER Install."},
      {"Isp4759WithoutOwnDriver", aspi, 0, 1, "47 59 47", false,
       "ISP_E5: ISP must run under win98 or WinMe or WIN2K with DRIVER Install."},
      {"IspMsOnXp", xp, 1, 1, "47 35 43", false,
       "ISP_E9: MS ISP must run under win98 or WinMe with DRIVER Install."},
      {"IspMsOn2000", own2000, 1, 1, "47 35 43", false,
       "ISP_E9: MS ISP must run under win98 or WinMe with DRIVER Install."},
      {"IspMsOnMeWithoutOwnDriver", aspi, 1, 1, "47 35 43", false,
       "ISP_E9: MS ISP must run under win98 or WinMe with DRIVER Install."},
      {"VerifyNotArmed", w98, 0, 0, "47 35 43", true,
       "Before Verify Firmware, Please select the [ISP_ena] first!!!"},
      {"VerifyMsOnXp", xp, 1, 1, "47 35 43", true,
       "ISP_E9: ISP must run under win98 or WinMe with DRIVER Install."},
      {"VerifyMsOn2000", own2000, 1, 1, "47 35 43", true,
       "ISP_E9: ISP must run under win98 or WinMe with DRIVER Install."},
      {"VerifyMsOnMeWithoutOwnDriver", aspi, 1, 1, "47 35 43", true,
       "ISP_E9: ISP must run under win98 or WinMe with DRIVER Install."},
  };
  return rows;
}

class RefusalTest : public CommandsTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, ShowsOnlyItsBox) {
  const Refusal& row = GetParam();
  // Builds the reader's JSON, for example {"hw_revision": "47 13 47"}.
  Ready(row.transport, {R"({"hw_revision": ")" + std::string(row.hwRevision) + "\"}"});
  // Ready() empties the log, so this text is set after it. A command that cleared or extended the
  // log before refusing would then be noticed.
  ReplaceActivityLog("\nthe log before");
  MsMode = row.msMode;
  IspEnabled = row.ispEnabled;
  // Counted after the setup, because discovery may open handles of its own. An equal count at the
  // end shows that the refused command opened nothing.
  const std::size_t opens = World().Calls("CreateFileA").size();

  if (row.verify) {
    VerifyCommand();
  } else {
    IspCommand();
  }
  // The whole view is compared, so a second box or any event of the status dialog would fail the
  // row too.
  EXPECT_EQ(View(), std::vector<std::string>{"box exclamation: " + row.box});
  EXPECT_EQ(ActivityLog, "\nthe log before");
  EXPECT_EQ(Area(), kUntouched);
  EXPECT_EQ(World().Calls("CreateFileA").size(), opens);
  CloseDriver();  // the operator closes the dialog; the scan's port-driver handle goes
}

INSTANTIATE_TEST_SUITE_P(All, RefusalTest, ::testing::ValuesIn(Refusals()),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(CommandsTest, UnsupportedWindowsIsRefusedByBothCommands) {
  Ready(TransportOf(TransportKind::PassThrough), {"{}"}, "", false);
  ReplaceActivityLog("\nthe log before");
  // Set only after Ready(), whose Start() must still select the transport for a known Windows.
  OsKind = 0;
  IspCommand();
  VerifyCommand();
  EXPECT_EQ(
      View(),
      (std::vector<std::string>{
          "box exclamation: ISP_E1: ISP must run under win98 or WinMe or Win2K or WinXP",
          "box exclamation: Verify must run under win98 or WinMe or Win2K Oor WinXP with self-driver"}));
  EXPECT_EQ(ActivityLog, "\nthe log before");
  EXPECT_EQ(Area(), kUntouched);
}

// A clean program run from a fresh log to the summary, on every transport.
class CommandEachTransportTest : public CommandsTest, public ::testing::WithParamInterface<Transport> {};

TEST_P(CommandEachTransportTest, ProgramRunEndsWithTheSummaryAndTheNextSerial) {
  Ready(GetParam());
  IspCommand();
  // A fresh log plus one success: the counters read 1, 0 and 1.
  EXPECT_EQ(Area(), ProgramLog(GetParam().driverFile) + Summary(1, 0, 1));
  EXPECT_EQ(ActivityLog, Area());
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  // Only the last byte moves, from 0x56 to 0x57; the file keeps its layout and trailing blank.
  EXPECT_EQ(ReadText("SERIAL.TXT"), "0x12 0x34 0x57 ");
  EXPECT_EQ(Reader().State().programWrites, 1u);
}

TEST_P(CommandEachTransportTest, VerifyCommandShowsTheLogWithoutSummary) {
  Ready(GetParam());
  VerifyCommand();
  const std::string expected = kRule + "\n==  Verify Firmware Program Ver1.60             \n" + kRule +
                               "\n==  ROMCODE = ROM.BIN || VxD DRIVER = " + GetParam().driverFile + " \n" +
                               kRule + "\nSUCCESS! Verify STATUS:9c [Start Verify Firmware now]" +
                               "\nWarning! Retry Verify the Firmware : 1st Time!!!" +
                               "\nWarning! Retry Verify the Firmware : 2st Time!!!" +
                               "\nError!!! Uncorrect Firmware version, Verify Fail !!!";
  EXPECT_EQ(Area(), expected) << "the reader's flash does not hold ROM.BIN";
  // The counters are unsigned, so a sum of zero means that the verify run touched none of them.
  EXPECT_EQ(IspCounters.total + IspCounters.success + IspCounters.error, 0u);
}

INSTANTIATE_TEST_SUITE_P(All, CommandEachTransportTest, ::testing::ValuesIn(Transports()), TransportName);

TEST_F(CommandsTest, SecondIspCountsBothRunsAndShowsOnlyTheSecondLog) {
  Ready(TransportOf(TransportKind::PassThrough));
  IspCommand();
  IspCommand();
  // The counters carry over from the first run and reach 2, while its log is gone from the area.
  // The counter shows 0x0057 because the first run stored that value, yet the expected serial
  // number is the same in both runs.
  EXPECT_EQ(Area(), ProgramLog("", "128530340057", "0x0057") + Summary(2, 0, 2));
}

TEST_F(CommandsTest, FailedProgrammingCountsAnErrorAndKeepsTheSerial) {
  // The simulated reader answers the program transfer with a check condition, so the run fails at
  // that command.
  Ready(TransportOf(TransportKind::PassThrough),
        {R"({"faults": [{"command": "transfer_program", "kind": "check_condition"}]})"});
  IspCommand();
  EXPECT_EQ(Boxes(),
            std::vector<std::string>{"box stop: Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!"});
  EXPECT_TRUE(
      EndsWith(Area(), "\nError!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!" + Summary(0, 1, 1)));
  // The file still holds 0x56: a failed run does not use up a serial.
  EXPECT_EQ(ReadText("SERIAL.TXT"), kCounter);
}

TEST_F(CommandsTest, Windows98DriverMissingShowsTheLoadLineAndTheSummary) {
  // An empty drivers section means that the machine has no QNDKPDRV.PDR to load, and discovery is
  // left out because it would fail on the same driver.
  Ready({"PortDriver", TransportKind::PortDriver, "98", "{}", 0, "QNDKPDRV.PDR"}, {"{}"}, "", false);
  IspCommand();
  // A driver that does not load counts neither as an error nor towards the total, so the summary
  // shows three zeros.
  EXPECT_EQ(Area(), "\nISP_E3: Can't Load the Driver : QNDKPDRV.PDR" + Summary(0, 0, 0));
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

TEST_F(CommandsTest, WindowsMeOwnDriverMissingShowsTheLoadLineAndTheSummary) {
  Ready({"PortDriver", TransportKind::PortDriver, "me", "{}", 1, "KB_MRDR.PDR"}, {"{}"}, "", false);
  IspCommand();
  EXPECT_EQ(Area(), "\nISP_E4: Can't Load the Driver : KB_MRDR.PDR" + Summary(0, 0, 0));
  // The Memory Stick path reports the same line. It appears once, not twice, so the second command
  // does not add to the log of the first.
  MsMode = 1;
  IspCommand();
  EXPECT_EQ(Area(), "\nISP_E4: Can't Load the Driver : KB_MRDR.PDR" + Summary(0, 0, 0));
}

TEST_F(CommandsTest, Windows2000OwnDriverMissingShowsOnlyTheLoadLine) {
  Ready({"OwnDriverNt", TransportKind::OwnDriverNt, "2000", "{}", 1, "HXPORT.SYS"}, {"{}"}, "", false);
  IspCommand();
  // Unlike the two port-driver cases, this path ends without a summary; the failure is also the
  // last text written to standard output.
  EXPECT_EQ(Area(), "\nISP_E6: Can't Load the Driver : HXPORT.SYS");
  EXPECT_EQ(ViewOf("box"), std::vector<std::string>{});
  EXPECT_EQ(World().EventsOf("stdout").back().value("text", ""), "Loading HxPort.Sys is Failed!\n");
}

TEST_F(CommandsTest, VerifyDriverMissingShowsTheLoadLineWithoutSummary) {
  Ready({"PortDriver", TransportKind::PortDriver, "98", "{}", 0, "QNDKPDRV.PDR"}, {"{}"}, "", false);
  VerifyCommand();
  // Verify words the line without an "ISP_E3: " prefix and adds no summary.
  EXPECT_EQ(Area(), "\nCan't Load the Driver : QNDKPDRV.PDR");
}

TEST_F(CommandsTest, Windows2000WithTwoReadersProgramsNothing) {
  // Windows 2000 without the own driver. The second reader gets a USB serial of its own, which
  // sets it apart from the default one.
  Ready({"PassThrough", TransportKind::PassThrough, "2000", "{}", 0, ""},
        {"{}", R"({"usb": {"serial": "000000000002"}})"});
  ReplaceActivityLog("\nthe log before");
  IspCommand();
  EXPECT_EQ(View(),
            std::vector<std::string>{"box information: ISP_E7: There are more then one USB device were "
                                     "detected!!!\n        ISP can't process normally!!! "});
  EXPECT_EQ(DeviceTable.count, 2u);
  EXPECT_EQ(ActivityLog, "") << "the discovery before the count cleared the log";
  EXPECT_EQ(Area(), kUntouched);
  // Both readers are checked, so programming either one before the refusal would fail the test.
  EXPECT_EQ(Reader(0).State().programWrites + Reader(1).State().programWrites, 0u);
}

// With the own driver no controller check comes first: the count decides.
TEST_F(CommandsTest, Windows2000WithoutReaderIsRefused) {
  // With no reader in the world, Reader() must not be called; Mark() allows for this by starting
  // its command count at 0.
  Ready(TransportOf(TransportKind::OwnDriverNt), {});
  IspCommand();
  EXPECT_EQ(View(), std::vector<std::string>{"box exclamation: Error: Unknow error happen!!!"});
  EXPECT_EQ(Area(), kUntouched);
}

// Without the own driver 4713 and 4759 are refused; with it they are programmed.
TEST_F(CommandsTest, OwnDriverLetsControllersThroughThatThePlainPathRefuses) {
  for (const char* hw : {"47 13 47", "47 59 47"}) {
    SCOPED_TRACE(hw);
    Ready(TransportOf(TransportKind::PassThrough), {R"({"hw_revision": ")" + std::string(hw) + "\"}"});
    // Ready() has just set the ROM.BIN pair, so the image names are replaced after it on each lap.
    SetName(UpdateConfig.RomCodeFile, "FE1.BIN");
    SetName(UpdateConfig.AddressFile, "FE1.adr");
    IspCommand();
    EXPECT_EQ(ViewOf("box"),
              std::vector<std::string>{
                  "box exclamation: ISP_E5: ISP must run under win98 or WinMe or WIN2K with DRIVER "
                  "Install."});
    // The same world goes on with only this setting changed. The box of the refused run stays in
    // the view, so the second run is judged by the reader and the log area instead.
    SelfDriverSelected = 1;
    IspCommand();
    // Exactly one write over both commands shows that the refused one wrote nothing.
    EXPECT_EQ(Reader().State().programWrites, 1u);
    EXPECT_TRUE(EndsWith(Area(), "\nSUCCESS! ISP STATUS:5a [Verify Data sucessfull]" + Summary(1, 0, 1)));
    // The old world goes before Ready() builds the next; assigning over it would construct the new
    // one while the old still exists.
    world_.reset();
    // The counters are global and outlive the world. Without the reset the second lap would end
    // with 2, 0 and 2 instead of 1, 0 and 1.
    ResetIspCounters();
  }
}

TEST_F(CommandsTest, MemoryStickIspRunsOnWindows98AndMeWithOwnDriver) {
  for (const Transport& transport : {TransportOf(TransportKind::PortDriver), kMeOwnDriver}) {
    SCOPED_TRACE(transport.windows);
    // Discovery is skipped, so the command has to open the driver and find the reader by itself.
    Ready(transport, {"{}"}, "", false);
    MsMode = 1;
    IspCommand();
    // Memory Stick writes have a count of their own in the reader's state, apart from
    // programWrites.
    EXPECT_EQ(Reader().State().msProgramWrites, 1u);
    EXPECT_TRUE(StartsWith(Area(), kRule + "\n==  MS Internal System Program Ver1.10                =="));
    // The run succeeds, yet the summary stays at three zeros: Memory Stick runs do not enter the
    // ISP counters.
    EXPECT_TRUE(EndsWith(Area(), "\nSUCCESS! MS STATUS:9c [F/W jump into MS 32K now]" + Summary(0, 0, 0)));
    // The area now starts with the verify banner, so the log of the ISP run has been replaced. It
    // ends at the last status line, without a summary.
    VerifyCommand();
    EXPECT_TRUE(StartsWith(Area(), kRule + "\n==  MS Romcode Verify Program  Ver1.10                =="));
    EXPECT_TRUE(EndsWith(Area(),
                         "\nSUCCESS! ISP STATUS:a5 [Verify Data sucessfull]"
                         "\nSUCCESS! MS STATUS:9c [F/W jump into MS 32K now]"));
    world_.reset();
  }
}

}  // namespace
}  // namespace engine
