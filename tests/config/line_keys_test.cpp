// The keys the line adds to DEVICE.TXT and History_file: a line meant as one
// of them that cannot be read as its entry is wrong, never absent; the
// keys of the dialog's own table keep their reading (a malformed one is
// simply inactive).
#include "config/line_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "config/device_file.h"
#include "config/update_config.h"
#include "tests/config/config_fixture.h"

namespace {

using LineKeysTest = ConfigTest;

const std::string kPool = "Serial_pool = \"P:\\LINE\";\n";

TEST_F(LineKeysTest, ALineMeantAsAKeyThatCannotBeReadIsWrong) {
  struct Row {
    const char* what;
    std::string file;
    const char* wrong;  // LineKeyWrong, nullptr for none
    int poolActive;
    const char* pool;  // the folder read
    int historyWrong;
    int nameRefused;
  };
  const Row rows[] = {
      {"the three keys", kPool + "Serial_block = \"4\";\nStation_name = \"S01\";\n", nullptr, 1, "P:\\LINE",
       0, 0},
      {"none of them", "VID = \"1234\";\n", nullptr, 0, "", 0, 0},
      {"a pool in another line's words", "notes: Serial_pool_old " + kPool, nullptr, 1, "P:\\LINE", 0, 0},
      {"pool: no semicolon", "Serial_pool = \"P:\\LINE\"\n", "Serial_pool", 1, "", 0, 0},
      {"pool: no blanks around =", "Serial_pool=\"P:\\LINE\";\n", "Serial_pool", 1, "", 0, 0},
      {"pool: no blank after =", "Serial_pool =\"P:\\LINE\";\n", "Serial_pool", 1, "", 0, 0},
      {"pool: no = at all", "Serial_pool \"P:\\LINE\";\n", "Serial_pool", 1, "", 0, 0},
      {"pool: empty", "Serial_pool = \"\";\n", "Serial_pool", 1, "", 0, 0},
      {"pool: lower case", "serial_pool = \"P:\\LINE\";\n", "Serial_pool", 1, "", 0, 0},
      {"pool: another case", "Serial_Pool = \"P:\\LINE\";\n", "Serial_pool", 1, "", 0, 0},
      {"pool: blank before ;", "Serial_pool = \"P:\\LINE\" ;\n", "Serial_pool", 1, "", 0, 0},
      // A second entry is not read, as for every key; another spelling is wrong.
      {"pool: a second entry", kPool + "Serial_pool = \"Q:\\LINE\";\n", nullptr, 1, "P:\\LINE", 0, 0},
      {"pool: a second in another case", kPool + "SERIAL_POOL = \"Q:\\LINE\";\n", "Serial_pool", 1, "", 0, 0},
      {"pool: a second without blanks", kPool + "Serial_pool=\"Q:\\LINE\";\n", "Serial_pool", 1, "", 0, 0},
      {"block: no semicolon", kPool + "Serial_block = \"4\"\n", "Serial_block", 1, "P:\\LINE", 0, 0},
      {"block: lower case", kPool + "serial_block = \"4\";\n", "Serial_block", 1, "P:\\LINE", 0, 0},
      {"block: empty", kPool + "Serial_block = \"\";\n", "Serial_block", 1, "P:\\LINE", 0, 0},
      {"block: without a pool", "Serial_block=\"4\";\n", "Serial_block", 0, "", 0, 0},
      {"name: blank before ;", kPool + "Station_name = \"S01\" ;\n", "Station_name", 1, "P:\\LINE", 0, 1},
      {"name: no blanks around =", kPool + "Station_name=\"S01\";\n", "Station_name", 1, "P:\\LINE", 0, 1},
      {"name: a comma", kPool + "Station_name = \"S,01\";\n", "Station_name", 1, "P:\\LINE", 0, 1},
      {"name: empty", kPool + "Station_name = \"\";\n", "Station_name", 1, "P:\\LINE", 0, 1},
      {"the first wrong key is named", "Serial_pool = \"P:\\LINE\"\nstation_name = \"S01\";\n", "Serial_pool",
       1, "", 0, 1},
      {"history: no semicolon", "History_file = \"H.CSV\"\n", nullptr, 0, "", 1, 0},
      {"history: no blanks around =", "History_file=\"H.CSV\";\n", nullptr, 0, "", 1, 0},
      {"history: lower case", "history_file = \"H.CSV\";\n", nullptr, 0, "", 1, 0},
      {"history: blank before ;", "History_file = \"H.CSV\" ;\n", nullptr, 0, "", 1, 0},
      {"history: a second in another case", "History_file = \"H.CSV\";\nHISTORY_FILE = \"G.CSV\";\n", nullptr,
       0, "", 1, 0},
      // An empty or too long name keeps its own text (the record's name check).
      {"history: empty", "History_file = \"\";\n", nullptr, 0, "", 0, 0},
      {"history: too long", "History_file = \"HISTORY1.CSVX\";\n", nullptr, 0, "", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    WriteDeviceFile(row.file);
    LoadUpdateConfig();
    const UpdateConfigType& c = UpdateConfig;
    EXPECT_EQ(c.LineKeyWrong == nullptr ? std::string("none") : std::string(c.LineKeyWrong),
              row.wrong == nullptr ? "none" : row.wrong);
    EXPECT_EQ(c.SerialPoolActive, row.poolActive);
    EXPECT_EQ(std::string(c.SerialPool), row.pool);
    EXPECT_EQ(c.HistoryKeyWrong, row.historyWrong);
    EXPECT_EQ(c.StationNameRefused, row.nameRefused);
    // A History_file line that cannot be read keeps the record on.
    if (row.historyWrong != 0) {
      EXPECT_EQ(c.HistoryActive, 1);
    }
  }
  EXPECT_TRUE(ui_.Events().empty());
}

// A station's name is a plain ledger field and names its lock file in the
// pool's folder: a name that would be another path, the pool's own lock or
// a device is refused, in any letter case, with or without an extension.
TEST(StationNameRule, ANameThatWouldNotNameItsOwnLockFileIsRefused) {
  struct Row {
    const char* name;
    bool plain;
  };
  const Row rows[] = {
      {"S01", true},      {"S01.A", true},
      {"POOLS", true},    {"COM0", true},
      {"CONSOLE", true},  {"A-NAME-OF-15-CH", true},
      {"POOL", false},    {"pool", false},
      {"Pool.x", false},  {"NUL", false},
      {"nul.txt", false}, {"CON", false},
      {"Aux", false},     {"PRN", false},
      {"COM1", false},    {"lpt9", false},
      {"CLOCK$", false},  {"..\\S01", false},
      {"S/01", false},    {"S:01", false},
      {"S*1", false},     {"S?1", false},
      {"S<1", false},     {"S>1", false},
      {"S|1", false},     {"S,01", false},
      {"S 01", false},    {"A-NAME-OF-16-CHR", false},
  };
  for (const Row& row : rows) EXPECT_EQ(IsPlainStationName(row.name), row.plain) << row.name;
}

// The dialog's own keys: a malformed entry, another letter case or a second
// entry leave them as their table reads them, with no message.
TEST_F(LineKeysTest, TheDialogsOwnKeysKeepTheirReading) {
  WriteDeviceFile(
      "vid = \"1234\";\nPID=\"5678\";\nString_Product = \"Reader\" ;\nInquiry_Product = \"A\";\n"
      "Inquiry_Product = \"B\";\nISP_ROMCODE = \"FC4.BIN\";\n");
  LoadUpdateConfig();
  const UpdateConfigType& c = UpdateConfig;
  EXPECT_EQ(c.VidActive, 0);
  EXPECT_EQ(c.PidActive, 0);
  EXPECT_EQ(c.ProductLength, 0);
  EXPECT_EQ(c.InquiryProductActive, 1);
  EXPECT_EQ(Bytes(c.InquiryProduct), "A" + std::string(16, ' '));
  EXPECT_EQ(std::string(c.RomCodeFile), "FC4.BIN");
  EXPECT_EQ(c.LineKeyWrong, nullptr);
  EXPECT_EQ(c.HistoryKeyWrong, 0);
  EXPECT_TRUE(ui_.Events().empty());
}

}  // namespace
