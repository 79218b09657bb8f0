// The three image-file loaders: what they read and every text they fail with.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "platform/bytes.h"
#include "production/serial_counter.h"
#include "tests/update/update_fixture.h"
#include "update/bmp_map.h"
#include "update/rom_code.h"
#include "update/string_address.h"

namespace {

// Puts four bytes per value into the file, low byte first, so Fields({1, 2}) gives the eight bytes
// 1 0 0 0 2 0 0 0. A file that stops in the middle of a field cannot be built this way and is
// spelled out byte by byte.
Bytes Fields(std::initializer_list<std::uint32_t> values) {
  Bytes file;
  for (std::uint32_t value : values) {
    std::uint8_t field[4];
    bytes::PutLe32(field, value);
    file.insert(file.end(), field, field + 4);
  }
  return file;
}

// Requires the shown text and the logged text to be the same. A load that logs something other
// than it shows, as LoadRomCode does for an empty file, has to be checked field by field.
void ExpectFailure(const StepResult& result, const std::string& text) {
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, text);
  EXPECT_EQ(result.logText, text);
}

class StringAddressTest : public UpdateFilesTest {
 protected:
  void SetUp() override {
    UpdateFilesTest::SetUp();
    SetName(UpdateConfig.AddressFile, "FW.adr");
  }
  // Starts with 7 in each field, so a test can tell a value read from the file, a 0 written by the
  // loader and a record left alone by a failed load from one another.
  StringAddressRecord record_{7, 7, 7, 7, 7};
};

TEST(StringAddressGroupTest, EachControllerFindsItsGroup) {
  const std::pair<const char*, int> cases[] = {
      {"4713", 1}, {"4759", 1}, {"4735", 2},   {"4778", 2}, {"6823", 3}, {"6858", 3},
      {"6811", 4}, {"6862", 4}, {"6877", 4},   {"6915", 4}, {"6837", 0}, {"6849", 0},
      {"6947", 0}, {"4714", 0}, {"473543", 2},  // a whole HardwareCode: only its first four characters count
      {"", 0},
  };
  // Codes outside the groups give 0. 4714 lies right next to 4713 and still gives 0, so the match
  // is exact and not a range.
  for (const auto& [code, group] : cases) EXPECT_EQ(StringAddressGroup(code), group) << code;
}

TEST_F(StringAddressTest, ReadsTheThreeFieldsLittleEndian) {
  // Fields 4 and 5 are nonzero here, so the zeros expected below mean that the loader dropped them
  // for a 4713, not that it read them.
  WriteFile("FW.adr", Fields({0x000101FA, 3, 26, 0x100, 0x1000}));
  const StepResult result = LoadStringAddressRecord("4713", record_);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(record_.AreaOffset, 0x000101FAu);
  EXPECT_EQ(record_.SerialFactor1, 3u);
  EXPECT_EQ(record_.SerialFactor2, 26u);
  // Fields 4 and 5 belong to controller 6823 alone.
  EXPECT_EQ(record_.PlainLength, 0u);
  EXPECT_EQ(record_.MapOffset, 0u);
}

TEST_F(StringAddressTest, MissingFileNamesItInTheText) {
  ExpectFailure(LoadStringAddressRecord("4735", record_),
                "Error!!! Can Not Open FW.adr String address file.");
  EXPECT_EQ(record_.AreaOffset, 7u);
}

TEST_F(StringAddressTest, ShortFileFailsWithTheNameRightAfterTheText) {
  // Three fields need 12 bytes. These files hold 0, 8 and 10, and the last one ends two bytes into
  // the third field.
  for (const Bytes& file : {Bytes{}, Fields({1, 2}), Bytes{1, 0, 0, 0, 2, 0, 0, 0, 3, 0}}) {
    WriteFile("FW.adr", file);
    ExpectFailure(LoadStringAddressRecord("6823", record_), "Error!!! Problem reading fileFW.adr");
    EXPECT_EQ(record_.AreaOffset, 7u);
  }
}

