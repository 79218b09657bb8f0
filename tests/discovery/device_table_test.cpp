// Filling records from the information block, merging slots by serial and
// clearing the table.
#include "discovery/device_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/activity_log.h"
#include "devicelink/info_block.h"

namespace {

using ::testing::ElementsAreArray;

// Every field of a record, in order, so whole records compare at once.
std::vector<std::uint8_t> Fields(const DeviceRecord& r) {
  // The fields are copied one after another because comparing raw struct memory could also compare
  // padding bytes, whose values are not fixed. A field added to DeviceRecord must be added here
  // too, or the whole-record comparisons will not see it.
  std::vector<std::uint8_t> out;
  auto add = [&out](const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  add(&r.inUse, sizeof r.inUse);
  add(&r.slotCount, 1);
  add(r.driveLetters, sizeof r.driveLetters);
  add(r.auxInfo, sizeof r.auxInfo);
  add(r.strManufacturer, sizeof r.strManufacturer);
  add(r.strProduct, sizeof r.strProduct);
  add(r.serial, sizeof r.serial);
  add(r.inqVendor, sizeof r.inqVendor);
  add(r.inqProduct, sizeof r.inqProduct);
  add(r.inqRevision, sizeof r.inqRevision);
  add(r.vid, sizeof r.vid);
  add(r.pid, sizeof r.pid);
  add(r.usbFwRevision, sizeof r.usbFwRevision);
  add(r.msFwRevision, sizeof r.msFwRevision);
  add(r.hwRevision, sizeof r.hwRevision);
  add(&r.aspiAdapter, 1);
  add(&r.aspiTarget, 1);
  add(r.usb20FwRevision, sizeof r.usb20FwRevision);
  add(r.usbFwBaseRevision, sizeof r.usbFwBaseRevision);
  return out;
}

// Copies the characters without the terminating zero, so the byte after the text keeps its value.
// Nothing checks the range: offset plus length must stay inside InfoBlock. Text containing a zero
// byte would be cut short by strlen; PutBytes takes such values.
void Put(std::size_t offset, const char* text) {
  std::memcpy(InfoBlock + offset, text, std::strlen(text));
}

void PutBytes(std::size_t offset, std::vector<std::uint8_t> values) {
  std::memcpy(InfoBlock + offset, values.data(), values.size());
}

// A reader's information block as a 528-byte read leaves it.
void LoadReader(const char serial[13], std::vector<std::uint8_t> hwRevision) {
  ResetInfoBlock();
  // This is the start of a USB device descriptor, with its 16-bit numbers low byte first. Bytes 8
  // and 9 hold 34 12 for vendor 0x1234, and bytes 10 and 11 hold 78 56 for product 0x5678.
  // Expected has them high byte first, as 12 34 and 56 78.
  PutBytes(0, {0x12, 0x01, 0x10, 0x01, 0, 0, 0, 0x40, 0x34, 0x12, 0x78, 0x56});
  Put(46, "Generic Card Maker Inc. ");
  Put(72, "Multi Card Rdr 4");
  for (int i = 0; i < 12; ++i) {
    // The serial takes every second byte: serial[0] goes to 98 and serial[11] to 120. The argument
    // must therefore have at least 12 characters.
    InfoBlock[98 + 2 * i] = static_cast<std::uint8_t>(serial[i]);
    // The high bytes carry junk so that a read of the wrong byte shows.
    InfoBlock[99 + 2 * i] = 0x30;
  }
  PutBytes(148, {0x01, 0x23, 0x05, 0x04, 0x0C, 0x1F, 0x07, 0x1A});
  Put(156, "USB Reader      ");
  Put(176, "Generic ");
  Put(184, "01.A");
  // The characters of each pair are swapped: SM, 1V, 2. and 30 become MS, V1, .2 and 03, which
  // gives "MSV1.203" in the record.
  Put(188, "SM1V2.30");
  PutBytes(204, {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8});
  PutBytes(378, {0x02, 0x07, 0x4B, 0x15});
  PutBytes(382, hwRevision);
  PutBytes(520, {0x02, 0x10, 0x00, 0x05, 0x03, 0x02, 0x00, 0x01});
}

// Builds by hand the record that a fill from LoadReader's block must give. Slot count, drive
// letters and the ASPI numbers stay at their defaults because a fill does not set them; tests that
// merge slots add theirs afterwards. A null msRevision means the Memory Stick revision is expected
// to stay empty, and hwRevision must hold at least three bytes.
DeviceRecord Expected(const char serial[13], std::vector<std::uint8_t> hwRevision, const char* msRevision) {
  DeviceRecord r;
  r.inUse = 1;
  std::memcpy(r.auxInfo, "\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8", 8);
  std::memcpy(r.strManufacturer, "Generic Card Maker Inc. ", 24);
  std::memcpy(r.strProduct, "Multi Card Rdr 4", 16);
  std::memcpy(r.serial, serial, 12);
  std::memcpy(r.inqVendor, "Generic ", 8);
  std::memcpy(r.inqProduct, "USB Reader      ", 16);
  std::memcpy(r.inqRevision, "01.A", 4);
  r.vid[0] = 0x12;
  r.vid[1] = 0x34;
  r.pid[0] = 0x56;
  r.pid[1] = 0x78;
  std::memcpy(r.usbFwRevision, "\x01\x23\x05\x04\x0C\x1F\x07\x1A", 8);
  if (msRevision != nullptr) std::memcpy(r.msFwRevision, msRevision, 8);
  std::memcpy(r.hwRevision, hwRevision.data(), 3);
  std::memcpy(r.usb20FwRevision, "\x02\x10\x00\x05\x03\x02\x00\x01", 8);
  std::memcpy(r.usbFwBaseRevision, "\x02\x07\x4B\x15", 4);
  return r;
}

// The table, the information block and HardwareCode are globals shared by the tests, so each test
// starts from a cleared table and an empty code, and a value left by an earlier test cannot
// satisfy a check.
class DeviceTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearDeviceTable();
    HardwareCode.clear();
  }
  void TearDown() override { ClearDeviceTable(); }

