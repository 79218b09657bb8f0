// The DEVICE.TXT reader: the entry syntax of one lookup, and the load of
// every key with its limits and fill rules.
#include "config/device_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/update_config.h"
#include "tests/config/config_fixture.h"

namespace {

using DeviceFileTest = ConfigTest;

// The tests cover two layers: LookupKey, which finds one entry and hands back its raw token in a
// ValueToken, and LoadUpdateConfig, which turns the entries into the fields of the global
// UpdateConfig. Each test writes DEVICE.TXT into the fixture's own directory, calls one layer, and
// compares results, whole fields with their padding, and recorded boxes. Only the load shows a
// box; a lookup reports through its result alone.
const std::string kMissingFileBox =
    R"({"event":"msgbox","owner":"dialog","caption":"Message Dialog","icon":"stop",)"
    R"("text":"Error: Cannot open [DEVICE.TXT]"})";

std::string Blanks(std::size_t n) {
  return std::string(n, ' ');
}
// The count constructor keeps the zero bytes, so the result can be compared with a whole field
// from Bytes. A string literal would end at its first zero.
std::string Zeros(std::size_t n) {
  return std::string(n, '\0');
}

// Each digit is judged by itself: 'G','1' gives 0x01 and '7','g' gives 0x70, so a bad digit
// doesn't spoil its neighbour. '/' and ':' stand directly before '0' and after '9' in ASCII and
// catch a range check that is off by one.
TEST(HexPairToByte, DigitsOfEitherCaseAndZeroForAnythingElse) {
  struct Case {
    char high;
    char low;
    int byte;
  };
  const Case cases[] = {
      {'0', '0', 0x00}, {'1', '2', 0x12}, {'9', 'A', 0x9A}, {'a', 'B', 0xAB},  {'F', 'f', 0xFF},
      {'G', '1', 0x01}, {'7', 'g', 0x70}, {'"', ';', 0x00}, {'\0', 'c', 0x0C}, {'/', ':', 0x00},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexPairToByte(c.high, c.low), c.byte) << c.high << c.low;
  }
}

// The maximum counts the characters between the quotes. For a found entry the result counts the
// token up to and including its last semicolon: "12aB"; gives 4 + 2 quotes + 1 semicolon = 7. An
// empty value answers 2 and other refused or absent entries answer 0, all with found false.
struct LookupCase {
  const char* name;
  std::string file;
  const char* key;
  int maximum;
  int result;
  bool found;
  std::string token;  // compared when found
};

