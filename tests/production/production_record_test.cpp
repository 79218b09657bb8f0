// The production record's reader and tally on their own: what counts in the
// day's tally and which serials are given, line by line, wherever a line cut
// short stands; and a held line that counts once it is written.
#include "production/production_record.h"

#include "platform/build_version.h"
#include "production/record_reader.h"
#include "tests/update/update_fixture.h"

namespace {

const std::string kHeader =
    "time,command,transport,CEM,PC,serial,usb_serial,vid_pid,rom_file,crc32,outcome,text\r\n";

std::string Line(const std::string& time, const std::string& serial, const std::string& outcome) {
  return time + ",ISP,PassThrough,0x01,0x02," + serial + ",000000000001,1234-5678,FC4.BIN,1a2b3c4d," +
         outcome + ",\r\n";
}

class ProductionRecordTest : public UpdateFilesTest {
 protected:
  void SetUp() override {
    UpdateFilesTest::SetUp();
    kernel_.SetLocalDate({2024, 11, 23});
    UpdateConfig.HistoryActive = 1;
    SetName(UpdateConfig.HistoryFile, "HISTORY.CSV");
    ResetProductionRecord();
  }
  void TearDown() override {
    ResetProductionRecord();
    UpdateFilesTest::TearDown();
  }
  static std::pair<std::uint32_t, std::uint32_t> Tally() {
    const RecordTally tally = ProductionRecordTally();
    return {tally.passToday, tally.failToday};
  }
};

TEST_F(ProductionRecordTest, ALineCutShortCountsNowhereWhereverItStands) {
  const std::string cut = "2024-11-23 08:10:00,ISP,PassThrough,0x01,0x02,018B37020012,000000000001,1234";
  const std::string cases[] = {
      kHeader + Line("2024-11-23 08:00:00", "018B37020010", "PASS") + cut,
      kHeader + Line("2024-11-23 08:00:00", "018B37020010", "PASS") + cut + "\r\n" +
          Line("2024-11-23 08:20:00", "018B37020013", "FAIL"),
      // Cut inside the quoted text of a FAIL, followed by a line: its serial
      // is whole, and the run did not pass.
      kHeader + Line("2024-11-23 08:00:00", "018B37020010", "PASS") + cut +
          "-5678,FC4.BIN,1a2b3c4d,FAIL,\"Error!!! ISP Data Verify Error, Pro\r\n" +
          Line("2024-11-23 08:20:00", "018B37020013", "FAIL"),
  };
  const std::pair<std::uint32_t, std::uint32_t> tallies[] = {{1, 0}, {1, 1}, {1, 1}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    ResetProductionRecord();
    WriteText("HISTORY.CSV", cases[i]);
    LoadProductionRecord();
    EXPECT_EQ(Tally(), tallies[i]);
    EXPECT_TRUE(SerialOnRecord("018B37020010"));
    // Its serial is whole: that reader may carry it, unless the line says it failed.
    EXPECT_EQ(SerialOnRecord("018B37020012"), i < 2);
    EXPECT_FALSE(SerialOnRecord("018B37020013"));
    EXPECT_TRUE(CheckProductionRecordWritable().ok);
  }
}

TEST_F(ProductionRecordTest, TheTallyCountsTodaysLinesInTheToolsTimeForm) {
  WriteText("HISTORY.CSV", kHeader + Line("2024-11-22 17:00:00", "018B36020010", "PASS") +
                               Line("23/11/2024 08:00", "018B37020010", "PASS") +
                               Line(" 2024-11-23 08:05:00", "018B37020011", "pass") +
                               Line("2024-11-23 08:06:00", "018B37020012", "FAIL") +
                               Line("2024-11-23 08:07:00", "018B37020012", "STOPPED"));
  LoadProductionRecord();
  EXPECT_EQ(Tally(), (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
  for (const char* serial : {"018B36020010", "018B37020010", "018b37020011"})
    EXPECT_TRUE(SerialOnRecord(serial));
  EXPECT_FALSE(SerialOnRecord("018B37020012"));
}

TEST_F(ProductionRecordTest, ALineMendedDuringTheSessionLetsTheNextRunGo) {
  // Mended to the same length: only the refusal made the record be read again.
  WriteText("HISTORY.CSV", kHeader + Line("2024-11-23 08:00:00", "018B37020010", "PASX"));
  LoadProductionRecord();
  EXPECT_EQ(CheckProductionRecordWritable().message,
            "Error!!! [HISTORY.CSV] line 2 cannot be read, program terminate");
  WriteText("HISTORY.CSV", kHeader + Line("2024-11-23 08:00:00", "018B37020010", "PASS"));
  EXPECT_TRUE(CheckProductionRecordWritable().ok);
  EXPECT_TRUE(SerialOnRecord("018B37020010"));
}

TEST_F(ProductionRecordTest, SerialsAreComparedByTheirValue) {
  std::uint64_t packed = 0;
  ASSERT_TRUE(PackSerial("18527020010", packed));
  std::uint64_t whole = 0;
  ASSERT_TRUE(PackSerial("018527020010", whole));
  EXPECT_EQ(packed, whole);
  for (const char* text : {"", "0123456789ABC", "01852702001G", "1.85E+10"})
    EXPECT_FALSE(PackSerial(text, packed));
}

TEST_F(ProductionRecordTest, AHeldLineCountsOnceAndIsWrittenFirst) {
  WriteText("HISTORY.CSV", kHeader);
  LoadProductionRecord();
  RecordEntry entry;
  entry.time = {{2024, 11, 23}, 9, 0, 0};
  entry.command = "ISP";
  entry.serial = "018B37020010";
  entry.outcome = "PASS";
  // A folder in the record's place: the line cannot be written and is held.
  std::filesystem::rename("HISTORY.CSV", "HISTORY.OLD");
  std::filesystem::create_directory("HISTORY.CSV");
  EXPECT_EQ(AppendProductionRecord(entry).message, "Error!!! Cannot write [HISTORY.CSV], program terminate");
  EXPECT_TRUE(SerialOnRecord("018B37020010"));
  EXPECT_EQ(Tally(), (std::pair<std::uint32_t, std::uint32_t>{1, 0}));
  EXPECT_FALSE(CheckProductionRecordWritable().ok);
  // The record is back: the next run writes the held line first.
  std::filesystem::remove("HISTORY.CSV");
  std::filesystem::rename("HISTORY.OLD", "HISTORY.CSV");
  EXPECT_TRUE(CheckProductionRecordWritable().ok);
  // Under a header from before the station and build columns, both follow its last column.
  EXPECT_EQ(ReadText("HISTORY.CSV"),
            kHeader + "2024-11-23 09:00:00,ISP,,,,018B37020010,,,,,PASS,,," + BuildVersion() + "\r\n");
  EXPECT_EQ(Tally(), (std::pair<std::uint32_t, std::uint32_t>{1, 0}));
  EXPECT_TRUE(SerialOnRecord("018B37020010"));
}

TEST_F(ProductionRecordTest, ARecordThatLosesWhatTheSessionSawStopsTheRunsAndItsSerialsStayRefused) {
  const std::string first = Line("2024-11-23 08:00:00", "018B37020010", "PASS");
  // As the tool writes it under this header: the station and the build follow.
  const std::string passed = Line("2024-11-23 08:10:00", "018B37020011", "PASS");
  const std::string second = passed.substr(0, passed.size() - 2) + ",," + BuildVersion() + "\r\n";
  const std::string lost =
      "Error!!! [HISTORY.CSV] lost lines during this session, put them back, program terminate";
  const std::string removed =
      "Error!!! [HISTORY.CSV] was removed during this session, put it back, program terminate";
  struct Case {
    const char* what;
    std::string record;  // "" for none
    std::string text;    // the stop text, "" for none
  };
  const Case cases[] = {
      {"emptied to its header", kHeader, lost},
      {"deleted", "", removed},
      {"its last line cut", kHeader + first + second.substr(0, 30), lost},
      // Longer than before, yet a serial that passed is gone.
      {"a line replaced", kHeader + first + Line("2024-11-23 08:10:00", "018B37020099", "FAIL") + first,
       lost},
      {"two lines put in the order of a sort", kHeader + second + first, ""},
      {"a line added", kHeader + first + second + Line("2024-11-23 08:20:00", "018B37020012", "FAIL"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetProductionRecord();
    WriteText("HISTORY.CSV", kHeader + first);
    ASSERT_TRUE(CheckProductionRecordWritable().ok);
    RecordEntry entry;
    entry.time = {{2024, 11, 23}, 8, 10, 0};
    entry.command = "ISP";
    entry.serial = "018B37020011";
    entry.outcome = "PASS";
    entry.transport = "PassThrough";
    entry.cem = "0x01";
    entry.pc = "0x02";
    entry.usbSerial = "000000000001";
    entry.vidPid = "1234-5678";
    entry.romFile = "FC4.BIN";
    entry.crc32 = "1a2b3c4d";
    ASSERT_TRUE(AppendProductionRecord(entry).ok);
    ASSERT_EQ(ReadText("HISTORY.CSV"), kHeader + first + second);
    std::filesystem::remove("HISTORY.CSV");
    if (!c.record.empty()) WriteText("HISTORY.CSV", c.record);
    const StepResult checked = CheckProductionRecordWritable();
    EXPECT_EQ(checked.message, c.text);
    EXPECT_EQ(checked.reason, c.text.empty() ? StepReason::kDone : StepReason::kRecordUnusable);
    // Whatever the file holds now, what the session saw stays given.
    EXPECT_TRUE(SerialOnRecord("018B37020010"));
    EXPECT_TRUE(SerialOnRecord("018B37020011"));
    EXPECT_FALSE(CheckSerialNotOnRecord("018B37020011").ok);
    // Put back, the record takes lines again.
    if (!c.text.empty()) {
      WriteText("HISTORY.CSV", kHeader + first + second);
      EXPECT_TRUE(CheckProductionRecordWritable().ok);
    }
  }
}

TEST_F(ProductionRecordTest, ARecordSavedWithCrAloneGetsItsLinesSo) {
  const std::string record = "time,command,serial,outcome\r2024-11-23 08:00:00,ISP,018B37020010,PASS\r";
  WriteText("HISTORY.CSV", record);
  ASSERT_TRUE(CheckProductionRecordWritable().ok);
  EXPECT_TRUE(SerialOnRecord("018B37020010"));
  RecordEntry entry;
  entry.time = {{2024, 11, 23}, 9, 0, 0};
  entry.command = "ISP";
  entry.serial = "018B37020011";
  entry.outcome = "FAIL";
  ASSERT_TRUE(AppendProductionRecord(entry).ok);
  const std::string line = std::string("2024-11-23 09:00:00,ISP,018B37020011,FAIL,,") + BuildVersion() + "\r";
  EXPECT_EQ(ReadText("HISTORY.CSV"), record + line);
  // A line cut short at the end starts the next on a line of its own.
  WriteText("HISTORY.CSV", record + "2024-11-23 08:30:00,ISP,018B3702");
  ResetProductionRecord();
  ASSERT_TRUE(AppendProductionRecord(entry).ok);
  EXPECT_EQ(ReadText("HISTORY.CSV"), record + "2024-11-23 08:30:00,ISP,018B3702\r" + line);
}

}  // namespace