  // Takes just the first slotCount letters, so unused entries of the array do not appear in the
  // string.
  static std::string Letters(const DeviceRecord& r) { return std::string(r.driveLetters, r.slotCount); }
};

TEST_F(DeviceTableTest, FillDecodesTheInfoBlockWithTheSwappedMemoryStickRevision) {
  LoadReader("QN0123456789", {0x47, 0x35, 0x43});
  FillDeviceRecord(3);
  EXPECT_EQ(Fields(DeviceTable.records[3]), Fields(Expected("QN0123456789", {0x47, 0x35, 0x43}, "MSV1.203")));
  EXPECT_EQ(HardwareCode, "473543");
  // Filling by index touches neither the slot count nor the number of readers; in these tests
  // those change through MergeBySerial.
  EXPECT_EQ(DeviceTable.records[3].slotCount, 0);
  EXPECT_EQ(DeviceTable.count, 0u);
}

TEST_F(DeviceTableTest, UnknownRevisionIsClearedButHardwareCodeKeepsItsDigits) {
  // Differs from the known 47 35 43 in the last byte alone, which is enough to clear the revision
  // in the record and leave out the Memory Stick revision.
  LoadReader("QN0123456789", {0x47, 0x35, 0x44});
  FillDeviceRecord(0);
  EXPECT_EQ(Fields(DeviceTable.records[0]), Fields(Expected("QN0123456789", {0, 0, 0}, nullptr)));
  EXPECT_EQ(HardwareCode, "473544");

  LoadReader("QN0000000002", {0x68, 0x23, 0x41});
  FillDeviceRecord(1);
  // The second fill replaces the code and does not append to it.
  EXPECT_EQ(HardwareCode, "682341");
}

// Most of the kept revisions are recognised by their first two bytes, so 68 23 00 passes with a
// zero third byte. 47 35 and 47 13 also depend on the third: 47 35 43 is kept and 47 35 47 is not,
// while 47 13 47 is kept and 47 13 43 is not.
TEST_F(DeviceTableTest, KnownControllersKeepTheirRevision) {
  struct Case {
    std::vector<std::uint8_t> revision;
    bool kept;
  } cases[] = {
      {{0x47, 0x78, 0x41}, true},  {{0x68, 0x37, 0x42}, true},  {{0x68, 0x49, 0x41}, true},
      {{0x68, 0x11, 0x41}, true},  {{0x68, 0x62, 0x41}, true},  {{0x68, 0x77, 0x41}, true},
      {{0x69, 0x15, 0x41}, true},  {{0x68, 0x23, 0x00}, true},  {{0x68, 0x58, 0x41}, true},
      {{0x68, 0x86, 0x41}, true},  {{0x69, 0x28, 0x41}, true},  {{0x69, 0x39, 0x41}, true},
      {{0x68, 0x98, 0x41}, true},  {{0x69, 0x47, 0x41}, true},  {{0x47, 0x35, 0x43}, true},
      {{0x47, 0x13, 0x47}, true},  {{0x47, 0x13, 0x43}, false}, {{0x47, 0x35, 0x47}, false},
      {{0x47, 0x59, 0x43}, false}, {{0x68, 0x24, 0x41}, false}, {{0x00, 0x00, 0x00}, false},
  };
  for (const Case& c : cases) {
    LoadReader("QN0123456789", c.revision);
    // Record 0 is refilled without clearing it between cases, so each fill must also remove what
    // the previous case left.
    FillDeviceRecord(0);
    const std::vector<std::uint8_t> expected = c.kept ? c.revision : std::vector<std::uint8_t>{0, 0, 0};
    EXPECT_THAT(DeviceTable.records[0].hwRevision, ElementsAreArray(expected)) << HardwareCode;
    const bool hasMs = c.revision == std::vector<std::uint8_t>{0x47, 0x35, 0x43};
    EXPECT_EQ(std::string(DeviceTable.records[0].msFwRevision, 8),
              hasMs ? std::string("MSV1.203") : std::string(8, '\0'))
        << HardwareCode;
  }
}