// The key, the = and the value must be separate tokens, and the first token equal to the key
// decides. In "PID oops PID = ..." the lookup therefore fails at the first PID and doesn't go on
// to the valid entry.
TEST_F(DeviceFileTest, LookupKeyFollowsTheEntrySyntax) {
  // At 600 characters this is longer than the 512 of the token buffer. The cases use it both apart
  // from the key and joined to it, so a scan that cuts or splits long tokens would show up.
  const std::string longJunk(600, 'z');
  const std::vector<LookupCase> cases = {
      {"well formed", "VID = \"12aB\";\n", "VID", 4, 7, true, "\"12aB\";"},
      {"other text around it", "any words VID = \"12aB\"; more words", "VID", 4, 7, true, "\"12aB\";"},
      {"tabs and line ends separate", "VID\t=\r\n\"12aB\";", "VID", 4, 7, true, "\"12aB\";"},
      {"text behind the semicolon stays in the token", "VID = \"12aB\";xyz", "VID", 4, 7, true,
       "\"12aB\";xyz"},
      {"the last semicolon counts", "Inquiry_Product = \"a;b\";", "Inquiry_Product", 16, 6, true, "\"a;b\";"},
      {"longest value", "String_Manufacture = \"123456789012345678901234\";", "String_Manufacture", 24, 27,
       true, "\"123456789012345678901234\";"},
      {"value with a blank", "String_Product = \"USB Reader\";\nPID = \"1\";", "String_Product", 24, 13, true,
       "\"USB Reader\";"},
      {"value with blanks and a tab", "String_Product = \"A  b\tc\";", "String_Product", 24, 9, true,
       "\"A  b\tc\";"},
      {"value with a blank at the end of the file", "String_Product = \"USB Reader\";", "String_Product", 24,
       13, true, "\"USB Reader\";"},
      {"repeated key: the first entry", "PID = \"1111\"; PID = \"2222\";", "PID", 4, 7, true, "\"1111\";"},
      {"a long token elsewhere does no harm", longJunk + " VID = \"12aB\";", "VID", 4, 7, true, "\"12aB\";"},
      {"key absent", "PID = \"1234\";", "VID", 4, 0, false, ""},
      {"key compared with case", "vid = \"12aB\";", "VID", 4, 0, false, ""},
      {"key inside a longer token", "XVID = \"12aB\";", "VID", 4, 0, false, ""},
      {"no blanks around =", "VID=\"12aB\";", "VID", 4, 0, false, ""},
      {"no blank after =", "VID =\"12aB\";", "VID", 4, 0, false, ""},
      {"no = token", "VID \"12aB\";", "VID", 4, 0, false, ""},
      {"file ends after the key", "VID", "VID", 4, 0, false, ""},
      {"file ends after =", "VID = ", "VID", 4, 0, false, ""},
      {"no opening quote", "VID = 12aB\";", "VID", 4, 0, false, ""},
      {"quote not first", "VID = x\"12aB\";", "VID", 4, 0, false, ""},
      {"empty value", "VID = \"\";", "VID", 4, 2, false, ""},
      {"blank before the semicolon", "VID = \"12aB\" ;", "VID", 4, 0, false, ""},
      {"no semicolon", "VID = \"12aB\"", "VID", 4, 0, false, ""},
      {"value too long for its key", "VID = \"12aB5\";", "VID", 4, 0, false, ""},
      {"first occurrence malformed hides a later one", "PID oops PID = \"2222\";", "PID", 4, 0, false, ""},
      {"blank after a value with blanks", "String_Product = \"USB Reader\" ;", "String_Product", 24, 0, false,
       ""},
      {"value with blanks ends the file at its quote", "String_Product = \"USB Reader\"", "String_Product",
       24, 0, false, ""},
      {"unclosed value to the end of the file", "String_Product = \"USB Reader;", "String_Product", 24, 0,
       false, ""},
      {"unclosed value runs into the next entry", "String_Product = \"USB Reader;\nPID = \"1234\";",
       "String_Product", 24, 0, false, ""},
      {"characters after the closing quote", "VID = \"12\"aB;", "VID", 4, 0, false, ""},
      {"a long token ending in the key is not the key", longJunk + "VID = \"12aB\";", "VID", 4, 0, false, ""},
  };
  for (const LookupCase& c : cases) {
    WriteDeviceFile(c.file);
    // A new token for each case keeps found and the text of the case before from passing for this
    // one's.
    ValueToken value;
    EXPECT_EQ(LookupKey(c.key, c.maximum, value), c.result) << c.name;
    EXPECT_EQ(value.found, c.found) << c.name;
    if (c.found) {
      // The stored length bounds the comparison, so characters kept behind the semicolon count
      // too.
      EXPECT_EQ(std::string(value.text, static_cast<std::size_t>(value.length)), c.token) << c.name;
    }
  }
  // Malformed and absent entries must stay silent.
  EXPECT_TRUE(ui_.Events().empty());
}

// The token buffer holds 512 characters; a token one longer is refused, and
// a value extended over blanks stops at the buffer's end.
TEST_F(DeviceFileTest, ValueTokenLongerThanTheBufferIsRefused) {
  // The entry is 7 characters long and complete by itself. The filler behind it changes only the
  // token's length, so the first two cases differ in nothing but the buffer limit.
  const std::string entry = "\"0x01\";";
  struct Case {
    const char* name;
    std::string value;
    int result;
    bool found;
  };
  // With kValueTokenSize at 512, the filler is 505 characters for the token that just fits and 506
  // for the one that doesn't. The result stays 7 in the first case because the filler comes after
  // the last semicolon.
  const Case cases[] = {
      {"512 characters", entry + std::string(kValueTokenSize - entry.size(), 'z'), 7, true},
      {"513 characters", entry + std::string(kValueTokenSize + 1 - entry.size(), 'z'), 0, false},
      {"blanks past the buffer", "\"a" + Blanks(kValueTokenSize) + "b\";", 0, false},
  };
  for (const Case& c : cases) {
    WriteDeviceFile("Device_setting = " + c.value + "\nVID = \"1234\";");
    ValueToken value;
    // The maximum of 256 is far above the four characters of 0x01, so it can't be what refuses the
    // second case.
    EXPECT_EQ(LookupKey("Device_setting", 256, value), c.result) << c.name;
    EXPECT_EQ(value.found, c.found) << c.name;
  }
}

