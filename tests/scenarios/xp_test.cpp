// Whole operator sessions on Windows XP: pass-through on the drive letter.
#include <gtest/gtest.h>

#include "tests/scenarios/session.h"

namespace {

using scenario::Box;
using scenario::Session;

// Both rules start with a line break so that they can be chained after any line. Where a text
// begins with a rule and no blank line, as the run log does, substr(1) drops that break.
const std::string kRule53 = "\n=====================================================";
const std::string kRule56 = "\n========================================================";

// The demo reader as it comes: identity A of samples/DEVICE.TXT.
constexpr const char* kXpWorld = R"({
  "windows": "xp", "date": "2024-11-23",
  "readers": [{
    "slots": 3, "letters": ["E:", "F:", "G:"],
    "inquiry": {"vendor": "Generic", "product": "USB Card Reader", "revision": "1.00"},
    "usb": {"manufacturer": "Generic", "product": "Card Reader", "serial": "000000000001",
            "vid": "0x1234", "pid": "0x5678"},
    "hw_revision": "68 11 41"
  }]
})";

// Only the identity fields are parameters. The firmware and hardware lines are fixed because
// programming must leave them as they were.
std::string Report(const std::string& manufacturer, const std::string& product, const std::string& serial,
                   const std::string& vidPid, const std::string& inqVendor, const std::string& inqProduct,
                   const std::string& inqRevision) {
  // The hardware line follows from hw_revision "68 11 41" in the world: the first two bytes print
  // as hex digits and 0x41 as its ASCII character, which gives 6811A.
  return kRule53 + "\n====  Device String And Inquiry Information     =====" + kRule53 +
         "\n Str Manufacture Name :" + manufacturer + "\n Str Product Name     :" + product +
         "\n Str Serial Number    :" + serial + "\n Device VID-PID       :" + vidPid +
         "\n Inq Manufacture Name :" + inqVendor + "\n Inq Product Name     :" + inqProduct +
         "\n Inq Revision         :" + inqRevision +
         "\n USB F/W Revision :1.10.00-2005-06-15[OEM-07][CEM-00]"
         "\n USB F/W RevisionOrg  :1.00-2005-06-15"
         "\n MS F/W Revision      :N/A"
         "\n USB H/W Revision     :6811A"
         "\n USB20 F/W Revision   :N/A" +
         kRule53 + "\n" + "\n Total Device Plug In : 1 \n The Device Select Now is : 1 with 3 slot.";
}

// Must stay below kRule53, which Report reads while this constant is initialised. The trailing
// blanks count: inquiry vendor and product are padded to the 8 and 16 characters of SCSI INQUIRY,
// and each serial digit is followed by a space.
const std::string kFactoryReport =
    Report("Generic                 ", "Card Reader     ", "0 0 0 0 0 0 0 0 0 0 0 1 ", "[1234]-[5678]",
           "Generic ", "USB Card Reader ", "1.00");
// The serial is the one the run log prints as 018B37020010, digit by digit; its last four digits
// are the counter value 0010 the run used.
const std::string kUpdatedReport =
    Report("Tavrel                  ", "Multi Reader    ", "0 1 8 B 3 7 0 2 0 0 1 0 ", "[f1a5]-[6811]",
           "Tavrel  ", "Multi Reader    ", "2.00");

// The replug has to come before click 5: after programming the device must be unplugged first, as
// the tool's own not-ready message says, and only then does the report show the new identity.
TEST(XpSession, ProgramsTheReaderAndShowsItsNewIdentityAfterReplug) {
  Session session(kXpWorld);
  ASSERT_EQ(session.Run("click 1031\nclick 3\nreplug\nclick 5\nclick 8\n"), 0) << session.Errors();

  std::vector<Box> boxes = session.Boxes();
  // Stops here on a wrong count, because the next lines index the box. Its text is not compared,
  // only caption, owner and icon.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "User ISP Update Data Dialog");
  EXPECT_EQ(boxes[0].owner, "dialog");
  EXPECT_EQ(boxes[0].icon, "none");

  std::vector<std::string> area = session.Texts(1021);
  ASSERT_EQ(area.size(), 3u);
  EXPECT_EQ(area[0], kFactoryReport);
  // The VxD DRIVER field stays blank because Windows XP reaches the reader through its drive
  // letter and no port driver. CNT shows 0x0010, the value used for this run; the file holds 0x11
  // only afterwards.
  EXPECT_EQ(area[1], kRule56.substr(1) + "\n==  Internal System Program Ver1.60             " + kRule56 +
                         "\n==  CEM= 0x01 || PC= 0x02 || CNT= 0x0010"
                         "\n==  ROMCODE = FC4.BIN || VxD DRIVER =  " +
                         kRule56 + "\nSERIAL NUMBER: 018B37020010" + kRule56 +
                         "\nSUCCESS! ISP STATUS:9c [Firmware jump into ISP now]"
                         "\nSUCCESS! ISP STATUS:a5 [Write Data sucessfull]"
                         "\nSUCCESS! ISP STATUS:5a [Verify Data sucessfull]"
                         "\n"
                         "\nSuccess Number Of ISP: 1"
                         "\nError   Number Of ISP: 0"
                         "\nTotal   Number Of ISP: 1");
  EXPECT_EQ(area[2], kUpdatedReport);
  // One name from start-up and one after the replug; the run in between does not write this
  // control.
  EXPECT_EQ(session.Texts(1024),
            (std::vector<std::string>{"USB Card Reader [E:] [F:] [G:] ", "Multi Reader    [E:] [F:] [G:] "}));
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x11 ");
}