TEST_F(StringAddressTest, MapOffsetRuleFor6823) {
  // The offset is kept from 511 to 65024, both included, and becomes 0 outside that range. The
  // record is reused from row to row, so the 0 expected for 65025 also shows that the 65024 loaded
  // just before it is overwritten.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {510, 0}, {511, 511}, {0x1000, 0x1000}, {65024, 65024}, {65025, 0}, {0, 0}, {0xFFFFFFFF, 0},
  };
  for (const auto& [stored, kept] : cases) {
    WriteFile("FW.adr", Fields({0x1FA, 3, 26, 0x180, stored}));
    ASSERT_TRUE(LoadStringAddressRecord("6823", record_).ok);
    EXPECT_EQ(record_.MapOffset, kept) << stored;
    // An offset out of range costs the record its map alone; the plain length from field 4 stays.
    EXPECT_EQ(record_.PlainLength, 0x180u);
  }
}

TEST_F(StringAddressTest, MissingMapFieldsMeanNoMap) {
  // The files are 12, 16, 20 and 18 bytes long. The last one breaks off after two bytes of field
  // 5, 0x00 0x10. Filled up with zeros they would read as 0x1000, a valid offset, so a partial
  // field has to count as absent.
  for (const Bytes& file :
       {Fields({0x1FA, 3, 26}), Fields({0x1FA, 3, 26, 0x100}), Fields({0x1FA, 3, 26, 0x100, 0}),
        Bytes{0xFA, 1, 0, 0, 3, 0, 0, 0, 26, 0, 0, 0, 0, 1, 0, 0, 0, 0x10}}) {
    WriteFile("FW.adr", file);
    ASSERT_TRUE(LoadStringAddressRecord("6823", record_).ok);
    EXPECT_EQ(record_.AreaOffset, 0x1FAu);
    EXPECT_EQ(record_.MapOffset, 0u);
  }
}

class BmpMapTest : public UpdateFilesTest {
 protected:
  void SetUp() override {
    UpdateFilesTest::SetUp();
    SetName(UpdateConfig.BmpMapFile, "LOGO.MAP");
    // A known filling shows whether a refused load left the map as it was.
    map_.fill(0xEE);
  }
  BmpMap map_;
};

TEST_F(BmpMapTest, ReadsExactly640Bytes) {
  Bytes file(640);
  // Because 7 is odd, the values repeat only after 256 bytes, so data read from a slightly wrong
  // place does not match.
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 7 + 1);
  WriteFile("LOGO.MAP", file);
  ASSERT_TRUE(LoadBmpMap(map_).ok);
  EXPECT_EQ(Bytes(map_.begin(), map_.end()), file);
}

TEST_F(BmpMapTest, WrongSizeGivesTheLengthInDecimal) {
  // A file that is too short, even an empty one, gets the same text as one that is too large.
  // 65536 must be printed in full, not cut to 16 bits.
  for (std::size_t size : {639u, 641u, 0u, 65536u}) {
    WriteFile("LOGO.MAP", Bytes(size, 0x11));
    ExpectFailure(LoadBmpMap(map_), "Error!!! File too large !!!, " + std::to_string(size));
    EXPECT_EQ(map_[0], 0xEE);
  }
}

TEST_F(BmpMapTest, MissingFile) {
  ExpectFailure(LoadBmpMap(map_), "Error!!! Can Not Open LOGO.MAPFile");
}

TEST(BmpMapWantedTest, OnlyFor6823WithAMapOffsetAndAnActiveMap) {
  // The first check meets all the conditions. Each later one changes a single condition: the
  // controller, the map offset, then the active flag.
  StringAddressRecord withMap;
  withMap.MapOffset = 0x1000;
  UpdateConfigType active;
  active.BmpMapActive = 1;
  EXPECT_TRUE(BmpMapWanted(withMap, active, "682341"));
  EXPECT_FALSE(BmpMapWanted(withMap, active, "685841"));
  EXPECT_FALSE(BmpMapWanted(StringAddressRecord{}, active, "682341"));
  EXPECT_FALSE(BmpMapWanted(withMap, UpdateConfigType{}, "682341"));
}