// The result 1 sets a missing file apart from a key that is absent or malformed, which answers 0.
TEST_F(DeviceFileTest, LookupKeyAnswersOneWithoutTheFile) {
  ValueToken value;
  EXPECT_EQ(LookupKey("VID", 4, value), 1);
  EXPECT_FALSE(value.found);
  EXPECT_TRUE(ui_.Events().empty());
}

// The fields are compared over all their bytes because the fill differs: descriptor and inquiry
// texts are filled with blanks, the serial and the file names with zeros.
TEST_F(DeviceFileTest, FullFileFillsEveryField) {
  WriteDeviceFile(kFullDeviceFile);
  LoadUpdateConfig();
  const UpdateConfigType& c = UpdateConfig;
  EXPECT_EQ(c.VidActive, 1);
  EXPECT_EQ(c.Vid, 0x12AB);
  EXPECT_EQ(c.PidActive, 1);
  EXPECT_EQ(c.Pid, 0x6823);
  EXPECT_EQ(c.ManufacturerLength, 13);
  EXPECT_EQ(Bytes(c.Manufacturer), "Generic Maker" + Blanks(12));
  EXPECT_EQ(c.ProductLength, 10);
  EXPECT_EQ(Bytes(c.Product), "USB Reader" + Blanks(15));
  EXPECT_EQ(c.SerialActive, 1);
  EXPECT_EQ(Bytes(c.Serial), "000000000001" + Zeros(1));
  EXPECT_EQ(c.InquiryVendorActive, 1);
  EXPECT_EQ(Bytes(c.InquiryVendor), "Generic" + Blanks(2));
  EXPECT_EQ(c.InquiryProductActive, 1);
  EXPECT_EQ(Bytes(c.InquiryProduct), "Card Reader" + Blanks(6));
  EXPECT_EQ(c.InquiryRevisionActive, 1);
  EXPECT_EQ(Bytes(c.InquiryRevision), "1.00");
  EXPECT_EQ(Bytes(c.RomCodeFile), "ROM.BIN" + Zeros(6));
  // No key gives this name. It is made from the ROM code file by replacing what follows the dot,
  // so ROM.BIN gives ROM.adr.
  EXPECT_EQ(Bytes(c.AddressFile), "ROM.adr" + Zeros(6));
  EXPECT_EQ(Bytes(c.MsRomCodeFile), "MSROM.BIN" + Zeros(4));
  EXPECT_EQ(c.BmpMapActive, 1);
  EXPECT_EQ(Bytes(c.BmpMapFile), "MAP.BIN" + Zeros(6));
  // An identity is 28 bytes without separators: 8 for the vendor, 16 for the product and 4 for the
  // revision. "VENDA" therefore gets 3 blanks and "Reader A" gets 8.
  EXPECT_EQ(Bytes(c.IdentityA), "VENDA   Reader A        2.00");
  EXPECT_EQ(Bytes(c.IdentityB), "VENDORBBMulti Card Rdr B3.10");
  EXPECT_EQ(c.DeviceSettingsActive, 1);
  // The three given values take the first places, and the remaining 23 must read 0xFF, not 0.
  std::vector<std::uint8_t> settings(26, 0xFF);
  settings[0] = 0x01;
  settings[1] = 0x80;
  settings[2] = 0x7E;
  EXPECT_EQ(std::vector<std::uint8_t>(c.DeviceSettings, c.DeviceSettings + 26), settings);
  EXPECT_EQ(c.RomSelectCode, 0x5A);
  EXPECT_TRUE(ui_.Events().empty());
}

