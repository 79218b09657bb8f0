// The production record in whole sessions on Windows XP: a line per run with
// every field, the serial that already passed refused in a later session,
// the configured serial exempt, a record that cannot be written, a damaged
// last line, and nothing at all without the key.
#include <gtest/gtest.h>

#include "platform/build_version.h"
#include "production/record_csv.h"
#include "tests/scenarios/session.h"

namespace {

using scenario::Box;
using scenario::Session;

// The demo reader as it comes, and a second one that fails its first verify
// transfer three times over.
constexpr const char* kXpWorld = R"({
  "windows": "xp", "date": "2024-11-23", "time": "09:30:00",
  "readers": [{
    "slots": 3, "letters": ["E:", "F:", "G:"],
    "inquiry": {"vendor": "Generic", "product": "USB Card Reader", "revision": "1.00"},
    "usb": {"manufacturer": "Generic", "product": "Card Reader", "serial": "000000000001",
            "vid": "0x1234", "pid": "0x5678"},
    "hw_revision": "68 11 41"%s
  }]
})";

// The faults text lands directly after the value of hw_revision, so a non-empty one must start
// with its own comma to keep the JSON valid. The empty default just removes the placeholder.
std::string World(const std::string& faults = "") {
  std::string world = kXpWorld;
  world.replace(world.find("%s"), 2, faults);
  return world;
}

const std::string kHeader =
    "time,command,transport,CEM,PC,serial,usb_serial,vid_pid,rom_file,crc32,outcome,text,station,build\r\n";
const std::string kIsp = "click 1031\nclick 3\n";
// The leading line break lets the rule be appended to a line of text; where the rule opens the
// text, substr(1) drops the break.
const std::string kRule56 = "\n========================================================";

