// The user ISP info report: its whole text for a full and for a missing
// DEVICE.TXT, the Windows and driver lines, and the box that shows it.
#include "config/config_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/device_file.h"
#include "devicelink/settings.h"
#include "platform/headless/recorder.h"
#include "tests/config/config_fixture.h"

namespace {

// These tests pin the report's exact text. Each one sets the globals OsKind, SelfDriverSelected
// and DriverFileName, fills UpdateConfig through LoadUpdateConfig or leaves it cleared, and then
// compares the whole text or the recorded boxes. The expected text is joined from shared pieces
// that each begin with a line break, so they follow one another without separators.
const std::string kRule = "\n" + std::string(53, '=');
const std::string kSystemTitle = "\n==== SYSTEM Information For ISP";
const std::string kStringTitle = "\n====Update String Or Inquiry Information For ISP ";

std::string Blanks(std::size_t n) {
  return std::string(n, ' ');
}

// JsonString has to bring the quotes around the text as well as its escapes, since none are
// written here.
std::string ReportBox(const std::string& text) {
  return R"({"event":"msgbox","owner":"dialog","caption":"User ISP Update Data Dialog","icon":"none","text":)" +
         headless::JsonString(text) + "}";
}

// What the report shows for a missing DEVICE.TXT after its system lines.
const std::string kNothingConfigured =
    "\nISP USB ROMCODE: "
    "\nISP ADDRESS    : "
    "\nISP KM7420 ROM : "
    "\nISP BmpMap File: " +
    kRule + kStringTitle + kRule +
    "\nVID            : No Active"
    "\nPID            : No Active"
    "\nStr_Manufacture: No Active"
    "\nStr_Product    : No Active"
    "\nStr_Serial     : No Active"
    "\nInq_Manufacture: No Active"
    "\nInq_Product    : No Active"
    "\nInq_Version    : No Active"
    "\nDEV_Setting    : No Active"
    "\nROM SELECT CODE: 0x00 " +
    kRule;

// The base fixture resets UpdateConfig but not the globals for Windows and the driver. Setting
// them here keeps the values of an earlier test out of the text.
class ConfigReportTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    OsKind = 4;
    SelfDriverSelected = 0;
    std::snprintf(DriverFileName, sizeof DriverFileName, "%s", "HXPORT.SYS");
  }
};

// Loading comes first because the report reads only what UpdateConfig holds.
TEST_F(ConfigReportTest, FullFileShowsEveryValue) {
  WriteDeviceFile(kFullDeviceFile);
  LoadUpdateConfig();
  ShowUpdateConfigReport();
  // Blank padding is part of the text: "Generic Maker" has 13 characters and 12 blanks for its
  // field of 25. The serial is padded with zero bytes and so ends at its last digit. Three
  // settings are given, and the other 23 of the 26 bytes show as 0xff.
  const std::string expected = kRule + kSystemTitle + kRule +
                               "\nOS            : Windows XP"
                               "\nISP USB ROMCODE: ROM.BIN"
                               "\nISP ADDRESS    : ROM.adr"
                               "\nISP KM7420 ROM : MSROM.BIN"
                               "\nISP BmpMap File: MAP.BIN" +
                               kRule + kStringTitle + kRule +
                               "\nVID            : 0x12ab "
                               "\nPID            : 0x6823 "
                               "\nStr_Manufacture: Generic Maker" +
                               Blanks(12) + "\nStr_Product    : USB Reader" + Blanks(15) +
                               "\nStr_Serial     : 000000000001"
                               "\nInq_Manufacture: Generic" +
                               Blanks(2) + "\nInq_Product    : Card Reader" + Blanks(6) +
                               "\nInq_Version    : 1.00"
                               "\nDEV_setting    : "
                               "\n         0 ~ 7 : 0x01 0x80 0x7e 0xff 0xff 0xff 0xff 0xff "
                               "\n         8 ~ 15: 0xff 0xff 0xff 0xff 0xff 0xff 0xff 0xff "
                               "\n        16 ~ 23: 0xff 0xff 0xff 0xff 0xff 0xff 0xff 0xff "
                               "\n        24 ~ 25: 0xff 0xff "
                               "\nROM SELECT CODE: 0x5a " +
                               kRule;
  EXPECT_EQ(BuildUpdateConfigReport(), expected);
  // A single event also proves that the load raised no error box.
  EXPECT_EQ(ui_.Events(), std::vector<std::string>{ReportBox(expected)});
}

// Nothing writes DEVICE.TXT in the fresh directory. The failed load doesn't stop the report, so
// two boxes are expected in this order.
TEST_F(ConfigReportTest, MissingFileShowsTheErrorBoxThenNothingActive) {
  OsKind = 3;
  LoadUpdateConfig();
  ShowUpdateConfigReport();
  const std::string expected =
      kRule + kSystemTitle + kRule + "\nOS            : Windows 2K" + kNothingConfigured;
  EXPECT_EQ(ui_.Events(),
            (std::vector<std::string>{
                R"({"event":"msgbox","owner":"dialog","caption":"Message Dialog","icon":"stop",)"
                R"("text":"Error: Cannot open [DEVICE.TXT]"})",
                ReportBox(expected),
            }));
}

// No load happens here: the cleared UpdateConfig alone must give the same "No Active" lines as a
// missing file.
TEST_F(ConfigReportTest, WindowsKindAndDriverLines) {
  struct Case {
    int osKind;
    int selfDriver;
    const char* driver;
    std::string lines;
  };
  // Kind 1 names its driver even with selfDriver 0, while the others do so only with 1. An empty
  // driver name still gets its label, and kinds 0 and 5, on either side of the known range, read
  // as Unknown.
  const Case cases[] = {
      {1, 0, "QNDKPDRV.PDR", "\nOS            : Windows 98\nDevice Driver : QNDKPDRV.PDR"},
      {1, 1, "KB_MRDR.PDR", "\nOS            : Windows 98\nDevice Driver : KB_MRDR.PDR"},
      {2, 0, "QNDKPDRV.PDR", "\nOS            : Windows ME"},
      {2, 1, "QN20DISK.PDR", "\nOS            : Windows ME\nDevice Driver : QN20DISK.PDR"},
      {3, 1, "HXPORT.SYS", "\nOS            : Windows 2K\nDevice Driver : HXPORT.SYS"},
      {4, 0, "HXPORT.SYS", "\nOS            : Windows XP"},
      {4, 1, "", "\nOS            : Windows XP\nDevice Driver : "},
      {0, 0, "HXPORT.SYS", "\nOS            : Unknown"},
      {5, 1, "HXPORT.SYS", "\nOS            : Unknown\nDevice Driver : HXPORT.SYS"},
  };
  for (const Case& c : cases) {
    OsKind = c.osKind;
    SelfDriverSelected = c.selfDriver;
    std::snprintf(DriverFileName, sizeof DriverFileName, "%s", c.driver);
    EXPECT_EQ(BuildUpdateConfigReport(), kRule + kSystemTitle + kRule + c.lines + kNothingConfigured)
        << c.osKind << " " << c.selfDriver;
  }
}

}  // namespace