// A folder or a pipe named DEVICE.TXT is a file that cannot be opened, not
// an empty configuration, and reading it never waits.
TEST_F(DeviceFileTest, AFolderOrAPipeIsAFileThatCannotBeOpened) {
  std::filesystem::create_directory("DEVICE.TXT");
  LoadUpdateConfig();
  // The folder has to go first, since mkfifo fails when the name already exists.
  std::filesystem::remove("DEVICE.TXT");
  // Nobody writes to this pipe. An ordinary blocking open for reading would wait for a writer, and
  // the test would never end.
  ASSERT_EQ(mkfifo("DEVICE.TXT", 0666), 0);
  LoadUpdateConfig();
  // One box for each load shows that both kinds were refused.
  EXPECT_EQ(ui_.Events(), (std::vector<std::string>{kMissingFileBox, kMissingFileBox}));
  EXPECT_EQ(UpdateConfig.VidActive, 0);
}

// A full load comes first so that every field has something to lose. Without it, the checks would
// pass on the values the fixture had already cleared.
TEST_F(DeviceFileTest, MissingFileShowsOneBoxAndLeavesEverythingInactive) {
  WriteDeviceFile(kFullDeviceFile);
  LoadUpdateConfig();
  std::filesystem::remove("DEVICE.TXT");
  LoadUpdateConfig();
  EXPECT_EQ(ui_.Events(), std::vector<std::string>{kMissingFileBox});
  const UpdateConfigType& c = UpdateConfig;
  EXPECT_EQ(c.VidActive, 0);
  EXPECT_EQ(c.PidActive, 0);
  EXPECT_EQ(c.ManufacturerLength, 0);
  EXPECT_EQ(c.ProductLength, 0);
  EXPECT_EQ(c.SerialActive, 0);
  EXPECT_EQ(c.InquiryVendorActive, 0);
  EXPECT_EQ(c.InquiryProductActive, 0);
  EXPECT_EQ(c.InquiryRevisionActive, 0);
  EXPECT_EQ(c.DeviceSettingsActive, 0);
  EXPECT_EQ(c.BmpMapActive, 0);
  // All 13 bytes must be zero, so a load that only ended the old name early would fail here.
  EXPECT_EQ(Bytes(c.RomCodeFile), Zeros(13));
  EXPECT_EQ(Bytes(c.AddressFile), Zeros(13));
  EXPECT_EQ(Bytes(c.MsRomCodeFile), Zeros(13));
  EXPECT_EQ(Bytes(c.BmpMapFile), Zeros(13));
  // Unlike the file names, an identity that isn't given is blanks, not zeros.
  EXPECT_EQ(Bytes(c.IdentityA), Blanks(28));
  EXPECT_EQ(Bytes(c.IdentityB), Blanks(28));
  EXPECT_EQ(c.RomSelectCode, 0);

  // The box is raised again by every failed load; an earlier failure doesn't silence it.
  LoadUpdateConfig();
  EXPECT_EQ(ui_.Events(), (std::vector<std::string>{kMissingFileBox, kMissingFileBox}));
}

// One key's entry and what the load makes of it, seen through one field.
struct FieldCase {
  const char* name;
  std::string file;
  // Called after the load, so it reads UpdateConfig as that load left it.
  std::function<std::string()> field;
  std::string expected;
};

// Each case resets UpdateConfig, writes its file, loads, and only then reads the field. The reset
// lets a refused value be recognised by its zero bytes, whatever the case before had stored.
void ExpectFields(const std::vector<FieldCase>& cases) {
  for (const FieldCase& c : cases) {
    UpdateConfig = UpdateConfigType{};
    WriteDeviceFile(c.file);
    LoadUpdateConfig();
    EXPECT_EQ(c.field(), c.expected) << c.name;
  }
}