TEST_F(DeviceTableTest, RefillOverAMemoryStickReaderDropsItsRevision) {
  LoadReader("QN0123456789", {0x47, 0x35, 0x43});
  FillDeviceRecord(0);
  LoadReader("QN0123456789", {0x47, 0x78, 0x41});
  FillDeviceRecord(0);
  EXPECT_EQ(Fields(DeviceTable.records[0]), Fields(Expected("QN0123456789", {0x47, 0x78, 0x41}, nullptr)));
}

TEST_F(DeviceTableTest, ScratchFillLeavesTheTableAlone) {
  LoadReader("QN0123456789", {0x47, 0x35, 0x43});
  DeviceRecord scratch;
  FillRecordFrom(scratch);
  EXPECT_EQ(Fields(scratch), Fields(Expected("QN0123456789", {0x47, 0x35, 0x43}, "MSV1.203")));
  EXPECT_EQ(HardwareCode, "473543");
  for (const DeviceRecord& r : DeviceTable.records) EXPECT_EQ(Fields(r), Fields(DeviceRecord{}));
  // Indexes just past either end of the table must be ignored and not write a record.
  FillDeviceRecord(kMaxReaders);
  FillDeviceRecord(-1);
  for (const DeviceRecord& r : DeviceTable.records) EXPECT_EQ(Fields(r), Fields(DeviceRecord{}));
}

TEST_F(DeviceTableTest, ThreeSlotsOfOneReaderMergeIntoOneRecord) {
  LoadReader("QN0123456789", {0x68, 0x23, 0x41});
  // The block stays the same for all three calls: the first opens record 0, and the other two find
  // its serial and add a letter.
  for (char letter : {'E', 'F', 'G'}) MergeBySerial(letter);
  EXPECT_EQ(DeviceTable.count, 1u);
  EXPECT_EQ(DeviceTable.currentSlots, 3);
  DeviceRecord expected = Expected("QN0123456789", {0x68, 0x23, 0x41}, nullptr);
  expected.slotCount = 3;
  std::memcpy(expected.driveLetters, "EFG", 3);
  EXPECT_EQ(Fields(DeviceTable.records[0]), Fields(expected));
  EXPECT_EQ(Fields(DeviceTable.records[1]), Fields(DeviceRecord{}));
}

TEST_F(DeviceTableTest, SlotsOfTwoReadersGoToTheirOwnRecords) {
  LoadReader("QN000000000A", {0x68, 0x23, 0x41});
  MergeBySerial('E');
  LoadReader("QN000000000B", {0x68, 0x23, 0x41});
  MergeBySerial('F');
  // Reader A returns after B, so the merge has to search the table by serial; comparing with the
  // latest record alone would open a third one.
  LoadReader("QN000000000A", {0x68, 0x23, 0x41});
  MergeBySerial('G');
  EXPECT_EQ(DeviceTable.count, 2u);
  EXPECT_EQ(Letters(DeviceTable.records[0]), "EG");
  EXPECT_EQ(Letters(DeviceTable.records[1]), "F");
  EXPECT_EQ(std::string(DeviceTable.records[1].serial, 12), "QN000000000B");
}

TEST_F(DeviceTableTest, SixthLetterOfAReaderIsIgnored) {
  LoadReader("QN0123456789", {0x68, 0x23, 0x41});
  for (char letter : {'E', 'F', 'G', 'H', 'I', 'J'}) MergeBySerial(letter);
  EXPECT_EQ(DeviceTable.count, 1u);
  EXPECT_EQ(DeviceTable.records[0].slotCount, 5);
  EXPECT_EQ(Letters(DeviceTable.records[0]), "EFGHI");
  EXPECT_EQ(DeviceTable.currentSlots, 5);
  // The dropped letter J must not open a second record for the same serial.
  EXPECT_EQ(DeviceTable.records[1].inUse, 0u);
}