// Click 3 is tried before and after click 1031. The first try fails for want of [ISP_ena]; the
// second gets past that check but is still refused, since click 1032 came before it.
TEST(XpSession, RefusalsLeaveTheLogAndTheTextAreaAlone) {
  Session session(kXpWorld);
  ASSERT_EQ(session.Run("click 3\nclick 4\nclick 1032\nclick 1031\nclick 3\nselect 1030 1\n"), 0);
  // The start-up box's text is taken from the session itself, so for that box only the other
  // fields are really checked.
  const std::vector<Box> expected = {
      {"dialog", "User ISP Update Data Dialog", "none", session.Boxes().at(0).text},
      {"app", "updater", "exclamation", "ISP_E2: Before ISP, Please select the [ISP_ena] first!!!"},
      {"app", "updater", "exclamation", "Before Verify Firmware, Please select the [ISP_ena] first!!!"},
      {"app", "updater", "exclamation", "ISP_E9: MS ISP must run under win98 or WinMe with DRIVER Install."},
      {"app", "updater", "exclamation", "AP must run under win98 or WinMe with self-driver"},
  };
  EXPECT_EQ(session.Boxes(), expected);
  // A single text, the start-up report, shows that no refusal wrote to the log area.
  EXPECT_EQ(session.Texts(1021), std::vector<std::string>{kFactoryReport});
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ");
}

// The report is made at start-up, so closing the tool at once is enough. It is still printed in
// full below the error, with blank strings and zeros in the number fields.
TEST(XpSession, NoReaderShowsDeviceNotReady) {
  Session session(R"({"windows": "xp", "date": "2024-11-23"})");
  ASSERT_EQ(session.Run("click 8\n"), 0);
  const std::string empty = "\n Str Manufacture Name :\n Str Product Name     :\n Str Serial Number    :";
  // With nothing attached the slot count is 0, yet the selected device still reads 1.
  EXPECT_EQ(session.Last(1021),
            "\nERROR: Device Not Ready when GET DEVICE VERSION!! \n  P/S: After ISP/Verify Device must "
            "plug-out first!" +
                kRule53 + "\n====  Device String And Inquiry Information     =====" + kRule53 + empty +
                "\n Device VID-PID       :[0000]-[0000]\n Inq Manufacture Name :\n Inq Product Name     :"
                "\n Inq Revision         :\n USB F/W Revision :0.00.00-2000-00-00[OEM-00][CEM-00]"
                "\n USB F/W RevisionOrg  :0.00-2000-00-00\n MS F/W Revision      :N/A"
                "\n USB H/W Revision     :0000\n USB20 F/W Revision   :0.00.00-2000-00-00[OEM-00][CEM-00]" +
                kRule53 + "\n\n Total Device Plug In : 0 \n The Device Select Now is : 1 with 0 slot.");
  EXPECT_EQ(session.Last(1024), "");
}

// The version check comes before any window: the clicks in the script find nothing to act on, and
// Run still returns 0.
TEST(UnsupportedWindows, OnlyTheRefusalIsShown) {
  for (const char* version : {"nt4", "2003"}) {
    Session session(std::string(R"({"windows": ")") + version + "\"}");
    ASSERT_EQ(session.Run("click 5\nclick 3\n"), 0);
    const std::vector<Box> expected = {
        {"app", "updater", "exclamation", "This program must run under win9x or WinMe or Win2K or WinXP"}};
    EXPECT_EQ(session.Boxes(), expected) << version;
    // Looks through all events, so a window shown only briefly would be caught too.
    for (const auto& e : session.Events()) EXPECT_NE(e["event"], "show") << version;
  }
}

// The release package carries DEVICE.TXT and SERIAL.TXT with CR LF line
// ends, as Notepad on Windows 98 needs them: the tool reads them as the
// plain samples, down to every box, text and the saved counter.
TEST(XpSession, CrLfFilesGiveTheSameSession) {
  const std::string script = "click 1031\nclick 3\nreplug\nclick 5\nclick 8\n";
  // The reference session; the other one has to match it event by event.
  Session plain(kXpWorld);
  ASSERT_EQ(plain.Run(script), 0) << plain.Errors();
  Session crlf(kXpWorld);
  // The files are rewritten between creating the session and running it, since the tool reads them
  // during Run.
  for (const char* name : {"DEVICE.TXT", "SERIAL.TXT"}) {
    std::string text = crlf.ReadFile(name);
    // Searching on from at + 2 steps over the pair just written. In "a\nb" the break at 1 becomes
    // "\r\n" with its "\n" at 2, and the search resumes at 3; resuming at 2 would find the same
    // "\n" again and never end.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
      text.replace(at, 1, "\r\n");
    // The sample counter is one line without a line end, so this added CR LF is what puts one into
    // SERIAL.TXT.
    crlf.WriteFile(name, text + "\r\n");
  }
  ASSERT_EQ(crlf.Run(script), 0) << crlf.Errors();
  EXPECT_EQ(crlf.Events(), plain.Events());
  // The saved counter must match too, so the added line end may not survive in the file.
  EXPECT_EQ(crlf.ReadFile("SERIAL.TXT"), plain.ReadFile("SERIAL.TXT"));
}

}  // namespace