// Flag and value are shown together in decimal, because a value of 0 can be either a valid "0000"
// or no entry at all.
std::string Vid() {
  return std::to_string(UpdateConfig.VidActive) + " " + std::to_string(UpdateConfig.Vid);
}
std::string Pid() {
  return std::to_string(UpdateConfig.PidActive) + " " + std::to_string(UpdateConfig.Pid);
}
// The length stands in for an active flag here, and Bytes brings the padding into the comparison.
std::string Manufacturer() {
  return std::to_string(UpdateConfig.ManufacturerLength) + "|" + Bytes(UpdateConfig.Manufacturer);
}
std::string Product() {
  return std::to_string(UpdateConfig.ProductLength) + "|" + Bytes(UpdateConfig.Product);
}
std::string Serial() {
  return std::to_string(UpdateConfig.SerialActive) + "|" + Bytes(UpdateConfig.Serial);
}
std::string InquiryVendor() {
  return std::to_string(UpdateConfig.InquiryVendorActive) + "|" + Bytes(UpdateConfig.InquiryVendor);
}
std::string InquiryProduct() {
  return std::to_string(UpdateConfig.InquiryProductActive) + "|" + Bytes(UpdateConfig.InquiryProduct);
}
std::string InquiryRevision() {
  return std::to_string(UpdateConfig.InquiryRevisionActive) + "|" + Bytes(UpdateConfig.InquiryRevision);
}

// 0x12AB is 4096 + 512 + 160 + 11 = 4779. HexPairToByte alone would read "12G4" as 0x1204, so the
// load must check all four characters before converting, and refuse the value as a whole. "0000"
// is accepted, with its flag at 1.
TEST_F(DeviceFileTest, IdentifiersAreFourHexadecimalDigits) {
  ExpectFields({
      {"mixed case", "VID = \"12aB\";", Vid, "1 4779"},
      {"all digits", "VID = \"0000\";", Vid, "1 0"},
      {"highest", "VID = \"FFff\";", Vid, "1 65535"},
      {"a G", "VID = \"12G4\";", Vid, "0 0"},
      {"a prefix", "VID = \"0x12\";", Vid, "0 0"},
      {"a blank", "VID = \"12 4\";", Vid, "0 0"},
      {"three characters", "VID = \"12a\";", Vid, "0 0"},
      {"five characters", "VID = \"12aB5\";", Vid, "0 0"},
      {"absent", "PID = \"1234\";", Vid, "0 0"},
      {"PID", "PID = \"6823\";", Pid, "1 26659"},
      {"PID repeated", "PID = \"6823\";\nPID = \"4735\";", Pid, "1 26659"},
      {"PID with a G", "PID = \"68G3\";", Pid, "0 0"},
  });
}