TEST_F(DeviceTableTest, EleventhReaderIsIgnored) {
  std::vector<std::vector<std::uint8_t>> before;
  for (int i = 0; i < 11; ++i) {
    // Adding 10 keeps the number at two digits, so each serial has exactly 12 characters, from
    // QN0000000010 to QN0000000020.
    const std::string serial = "QN00000000" + std::to_string(10 + i);
    LoadReader(serial.c_str(), {0x68, 0x23, 0x41});
    MergeBySerial(static_cast<char>('D' + i));
    // The snapshot is taken once the tenth reader has filled the table, so the comparison below
    // shows whether the eleventh changed anything.
    if (i == 9) {
      for (const DeviceRecord& r : DeviceTable.records) before.push_back(Fields(r));
    }
  }
  EXPECT_EQ(DeviceTable.count, 10u);
  for (int i = 0; i < kMaxReaders; ++i) EXPECT_EQ(Fields(DeviceTable.records[i]), before[i]) << i;
  EXPECT_EQ(std::string(DeviceTable.records[9].serial, 12), "QN0000000019");
  EXPECT_EQ(Letters(DeviceTable.records[9]), "M");
  // A further slot of a reader already in the table still merges.
  LoadReader("QN0000000012", {0x68, 0x23, 0x41});
  MergeBySerial('Z');
  EXPECT_EQ(Letters(DeviceTable.records[2]), "FZ");
}

TEST_F(DeviceTableTest, ClearEmptiesTableInfoBlockAndActivityLog) {
  LoadReader("QN0123456789", {0x68, 0x23, 0x41});
  MergeBySerial('E');
  // Record 7 lies beyond the single merged reader, so clearing just the first count records would
  // leave it behind.
  DeviceTable.records[7].inUse = 1;
  DeviceTable.records[7].aspiAdapter = 2;
  DeviceTable.records[7].aspiTarget = 5;
  DeviceTable.selected = 7;
  DeviceTable.currentSlots = 4;
  ReplaceActivityLog("\nan earlier command's line");

  ClearDeviceTable();

  for (const DeviceRecord& r : DeviceTable.records) EXPECT_EQ(Fields(r), Fields(DeviceRecord{}));
  EXPECT_EQ(DeviceTable.count, 0u);
  EXPECT_EQ(DeviceTable.selected, 0u);
  EXPECT_EQ(DeviceTable.currentSlots, 0);
  std::vector<std::uint8_t> cleared(kInfoBlockSize, 0);
  // A cleared block is not all zero: bytes 154 and 155, the last two of the USB firmware revision,
  // are set to FF.
  cleared[154] = 0xFF;
  cleared[155] = 0xFF;
  EXPECT_THAT(InfoBlock, ElementsAreArray(cleared));
  EXPECT_EQ(ActivityLog, "");
}

TEST_F(DeviceTableTest, SelectedRecordFollowsTheSelectedIndex) {
  DeviceTable.records[2].inUse = 1;
  DeviceTable.selected = 2;
  EXPECT_EQ(&SelectedRecord(), &DeviceTable.records[2]);
  // An index one past the table yields an unused record that lies outside the table, so a caller
  // can still read it.
  DeviceTable.selected = kMaxReaders;
  EXPECT_EQ(SelectedRecord().inUse, 0u);
  for (const DeviceRecord& r : DeviceTable.records) EXPECT_NE(&SelectedRecord(), &r);
}

TEST(HardwareCode, SixLowerCaseDigits) {
  // The byte 0x0B checks that a leading zero is kept: it must give "0b", or the code would be
  // shorter than six digits.
  const std::uint8_t revision[3] = {0x6A, 0x0B, 0x43};
  BuildHardwareCode(revision);
  EXPECT_EQ(HardwareCode, "6a0b43");
}

// Four characters are enough for a match and fewer never match. Codes that need their third byte,
// such as 471347, are refused here although the fill keeps that revision.
TEST(IsKnownControllerCode, FirstFourCharacters) {
  EXPECT_TRUE(IsKnownControllerCode("682341"));
  EXPECT_TRUE(IsKnownControllerCode("6947"));
  EXPECT_FALSE(IsKnownControllerCode("473543"));  // known only with letter C, as a full revision
  EXPECT_FALSE(IsKnownControllerCode("471347"));
  EXPECT_FALSE(IsKnownControllerCode("475941"));
  EXPECT_FALSE(IsKnownControllerCode("682"));
  EXPECT_FALSE(IsKnownControllerCode(""));
}

}  // namespace