// The fields of every line after the header.
std::vector<std::vector<std::string>> Lines(const std::string& record) {
  std::vector<std::vector<std::string>> lines;
  // The header is skipped by its line end and not by its length, so a record with a shorter, older
  // header is split just as well.
  std::size_t start = record.find("\r\n") + 2;
  // Only text closed by a CR LF pair counts as a line, so an unfinished tail is left out. A lone
  // line feed inside a quoted field does not split the line.
  for (std::size_t end; (end = record.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::vector<std::string> fields;
    // This is EXPECT because ASSERT cannot be used in a function that returns a value. A line that
    // fails to parse is reported and still takes its place in the result, which keeps later
    // indexes right.
    EXPECT_TRUE(ParseCsvLine(std::string_view(record).substr(start, end - start), fields));
    lines.push_back(fields);
  }
  return lines;
}

TEST(RecordCsv, QuotesACommaAQuoteAndALineBreak) {
  const std::vector<std::string> fields = {"plain", "Error, \"ISP\" failed", "two\nlines", ""};
  const std::string line = CsvLine(fields);
  // The comma, the quotes and the line feed each force quoting, and inner quotes are doubled. The
  // empty last field leaves nothing between its comma and the CR LF.
  EXPECT_EQ(line, "plain,\"Error, \"\"ISP\"\" failed\",\"two\nlines\",\r\n");
  std::vector<std::string> back;
  // The parser takes a line without its terminator, hence the two characters cut off.
  ASSERT_TRUE(ParseCsvLine(line.substr(0, line.size() - 2), back));
  EXPECT_EQ(back, fields);
  // In order: a quote never closed, text after a closing quote, and a quote inside an unquoted
  // field.
  for (const char* damaged : {"a,\"open", "a,\"closed\"x", "a,b\"c"}) {
    EXPECT_FALSE(ParseCsvLine(damaged, back)) << damaged;
  }
}

TEST(RecordSession, ALinePerRunWithEveryField) {
  // The second ISP's verify transfers all differ: a failure after sending.
  Session session(
      World(R"(, "faults": [{"command": "transfer_verify", "kind": "verify_differs", "skip": 1}])"));
  ASSERT_EQ(session.Run(kIsp + "replug\nclick 5\nclick 3\nreplug\nclick 5\nclick 4\nclick 8\n"), 0)
      << session.Errors();
  const std::string record = session.ReadFile("HISTORY.CSV");
  ASSERT_EQ(record.substr(0, kHeader.size()), kHeader);
  const auto lines = Lines(record);
  ASSERT_EQ(lines.size(), 3u) << record;
  const std::string crc = lines[0][9];
  EXPECT_EQ(crc.size(), 8u);
  EXPECT_EQ(lines[0], (std::vector<std::string>{lines[0][0], "ISP", "PassThrough", "0x01", "0x02",
                                                "018B37020010", "000000000001", "1234-5678", "FC4.BIN", crc,
                                                "PASS", "", "", BuildVersion()}));
  EXPECT_EQ(lines[0][0].substr(0, 14), "2024-11-23 09:");
  // The next serial, the reader as the first run left it; the image differs
  // only by its serial.
  EXPECT_EQ(lines[1], (std::vector<std::string>{
                          lines[1][0], "ISP", "PassThrough", "0x01", "0x02", "018B37020011", "018B37020010",
                          "f1a5-6811", "FC4.BIN", lines[1][9], "FAIL",
                          "Error!!! ISP Data Verify Error, Program Fail!!!", "", BuildVersion()}));
  EXPECT_NE(lines[1][9], crc);
  EXPECT_EQ(lines[2], (std::vector<std::string>{lines[2][0], "Verify", "PassThrough", "", "", "",
                                                "018B37020011", "f1a5-6811", "FC4.BIN", lines[2][9], "FAIL",
                                                "Error!!! Uncorrect Firmware version, Verify Fail !!!", "",
                                                BuildVersion()}));
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x11 ");
}

TEST(RecordSession, ASerialThatPassedIsRefusedInALaterSession) {
  Session first(World());
  ASSERT_EQ(first.Run(kIsp + "click 8\n"), 0) << first.Errors();
  const std::string record = first.ReadFile("HISTORY.CSV");

  // The next station starts from a SERIAL.TXT put back from a backup.
  Session second(World());
  second.WriteFile("HISTORY.CSV", record);
  ASSERT_EQ(second.Run(kIsp + "click 8\n"), 0) << second.Errors();
  const std::string text =
      "Error!!! SERIAL NUMBER 018B37020010 already passed in [HISTORY.CSV], program terminate";
  EXPECT_EQ(second.Boxes().back(), (Box{"app", "updater", "stop", text}));
  EXPECT_EQ(second.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ");
  const auto lines = Lines(second.ReadFile("HISTORY.CSV"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1],
            (std::vector<std::string>{lines[1][0], "ISP", "", "0x01", "0x02", "", "000000000001", "1234-5678",
                                      "FC4.BIN", "", "STOPPED", text, "", BuildVersion()}));
  EXPECT_EQ(second.Texts(1021).back(),
            kRule56.substr(1) + "\n==  Internal System Program Ver1.60             " + kRule56 +
                "\n==  CEM= 0x01 || PC= 0x02 || CNT= 0x0010\n==  ROMCODE = FC4.BIN || VxD DRIVER =  " +
                kRule56 + "\nSERIAL NUMBER: 018B37020010" + kRule56 + "\n" + text +
                "\n\nSuccess Number Of ISP: 0\nError   Number Of ISP: 0\nTotal   Number Of ISP: 0");
}

TEST(RecordSession, ALineWrittenBeforeTheStationColumnIsStillRead) {
  Session session(World());
  // Header and line both have twelve fields, the last an empty text, and the PASS must still block
  // its serial.
  session.WriteFile("HISTORY.CSV",
                    "time,command,transport,CEM,PC,serial,usb_serial,vid_pid,rom_file,crc32,outcome,text\r\n"
                    "2024-11-22 09:00:00,ISP,PassThrough,0x01,0x02,018B37020010,000000000001,1234-5678,"
                    "FC4.BIN,0badf00d,PASS,\r\n");
  ASSERT_EQ(session.Run(kIsp + "click 8\n"), 0) << session.Errors();
  EXPECT_EQ(session.Boxes().back(),
            (Box{"app", "updater", "stop",
                 "Error!!! SERIAL NUMBER 018B37020010 already passed in [HISTORY.CSV], program terminate"}));
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ");
}

// A serial fixed in DEVICE.TXT comes from no counter: its lines leave CEM
// and PC empty, so that the next session does not hold the serial against
// the counter's and refuse the station's own record.
// A serial set in DEVICE.TXT goes to every reader and is never held against
// the record; its lines leave CEM and PC empty, and the next session reads
// them, in the counter's form or not.
TEST(RecordSession, AConfiguredSerialIsExempt) {
  for (const std::string serial : {"ABCDEF012345", "AB-7"}) {
    SCOPED_TRACE(serial);
    Session session(World());
    ASSERT_TRUE(session.EditFile("DEVICE.TXT", "String_Product",
                                 "ZR~@$^_Str_Serial = \"" + serial + "\";\nString_Product"));
    const std::string twoRuns = kIsp + "replug\nclick 5\nclick 3\nclick 8\n";
    ASSERT_EQ(session.Run(twoRuns), 0) << session.Errors();
    ASSERT_EQ(session.Run(twoRuns), 0) << session.Errors();
    EXPECT_EQ(session.Boxes().size(), 1u);  // the start-up report alone
    const auto lines = Lines(session.ReadFile("HISTORY.CSV"));
    ASSERT_EQ(lines.size(), 4u);
    for (const auto& line : lines) {
      EXPECT_EQ(line,
                (std::vector<std::string>{line[0], "ISP", "PassThrough", "", "", serial, line[6], line[7],
                                          "FC4.BIN", line[9], "PASS", "", "", BuildVersion()}));
    }
    EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ");
  }
}

TEST(RecordSession, ARecordThatCannotBeWrittenStopsTheProgramRun) {
  Session session(World());
  // A directory under the record's name makes opening it as a file fail.
  std::filesystem::create_directory(session.Dir() / "HISTORY.CSV");
  ASSERT_EQ(session.Run(kIsp + "click 8\n"), 0) << session.Errors();
  const std::string text = "Error!!! Cannot write [HISTORY.CSV], program terminate";
  const std::vector<Box> boxes = session.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1], (Box{"app", "updater", "stop", text}));
  // The counter has not moved, so the stopped run used up no serial.
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ");
}