// The padded fields are one byte longer than their limit: 25 for 24, 13 for 12, 9 for 8 and 17 for
// 16, so even the longest value is followed by one fill byte. The revision has exactly 4 bytes and
// needs exactly 4 characters. A value over its limit is dropped whole, not cut, which leaves the
// field as the reset made it.
TEST_F(DeviceFileTest, StringsKeepTheirLimitsAndPadding) {
  const std::string chars24 = "ABCDEFGHIJKLMNOPQRSTUVWX";
  ExpectFields({
      {"manufacturer", "String_Manufacture = \"Maker\";", Manufacturer, "5|Maker" + Blanks(20)},
      {"manufacturer of 24", "String_Manufacture = \"" + chars24 + "\";", Manufacturer,
       "24|" + chars24 + Blanks(1)},
      {"manufacturer of 25", "String_Manufacture = \"" + chars24 + "Y\";", Manufacturer, "0|" + Zeros(25)},
      {"manufacturer empty", "String_Manufacture = \"\";", Manufacturer, "0|" + Zeros(25)},
      {"manufacturer blank before semicolon", "String_Manufacture = \"Maker\" ;", Manufacturer,
       "0|" + Zeros(25)},
      {"manufacturer without blanks around =", "String_Manufacture=\"Maker\";", Manufacturer,
       "0|" + Zeros(25)},
      {"product with a blank", "String_Product = \"USB Reader\";", Product, "10|USB Reader" + Blanks(15)},
      {"product of 24 with blanks",
       "String_Product = \"" + chars24.substr(0, 10) + Blanks(4) + chars24.substr(0, 10) + "\";", Product,
       "24|" + chars24.substr(0, 10) + Blanks(4) + chars24.substr(0, 10) + Blanks(1)},
      {"serial of 12", "ZR~@$^_Str_Serial = \"124B17340056\";", Serial, "1|124B17340056" + Zeros(1)},
      {"serial short", "ZR~@$^_Str_Serial = \"AB\";", Serial, "1|AB" + Zeros(11)},
      {"serial of 13", "ZR~@$^_Str_Serial = \"124B173400561\";", Serial, "0|" + Zeros(13)},
      // A found entry with no characters between its quotes.
      {"serial with nothing between its quotes", "ZR~@$^_Str_Serial = \"\";\"", Serial, "0|" + Zeros(13)},
      {"inquiry vendor of 8", "Inquiry_Manufacture = \"ABCDEFGH\";", InquiryVendor, "1|ABCDEFGH" + Blanks(1)},
      {"inquiry vendor of 9", "Inquiry_Manufacture = \"ABCDEFGHI\";", InquiryVendor, "0|" + Zeros(9)},
      {"inquiry product of 16", "Inquiry_Product = \"" + chars24.substr(0, 16) + "\";", InquiryProduct,
       "1|" + chars24.substr(0, 16) + Blanks(1)},
      {"inquiry product of 17", "Inquiry_Product = \"" + chars24.substr(0, 17) + "\";", InquiryProduct,
       "0|" + Zeros(17)},
      {"inquiry revision", "Inquiry_Version = \"1.00\";", InquiryRevision, "1|1.00"},
      {"inquiry revision of 3", "Inquiry_Version = \"1.0\";", InquiryRevision, "0|" + Zeros(4)},
  });
}

// All the names are read in one string, so a case also fails when its key changes a field that
// belongs to another.
std::string Files() {
  const UpdateConfigType& c = UpdateConfig;
  return Bytes(c.RomCodeFile) + "|" + Bytes(c.AddressFile) + "|" + Bytes(c.MsRomCodeFile) + "|" +
         std::to_string(c.BmpMapActive) + "|" + Bytes(c.BmpMapFile);
}

// Neither name may be longer than 13 characters: the subtraction is unsigned and would wrap to a
// huge count. The Memory Stick and bitmap parts are expected to stay untouched.
std::string RomFiles(const std::string& rom, const std::string& address) {
  return rom + Zeros(13 - rom.size()) + "|" + address + Zeros(13 - address.size()) + "|" + Zeros(13) + "|0|" +
         Zeros(13);
}

// An address name is made only when the first dot is at index 1 to 8. "ABCDEFGH.BIN" has it at 8
// and gives "ABCDEFGH.adr"; "ABCDEFGHI.BN" has it at 9 and gives none, though the ROM name itself
// is kept. A name of 13 characters is refused and leaves both fields zero.
TEST_F(DeviceFileTest, FileNamesAndTheStringAddressFile) {
  ExpectFields({
      {"ROM.BIN", "ISP_ROMCODE = \"ROM.BIN\";", Files, RomFiles("ROM.BIN", "ROM.adr")},
      {"no dot", "ISP_ROMCODE = \"ROMBIN\";", Files, RomFiles("ROMBIN", "")},
      {"dot first", "ISP_ROMCODE = \".BIN\";", Files, RomFiles(".BIN", "")},
      {"dot after eight", "ISP_ROMCODE = \"ABCDEFGH.BIN\";", Files, RomFiles("ABCDEFGH.BIN", "ABCDEFGH.adr")},
      {"dot after nine", "ISP_ROMCODE = \"ABCDEFGHI.BN\";", Files, RomFiles("ABCDEFGHI.BN", "")},
      {"first of two dots", "ISP_ROMCODE = \"A.B.C\";", Files, RomFiles("A.B.C", "A.adr")},
      {"name of 13", "ISP_ROMCODE = \"ABCDEFGH.BINX\";", Files, RomFiles("", "")},
      {"Memory Stick and bitmap map", "MS_ISP_ROMCODE = \"MS.BIN\";\nBmpMap_file = \"MAP.BIN\";", Files,
       Zeros(13) + "|" + Zeros(13) + "|MS.BIN" + Zeros(7) + "|1|MAP.BIN" + Zeros(6)},
  });
}