class RomCodeTest : public UpdateFilesTest {
 protected:
  void SetUp() override {
    UpdateFilesTest::SetUp();
    SetName(UpdateConfig.RomCodeFile, "FW.BIN");
  }
};

TEST_F(RomCodeTest, LoadsUpTo65536BytesAndClearsTheRest) {
  // A small image must not keep the tail of a larger one loaded earlier, so the buffer is dirtied
  // first and bytes 5 to 511 have to come back as 0.
  std::fill(std::begin(FirmwareImage.bytes), std::end(FirmwareImage.bytes), std::uint8_t{0xAA});
  Bytes small = {0x01, 0xFE, 0x10, 0x20, 0x30};
  WriteFile("FW.BIN", small);
  ASSERT_TRUE(LoadRomCode().ok);
  EXPECT_EQ(LoadedImage(), small);
  EXPECT_EQ(Bytes(FirmwareImage.bytes + 5, FirmwareImage.bytes + 512), Bytes(507, 0));

  Bytes full(65536);
  // Mixing in the page number makes the 256-byte pages differ: byte 0 is 0, but byte 256 is 0 ^ 1
  // = 1. A page loaded twice or out of order therefore fails the comparison.
  for (std::size_t i = 0; i < full.size(); ++i) full[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
  WriteFile("FW.BIN", full);
  ASSERT_TRUE(LoadRomCode().ok);
  EXPECT_EQ(FirmwareImage.length, 65536u);
  EXPECT_EQ(LoadedImage(), full);
}

TEST_F(RomCodeTest, OneByteTooManyIsRefused) {
  WriteFile("FW.BIN", Bytes(65537, 0x5A));
  ExpectFailure(LoadRomCode(), "Error!!! File too large !!!, 65537");
}

TEST_F(RomCodeTest, MissingFile) {
  ExpectFailure(LoadRomCode(), "Error!!! Can Not Open FW.BIN ISP Binary ROM Code");
}

TEST_F(RomCodeTest, EmptyFileShowsOneTextAndLogsAnother) {
  WriteFile("FW.BIN", Bytes{});
  const StepResult result = LoadRomCode();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "Error!!! Problem reading file!!!");
  EXPECT_EQ(result.logText, "Error!!! Problem reading ROM code file!!!");
  EXPECT_EQ(FirmwareImage.length, 0u);
}

// A folder or a pipe where a file belongs is a file that cannot be opened,
// with that file's own text, and a pipe never makes the tool wait.
TEST_F(UpdateFilesTest, OnlyRegularFilesAreRead) {
  SetName(UpdateConfig.RomCodeFile, "FW.BIN");
  SetName(UpdateConfig.AddressFile, "FW.adr");
  SetName(UpdateConfig.BmpMapFile, "LOGO.MAP");
  struct Case {
    const char* file;
    std::function<StepResult()> load;
    const char* text;
  };
  StringAddressRecord record;
  BmpMap map;
  const Case cases[] = {
      {"FW.BIN", [] { return LoadRomCode(); }, "Error!!! Can Not Open FW.BIN ISP Binary ROM Code"},
      {"FW.adr", [&] { return LoadStringAddressRecord("4735", record); },
       "Error!!! Can Not Open FW.adr String address file."},
      {"LOGO.MAP", [&] { return LoadBmpMap(map); }, "Error!!! Can Not Open LOGO.MAPFile"},
      {"SERIAL.TXT", [] { return ReadSerialCounter(); }, "Error!!!  Can Not Open Serial.txt !!!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Linux lets a folder be opened for reading and reports the error at the read, so a loader
    // that relied on the open alone would end with a different text.
    std::filesystem::create_directory(c.file);
    ExpectFailure(c.load(), c.text);
    std::filesystem::remove(c.file);
    // Nothing writes to this pipe, so a plain blocking open for reading would hang the test here
    // instead of failing it.
    ASSERT_EQ(mkfifo(c.file, 0666), 0);
    ExpectFailure(c.load(), c.text);
    std::filesystem::remove(c.file);
  }
}

}  // namespace
