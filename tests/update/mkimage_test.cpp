// The sample image builder as its users run it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/image_fixture.h"
#include "tests/update/update_fixture.h"

namespace {

const std::string kMkimage = std::string(UPDATER_BINARY_DIR) + "/bin/mkimage";

// The command goes through the shell, which splits args at spaces, so "--type 256" arrives as two
// arguments. Each run overwrites out.txt and err.txt in the current folder. A result of -1 means
// that the shell did not end normally, which matches none of the exit codes expected here.
int RunMkimage(const std::string& args) {
  const int status = std::system((kMkimage + " " + args + " >out.txt 2>err.txt").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using MkimageTest = UpdateFilesTest;

TEST_F(MkimageTest, HelpNamesEveryOption) {
  ASSERT_EQ(RunMkimage("--help"), 0);
  const std::string help = ReadText("out.txt");
  // The space after "--bmp " matters: without it the text would also be found inside "--bmp-seed",
  // and a missing --bmp would go unnoticed.
  for (const char* option :
       {"--all", "--out-dir", "--name", "--type", "--marker", "--length", "--seed", "--map-fields",
        "--no-map-fields", "--plain-length", "--map-offset", "--bmp ", "--bmp-seed", "--help"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

TEST_F(MkimageTest, BadOptionsExitWithTwoAndSayWhy) {
  // The numbers sit just outside their limits. In the last row the map's 640 bytes from 3451 would
  // end at 4091, one past the payload of 4096 - 6 = 4090 bytes.
  const std::pair<const char*, const char*> cases[] = {
      {"--frobnicate", "mkimage: unknown option '--frobnicate'\n"},
      {"--type", "mkimage: option --type needs a value\n"},
      {"--type 256", "mkimage: option --type is at most 255, not 256\n"},
      {"--type six", "mkimage: option --type needs a number, not 'six'\n"},
      {"--length 767", "mkimage: option --length is at least 768, not 767\n"},
      {"--length 65537", "mkimage: option --length is at most 65536, not 65537\n"},
      {"--map-offset 510", "mkimage: option --map-offset is at least 511, not 510\n"},
      {"--name NODOT",
       "mkimage: option --name needs a file name of 1 to 12 characters with a dot at position 2 "
       "to 9, not 'NODOT'\n"},
      {"--type 6 --length 4096 --map-offset 3451",
       "mkimage: the bitmap map at --map-offset 3451 does not end inside a payload of 4090 bytes\n"},
  };
  for (const auto& [args, text] : cases) {
    EXPECT_EQ(RunMkimage(args), 2) << args;
    EXPECT_EQ(ReadText("err.txt"), std::string(text) + "Try 'mkimage --help' for the options.\n");
    // The rows share one folder, so a refused run must not leave an image behind; a leftover would
    // fail the later rows too.
    EXPECT_FALSE(std::filesystem::exists("ROM.BIN"));
  }
}

TEST_F(MkimageTest, WritesWhatTheFixtureBuilds) {
  // The type, the file name and the map seed given here must match the recipe, the names and
  // BuildBmpMap(5) below, or the comparison fails for no fault of the tool.
  ASSERT_EQ(RunMkimage("--type 6 --name FW6.BIN --bmp LOGO.MAP --bmp-seed 5"), 0);
  const image_fixture::ImageRecipe recipe = image_fixture::SampleRecipe(6, 0xFE);
  const Bytes image = image_fixture::BuildImage(recipe);
  const Bytes address = image_fixture::BuildAddressFile(recipe);
  const BmpMap map = image_fixture::BuildBmpMap(5);
  EXPECT_EQ(ReadText("FW6.BIN"), std::string(image.begin(), image.end()));
  EXPECT_EQ(ReadText("FW6.adr"), std::string(address.begin(), address.end()));
  EXPECT_EQ(ReadText("LOGO.MAP"), std::string(map.begin(), map.end()));
  // AreaOffset 0x1FA, slot 3 of 26 bytes, a 0x100-byte plain window, the map at 0x1000.
  EXPECT_EQ(address, (Bytes{0xFA, 0x01, 0, 0, 3, 0, 0, 0, 26, 0, 0, 0, 0x00, 0x01, 0, 0, 0x00, 0x10, 0, 0}));
}

TEST_F(MkimageTest, SampleSetIsRepeatable) {
  // A missing output folder ends with 1, unlike the 2 that a bad option gives.
  ASSERT_EQ(RunMkimage("--all --out-dir one"), 1);  // the directory must exist
  std::filesystem::create_directory("one");
  std::filesystem::create_directory("two");
  ASSERT_EQ(RunMkimage("--all --out-dir one"), 0);
  ASSERT_EQ(RunMkimage("--all --out-dir two"), 0);
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator("one")) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(ReadText("one/" + name), ReadText("two/" + name)) << name;
    ++files;
  }
  EXPECT_EQ(files, 25u);  // twelve images, their string-address files and the map
  const Bytes rom = image_fixture::BuildImage(image_fixture::SampleRecipe(2, 0xFE));
  EXPECT_EQ(ReadText("one/ROM.BIN"), std::string(rom.begin(), rom.end()));
  // The length 12 has to be given, because a string built from the literal alone would end at its
  // first zero byte. The bytes are the three fields 0x1FE, 3 and 26, without the two map fields.
  EXPECT_EQ(ReadText("one/FC4.adr"), std::string("\xFE\x01\0\0\x03\0\0\0\x1A\0\0\0", 12));
}

}  // namespace