// Identities have no active flag, so blanks are the only sign that a part wasn't given. Each part
// has its own fixed place, which is why a product listed before its vendor still lands at byte 8.
TEST_F(DeviceFileTest, IdentitiesAreBlankWhereNotGiven) {
  auto identities = [] { return Bytes(UpdateConfig.IdentityA) + "|" + Bytes(UpdateConfig.IdentityB); };
  ExpectFields({
      {"all three of A",
       "FA_Inquiry_Manufacture = \"VEND\";\nFA_Inquiry_Product = \"PROD\";\n"
       "FA_Inquiry_Version = \"1.23\";",
       identities, "VEND    PROD            1.23|" + Blanks(28)},
      {"vendor of 8 and product of 16 of B",
       "FB_Inquiry_Product = \"0123456789ABCDEF\"; FB_Inquiry_Manufacture = \"ABCDEFGH\";", identities,
       Blanks(28) + "|ABCDEFGH0123456789ABCDEF    "},
      {"vendor alone", "FA_Inquiry_Manufacture = \"ABCDEFGH\";", identities,
       "ABCDEFGH" + Blanks(20) + "|" + Blanks(28)},
      {"revision of 3 ignored", "FB_Inquiry_Version = \"1.2\";", identities, Blanks(28) + "|" + Blanks(28)},
      {"vendor of 9 ignored", "FA_Inquiry_Manufacture = \"ABCDEFGHI\";", identities,
       Blanks(28) + "|" + Blanks(28)},
  });
}

// Prints the flag and then all 26 bytes in decimal, so the fill behind the parsed values is
// checked too.
std::string Settings() {
  std::string text = std::to_string(UpdateConfig.DeviceSettingsActive) + ":";
  for (std::uint8_t byte : UpdateConfig.DeviceSettings) text += " " + std::to_string(byte);
  return text;
}

// resize does both jobs: it fills a short list up to 26 and would cut a longer one. The defaults
// describe an active setting filled with 0xFF; an absent key needs 0 for both, as the reset leaves
// the bytes.
std::string SettingsOf(std::vector<int> bytes, int active = 1, int fill = 0xFF) {
  bytes.resize(26, fill);
  std::string text = std::to_string(active) + ":";
  for (int byte : bytes) text += " " + std::to_string(byte);
  return text;
}

// The parser looks for an x, takes the two characters after it as digits, and skips one more.
// "0x12x34" therefore gives only 0x12, because the second x is the skipped character. In "0xG1,0x"
// the last x is followed by the closing quote and semicolon, which count as 0x00.
TEST_F(DeviceFileTest, DeviceSettingsAreParsedAtEachX) {
  std::string thirty;
  std::vector<int> first26;
  // Builds 0xA0 to 0xBD, 30 values, and notes the first 26, up to 0xB9, as what must be kept. The
  // list is 149 characters long, within the 256 the lookup test passes for this key.
  for (int i = 0; i < 30; ++i) {
    char item[8];
    std::snprintf(item, sizeof item, "%s0x%02X", i ? "," : "", i + 0xA0);
    thirty += item;
    if (i < 26) first26.push_back(i + 0xA0);
  }
  ExpectFields({
      {"three", "Device_setting = \"0x01,0x80,0xFF\";", Settings, SettingsOf({0x01, 0x80, 0xFF})},
      {"three without separators", "Device_setting = \"0x010x800x7e\";", Settings,
       SettingsOf({0x01, 0x80, 0x7E})},
      {"thirty keep the first 26", "Device_setting = \"" + thirty + "\";", Settings, SettingsOf(first26)},
      {"the character after the digits is skipped", "Device_setting = \"0x12x34\";", Settings,
       SettingsOf({0x12})},
      {"other characters skipped", "Device_setting = \"a b 0x12 ; 0x34\";", Settings,
       SettingsOf({0x12, 0x34})},
      {"non-digits count as 0", "Device_setting = \"0xG1,0x\";", Settings, SettingsOf({0x01, 0x00})},
      {"no x at all", "Device_setting = \"01 80\";", Settings, SettingsOf({})},
      {"absent", "VID = \"1234\";", Settings, SettingsOf({}, 0, 0)},
  });
}