TEST(RecordSession, ADamagedLastLineIsSkippedAndTheNextLineStartsAfresh) {
  Session session(World());
  // A power cut in the middle of the serial the counter gives next.
  const std::string damaged = kHeader + "2024-11-23 09:00:00,ISP,PassThrough,0x01,0x02,018B3702";
  session.WriteFile("HISTORY.CSV", damaged);
  ASSERT_EQ(session.Run(kIsp + "click 8\n"), 0) << session.Errors();
  const std::string record = session.ReadFile("HISTORY.CSV");
  // The fragment is kept byte for byte and only closed with CR LF; otherwise the new line would
  // run on from it.
  ASSERT_EQ(record.substr(0, damaged.size() + 2), damaged + "\r\n");
  const auto lines = Lines(record);
  // The fragment, now terminated, parses as a short line of six fields and is lines[0]. Its cut
  // serial 018B3702 is only the beginning of 018B37020010 and must not block it.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1][5], "018B37020010");
  EXPECT_EQ(lines[1][10], "PASS");
}

TEST(RecordSession, WithoutTheKeyNothingChanges) {
  Session with(World());
  Session without(World());
  ASSERT_TRUE(without.EditFile("DEVICE.TXT", "History_file = \"HISTORY.CSV\";", ""));
  ASSERT_EQ(with.Run(kIsp + "click 8\n"), 0);
  ASSERT_EQ(without.Run(kIsp + "click 8\n"), 0);
  EXPECT_EQ(without.Events(), with.Events());
  EXPECT_FALSE(std::filesystem::exists(without.Dir() / "HISTORY.CSV"));
  // This shows that the session with the key did write a record, so the equal events above compare
  // two really different set-ups.
  EXPECT_TRUE(std::filesystem::exists(with.Dir() / "HISTORY.CSV"));
}

}  // namespace