// Positions count from the opening quote at 0, so in "ab0x5a" the x is at 4 and still accepted,
// and one more character before it moves it to 5 and gives 0. The first x decides: "x7fx11" gives
// 0x7F, which is 127. There is no flag, so a refused code and an absent one both read 0.
TEST_F(DeviceFileTest, RomSelectCodeNeedsItsXNearTheStart) {
  auto code = [] { return std::to_string(UpdateConfig.RomSelectCode); };
  ExpectFields({
      {"0x5A", "ROM_setting = \"0x5A\";", code, "90"},
      {"5A", "ROM_setting = \"5A\";", code, "0"},
      {"x at position 4", "ROM_setting = \"ab0x5a\";", code, "90"},
      {"x at position 5", "ROM_setting = \"abc0x5A\";", code, "0"},
      {"only the first x", "ROM_setting = \"x7fx11\";", code, "127"},
      {"absent", "VID = \"1234\";", code, "0"},
  });
}

// Nothing resets UpdateConfig between the two loads, unlike in ExpectFields. Whatever the first
// file set must be cleared by the second load itself, since its file gives nothing but a VID.
TEST_F(DeviceFileTest, EachLoadStartsFromClearedFlags) {
  WriteDeviceFile(kFullDeviceFile);
  LoadUpdateConfig();
  WriteDeviceFile("VID = \"4321\";");
  LoadUpdateConfig();
  const UpdateConfigType& c = UpdateConfig;
  EXPECT_EQ(c.VidActive, 1);
  EXPECT_EQ(c.Vid, 0x4321);
  EXPECT_EQ(c.PidActive, 0);
  // Zero lengths mark these two texts as inactive; what their bytes hold after the second load
  // isn't checked.
  EXPECT_EQ(c.ManufacturerLength, 0);
  EXPECT_EQ(c.ProductLength, 0);
  EXPECT_EQ(c.SerialActive, 0);
  EXPECT_EQ(c.InquiryVendorActive, 0);
  EXPECT_EQ(c.InquiryProductActive, 0);
  EXPECT_EQ(c.InquiryRevisionActive, 0);
  EXPECT_EQ(c.BmpMapActive, 0);
  EXPECT_EQ(c.DeviceSettingsActive, 0);
  // Four names of 13 bytes make the 52 zeros, and the two identities of 28 below make 56 blanks.
  EXPECT_EQ(Bytes(c.RomCodeFile) + Bytes(c.AddressFile) + Bytes(c.MsRomCodeFile) + Bytes(c.BmpMapFile),
            Zeros(52));
  EXPECT_EQ(Bytes(c.IdentityA) + Bytes(c.IdentityB), Blanks(56));
  EXPECT_EQ(c.RomSelectCode, 0);
}

}  // namespace

namespace {

TEST_F(DeviceFileTest, GangReadersTakesTwoToTenAndRefusesTheRest) {
  auto gang = [] {
    return std::to_string(UpdateConfig.GangReaders) + (UpdateConfig.GangKeyWrong != 0 ? " wrong" : "");
  };
  ExpectFields({
      {"absent", "VID = \"1234\";", gang, "0"},
      {"two", "Gang_readers = \"2\";", gang, "2"},
      {"eight", "Gang_readers = \"8\";", gang, "8"},
      {"ten", "Gang_readers = \"10\";", gang, "10"},
      {"one", "Gang_readers = \"1\";", gang, "0 wrong"},
      {"eleven", "Gang_readers = \"11\";", gang, "0 wrong"},
      {"empty", "Gang_readers = \"\";", gang, "0 wrong"},
      {"not a number", "Gang_readers = \"8a\";", gang, "0 wrong"},
      {"too long", "Gang_readers = \"0000000008\";", gang, "0 wrong"},
      {"malformed", "Gang_readers = 8;", gang, "0 wrong"},
  });
}

}  // namespace
