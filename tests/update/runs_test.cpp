// The two runs over pass-through on Windows XP: the banners and log lines,
// which files each run reads, when the serial counter advances, and every
// way a preparation step ends the run.
#include "update/runs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/crc32.h"
#include "tests/support/image_fixture.h"
#include "tests/update/engine_fixture.h"
#include "update/firmware_image.h"
#include "update/run_outcome.h"

namespace engine {
namespace {

// The tests compare whole logs for equality, so the width of this rule and the padding spaces
// inside the banners count.
const std::string kRule(56, '=');
const std::string kProgramBanner = kRule + "\n==  Internal System Program Ver1.60             \n" + kRule;
const std::string kVerifyBanner = kRule + "\n==  Verify Firmware Program Ver1.60             \n" + kRule;
// CEM 0x12, the date 2024-05-16, PC 0x34, CNT 0x0056.
const std::string kCounter = "0x12 0x34 0x56 ";
// Built as CEM 12, then year 24 (0x18) giving its low digit 8, month 5, then 3 for the year's high
// digit shifted up (2) plus bit 4 of day 16 (1), then the day's low digit 0, PC 34 and CNT 0056.
const std::string kSerial = "128530340056";
// Each line brings its own leading newline, so this text is appended straight to a header that
// ends without one.
const std::string kProgrammed =
    "\nSUCCESS! ISP STATUS:9c [Firmware jump into ISP now]\nSUCCESS! ISP STATUS:a5 [Write Data sucessfull]"
    "\nSUCCESS! ISP STATUS:5a [Verify Data sucessfull]";
const std::string kVerified =
    "\nSUCCESS! Verify STATUS:9c [Start Verify Firmware now]\nSUCCESS! Verify STATUS:5a [Verify Data "
    "sucessfull]";

// Lays out what a program run logs once preparation has succeeded. A run that stops earlier shows
// only a front part of it, so those tests spell out their own text.
std::string ProgramHeader(const std::string& counterLine, const std::string& rom, const std::string& serial) {
  return kProgramBanner + "\n" + counterLine + "\n==  ROMCODE = " + rom + " || VxD DRIVER =  \n" + kRule +
         "\nSERIAL NUMBER: " + serial + "\n" + kRule;
}
std::string ProgramHeader() {
  return ProgramHeader("==  CEM= 0x12 || PC= 0x34 || CNT= 0x0056", "ROM.BIN", kSerial);
}

// Ready starts a simulated world and must run before a test changes files or settings, because it
// rewrites both. Tests that call it in a loop reset world_ between rounds.
class RunsTest : public EngineTest {
 protected:
  // One reader of `hwRevision` on Windows XP, the sample images in the
  // working directory, ROM.BIN configured and SERIAL.TXT at 12 34 56.
  void Ready(const std::string& hwRevision = "47 35 43", const std::string& reader = "",
             const std::string& extra = "") {
    std::string error;
    ASSERT_TRUE(image_fixture::WriteSampleSet(".", error)) << error;
    WriteText("SERIAL.TXT", kCounter);
    // The reader argument is pasted inside the JSON object right behind hw_revision, so it has to
    // begin with a comma. The extra argument is passed on separately and has none.
    Start(TransportOf(TransportKind::PassThrough),
          {R"({"hw_revision": ")" + hwRevision + "\"" + reader + "}"}, extra);
    UseImage("ROM.BIN");
    // Named for every test, but the map goes into an image only when BmpMapActive is set.
    SetName(UpdateConfig.BmpMapFile, image_fixture::kSampleBmpMapFile);
    Discover();
    // Needs the record that Discover selected, so it cannot move above that call. Mark comes last,
    // so that boxes and commands from the setup are not counted as the run's.
    BuildHardwareCode(SelectedRecord().hwRevision);
    Mark();
  }
  // Keeps the image and its address file in step: ROM.BIN goes with ROM.adr. A test that wants
  // another image calls this after Ready, which selects ROM.BIN.
  void UseImage(const std::string& rom) {
    SetName(UpdateConfig.RomCodeFile, rom.c_str());
    SetName(UpdateConfig.AddressFile, image_fixture::AddressFileName(rom).c_str());
  }
  std::vector<std::string> Boxes() const { return ViewOf("box"); }
  // Copies out of the simulated flash without a bounds check: length must not exceed the flash
  // size. Callers pass the length of the loaded image.
  std::vector<std::uint8_t> FlashStart(std::size_t length) {
    return std::vector<std::uint8_t>(Reader().Flash().begin(), Reader().Flash().begin() + length);
  }
};

TEST_F(RunsTest, ProgramRunPersonalisesProgramsAndAdvancesTheCounter) {
  Ready();
  // Text left by an earlier command, which the exact comparison below shows to be gone once the
  // run has started.
  ReplaceActivityLog("\nan earlier command");
  RunProgram();

  EXPECT_EQ(ActivityLog, ProgramHeader() + kProgrammed);
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  EXPECT_EQ(ReadText("SERIAL.TXT"), "0x12 0x34 0x57 ");
  // File and memory must agree after a good save; a difference between them is the state of a save
  // still pending.
  EXPECT_EQ(SerialCounter.CNT, 0x57u);
  EXPECT_EQ(FlashStart(FirmwareImage.length), LoadedImage()) << "the personalised image went to the reader";
  // The next plug-in shows the serial the image now carries.
  World().Machine().Replug();
  EXPECT_EQ(std::string(Reader().Identity().serial.begin(), Reader().Identity().serial.end()), kSerial);
}

// CRC-32 bit by bit, as the definition gives it: the reference for the
// record's field.
std::uint32_t ReferenceCrc32(const std::vector<std::uint8_t>& bytes) {
  // Starting from all ones and inverting at the end makes empty input give 00000000: no byte
  // changes the start value, and ~0xFFFFFFFF is 0.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::uint8_t byte : bytes) {
    crc ^= byte;
    // Reflected form: the lowest bit leaves first, and when it was 1 the reversed polynomial is
    // folded into the rest.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xEDB88320u : 0u);
  }
  return ~crc;
}

std::string Hex8(std::uint32_t value) {
  char text[12];
  // Zero padding keeps small values at eight digits, as the record has them. Eight digits and the
  // terminator fit in the twelve bytes.
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  return text;
}

TEST(Crc32, GivesTheCheckValue) {
  const std::string check = "123456789";
  const std::vector<std::uint8_t> bytes(check.begin(), check.end());
  // Checks the reference itself against the published check value first, since the record test
  // below relies on it.
  EXPECT_EQ(Hex8(ReferenceCrc32(bytes)), "cbf43926");
  EXPECT_EQ(Hex8(platform::Crc32(bytes.data(), bytes.size())), "cbf43926");
  EXPECT_EQ(Hex8(platform::Crc32(bytes.data(), 0)), "00000000");
}

// The record's CRC covers exactly the image bytes that went to the reader,
// and a run without the record does not compute it.
TEST_F(RunsTest, TheRecordsCrcCoversTheBytesSent) {
  Ready();
  UpdateConfig.HistoryActive = 1;
  SetName(UpdateConfig.HistoryFile, "HISTORY.CSV");
  RunProgram();
  ASSERT_EQ(LastRunOutcome.verdict, RunVerdict::kPass);
  // Compared with the flash and not with ROM.BIN, because the bytes sent carry the serial and so
  // differ from the file.
  EXPECT_EQ(LastRunOutcome.crc32, Hex8(ReferenceCrc32(FlashStart(FirmwareImage.length))));

  UpdateConfig.HistoryActive = 0;
  RunProgram();
  // Without this check an empty CRC could also come from a run that failed early. The empty field
  // then shows that the first run's value was not carried over.
  ASSERT_EQ(LastRunOutcome.verdict, RunVerdict::kPass);
  EXPECT_EQ(LastRunOutcome.crc32, "");
}

// The first run uses 0056 and saves 0057; the second reads 0057, uses it and saves 0058. The log
// holds the second run alone.
TEST_F(RunsTest, SecondRunStartsAFreshLogAndUsesTheNextSerial) {
  Ready();
  RunProgram();
  RunProgram();
  EXPECT_EQ(
      ActivityLog,
      ProgramHeader("==  CEM= 0x12 || PC= 0x34 || CNT= 0x0057", "ROM.BIN", "128530340057") + kProgrammed);
  EXPECT_EQ(ReadText("SERIAL.TXT"), "0x12 0x34 0x58 ");
}

// A serial number is never given to two readers: any run that did not end
// in exactly one more success leaves SERIAL.TXT and the counter as they were.
TEST_F(RunsTest, FailedProgrammingLeavesTheCounterAlone) {
  // One fault each for the compare, the entry into ISP and the write. With the first, the data has
  // already been sent when the run fails, and the counter still must not move.
  const char* const faults[] = {
      R"(, "faults": [{"command": "transfer_verify", "kind": "verify_differs"}])",
      R"(, "faults": [{"command": "enter_isp", "kind": "check_condition"}])",
      R"(, "faults": [{"command": "transfer_program", "kind": "transport_failure"}])",
  };
  for (const char* fault : faults) {
    SCOPED_TRACE(fault);
    Ready("47 35 43", fault);
    RunProgram();
    EXPECT_EQ(ReadText("SERIAL.TXT"), kCounter);
    EXPECT_EQ(SerialCounter.CNT, 0x56u);
    EXPECT_EQ(Boxes().size(), 1u);
    // Drops this reader and its fault before Ready builds the next one.
    world_.reset();
  }
}

// The counter values still appear in the header, but the serial comes from the configuration. No
// counter serial is used up, so none is saved.
TEST_F(RunsTest, ConfiguredSerialIsShownAndTheCounterIsNotAdvanced) {
  Ready();
  UpdateConfig.SerialActive = 1;
  SetName(UpdateConfig.Serial, "ABCDEFGH");
  RunProgram();
  EXPECT_EQ(ActivityLog,
            ProgramHeader("==  CEM= 0x12 || PC= 0x34 || CNT= 0x0056", "ROM.BIN", "ABCDEFGH") + kProgrammed);
  EXPECT_EQ(ReadText("SERIAL.TXT"), kCounter);
}

TEST_F(RunsTest, ControllerWithoutSerialNeverTouchesSerialTxt) {
  Ready("68 37 41");
  UseImage("FE3.BIN");
  // With ROM.BIN on the default reader a missing SERIAL.TXT stops the run, so success here shows
  // that the file is not read.
  std::filesystem::remove("SERIAL.TXT");
  // With no file to read, the header takes these values from memory: 01, the date part 8530, 02
  // and 0003 give 018530020003.
  SerialCounter = {1, 2, 3};
  RunProgram();
  EXPECT_EQ(ActivityLog, ProgramHeader("==  CEM= 0x01 || PC= 0x02 || CNT= 0x0003", "FE3.BIN",
                                       "0185300200"
                                       "03") +
                             kProgrammed);
  EXPECT_FALSE(std::filesystem::exists("SERIAL.TXT"));
  EXPECT_EQ(SerialCounter.CNT, 3u);
}

TEST_F(RunsTest, GroupFourWithoutItsAddressFileProgramsTheImageAsItIs) {
  Ready("68 11 41");
  UseImage("FC4.BIN");
  std::filesystem::remove("FC4.adr");
  RunProgram();
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  // Equal to the freshly built sample, so no serial was written into the image. The counter
  // advances all the same, because the run ended in success.
  EXPECT_EQ(LoadedImage(), image_fixture::BuildImage(image_fixture::SampleRecipe(4, 0xFC)));
  EXPECT_EQ(FlashStart(FirmwareImage.length), LoadedImage());
  EXPECT_EQ(ReadText("SERIAL.TXT"), "0x12 0x34 0x57 ");
}

TEST_F(RunsTest, UnsupportedWindowsPreparesTheImageButCallsNoSequence) {
  Ready();
  // The header with its serial is still logged, since preparation does not depend on the system.
  // With no sequence there is no success, and the counter stays.
  OsKind = 0;
  RunProgram();
  EXPECT_EQ(ActivityLog, ProgramHeader());
  EXPECT_EQ(View(), std::vector<std::string>{});
  EXPECT_EQ(Commands(), std::vector<sim::ReaderCommand>{});
  EXPECT_EQ(ReadText("SERIAL.TXT"), kCounter);
}

// Every preparation step that stops the program run: the box and the log
// line, and nothing sent to the reader.
struct StopRow {
  const char* name;
  // Runs after Ready and spoils one thing that Ready has just set up.
  std::function<void(RunsTest&)> arrange;
  std::string box;
  std::string logTail;  // what follows the banner
};

TEST_F(RunsTest, EveryPreparationFailureStopsTheProgramRun) {
  const std::string afterCounter =
      "\n==  CEM= 0x12 || PC= 0x34 || CNT= 0x0056\n==  ROMCODE = ROM.BIN || VxD DRIVER =  \n" + kRule;
  // Each of these stops comes before the counter lines, so the log is the banner and one message.
  // For the empty image the box and the log differ in wording. 65537 is one byte over 64 KiB, and
  // 0x100 is one over the 0xFF that CEM can hold.
  const std::vector<StopRow> rows = {
      {"address file missing", [](RunsTest&) { std::filesystem::remove("ROM.adr"); },
       "Error!!! Can Not Open ROM.adr String address file.",
       "\nError!!! Can Not Open ROM.adr String address file."},
      {"image missing", [](RunsTest&) { std::filesystem::remove("ROM.BIN"); },
       "Error!!! Can Not Open ROM.BIN ISP Binary ROM Code",
       "\nError!!! Can Not Open ROM.BIN ISP Binary ROM Code"},
      {"image empty", [](RunsTest&) { WriteText("ROM.BIN", ""); }, "Error!!! Problem reading file!!!",
       "\nError!!! Problem reading ROM code file!!!"},
      {"image too large", [](RunsTest&) { WriteFile("ROM.BIN", Bytes(65537, 1)); },
       "Error!!! File too large !!!, 65537", "\nError!!! File too large !!!, 65537"},
      {"counter missing", [](RunsTest&) { std::filesystem::remove("SERIAL.TXT"); },
       "Error!!!  Can Not Open Serial.txt !!!", "\nError!!!  Can Not Open Serial.txt !!!"},
      {"counter out of range", [](RunsTest&) { WriteText("SERIAL.TXT", "0x100 0 0"); },
       "Error!!! CEM,PC,SERIAL Not Correct !!!", "\nError!!! CEM,PC,SERIAL Not Correct !!!"},
  };
  for (const StopRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Writes the sample images and SERIAL.TXT again, so damage done by one row does not reach the
    // next.
    Ready();
    row.arrange(*this);
    RunProgram();
    EXPECT_EQ(Boxes(), std::vector<std::string>{"box stop: " + row.box});
    EXPECT_EQ(ActivityLog, kProgramBanner + row.logTail);
    EXPECT_EQ(Commands(), std::vector<sim::ReaderCommand>{});
    world_.reset();
  }
}

TEST_F(RunsTest, YearTwoThousandStopsAfterTheCounterLines) {
  // The serial counts years from 2000 and refuses zero. The date is needed only after the counter
  // has been read, so this stop comes later than those in the table above.
  Ready("47 35 43", "", R"("date": "2000-06-01")");
  RunProgram();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"box stop: Error!!! Year too small, 2000"});
  EXPECT_EQ(ActivityLog, kProgramBanner +
                             "\n==  CEM= 0x12 || PC= 0x34 || CNT= 0x0056\n==  ROMCODE = ROM.BIN || "
                             "VxD DRIVER =  \n" +
                             kRule + "\nError!!! Year too small, 2000");
}

TEST_F(RunsTest, ImageOfTheWrongFamilyIsOnlyShown) {
  Ready();
  UseImage("FE3.BIN");
  RunProgram();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"box stop: nError!!! Firmware encoding not correct!!!"});
  // The whole header is logged, serial included, and the error appears in the box alone.
  EXPECT_EQ(ActivityLog, ProgramHeader("==  CEM= 0x12 || PC= 0x34 || CNT= 0x0056", "FE3.BIN", kSerial));
  EXPECT_EQ(Commands(), std::vector<sim::ReaderCommand>{});
  EXPECT_EQ(ReadText("SERIAL.TXT"), kCounter);
}

const std::string kSaveFailed = "nError!!! Cannot save [SERIAL.TXT], program terminate";

// Found before the reader is asked: the counter could not take the serial.
class UnsavableCounterTest : public RunsTest {
 protected:
  // Shared by both causes: the log ends after the banner, no command goes out, and file and memory
  // both stay at 0056.
  void ExpectStoppedBeforeSending() {
    RunProgram();
    EXPECT_EQ(Boxes(), std::vector<std::string>{"box stop: " + kSaveFailed});
    EXPECT_EQ(ActivityLog, kProgramBanner + "\n" + kSaveFailed);
    EXPECT_EQ(Commands(), std::vector<sim::ReaderCommand>{});
    EXPECT_EQ(ReadText("SERIAL.TXT"), kCounter);
    EXPECT_EQ(SerialCounter.CNT, 0x56u);
  }
};

TEST_F(UnsavableCounterTest, ReadOnlyCounter) {
  Ready();
  // The file can still be read, so the run gets past reading the counter and stops at the check
  // that it can be saved.
  std::filesystem::permissions("SERIAL.TXT", std::filesystem::perms::owner_read);
  ExpectStoppedBeforeSending();
}

TEST_F(UnsavableCounterTest, NoNewFileBesideIt) {
  Ready();
  // A directory occupies the name under which the save first writes its new file, so that file
  // cannot be created.
  std::filesystem::create_directory("SERIAL.NEW");
  ExpectStoppedBeforeSending();
}

// The reader took 0056 and the save failed: memory holds 0057, and no run
// takes a serial until the file has it too.
TEST_F(RunsTest, ASaveThatFailsAfterProgrammingHoldsEveryLaterRun) {
  Ready();
  // Fails one call only: the rename that puts the finished new file in the place of SERIAL.TXT.
  World().Machine().Files().FailNext("MoveFileExA", "SERIAL.TXT", platform::ERROR_ACCESS_DENIED);
  RunProgram();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"box stop: " + kSaveFailed});
  // Programming itself succeeded, so its log is complete and the failed save shows only in the
  // box.
  EXPECT_EQ(ActivityLog, ProgramHeader() + kProgrammed);
  EXPECT_EQ(ReadText("SERIAL.TXT"), kCounter);
  EXPECT_EQ(SerialCounter.CNT, 0x57u);

  // The retry fails too: stopped before the reader is asked.
  Mark();
  // The first failure has been used up, so the retry at the start of this run needs its own.
  World().Machine().Files().FailNext("MoveFileExA", "SERIAL.TXT", platform::ERROR_ACCESS_DENIED);
  RunProgram();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"box stop: " + kSaveFailed});
  EXPECT_EQ(ActivityLog, kProgramBanner + "\n" + kSaveFailed);
  EXPECT_EQ(Commands(), std::vector<sim::ReaderCommand>{});
  EXPECT_EQ(ReadText("SERIAL.TXT"), kCounter);

  // Once the disk takes it, the next reader gets 0057, never 0056 again.
  Mark();
  // The pending save first puts 0057 in the file, the run then uses 0057, and its own save writes
  // 0058.
  RunProgram();
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  EXPECT_EQ(
      ActivityLog,
      ProgramHeader("==  CEM= 0x12 || PC= 0x34 || CNT= 0x0057", "ROM.BIN", "128530340057") + kProgrammed);
  EXPECT_EQ(ReadText("SERIAL.TXT"), "0x12 0x34 0x58 ");
}

class VerifyRunTest : public RunsTest {};

TEST_F(VerifyRunTest, ComparesTheFileAsItIsWithoutTheCounter) {
  // Written before Ready, whose reader description names this file as the flash content.
  WriteFile("FLASH.BIN", image_fixture::BuildImage(image_fixture::SampleRecipe(2, 0xFE)));
  Ready("47 35 43", R"(, "flash_file": "FLASH.BIN")");
  std::filesystem::remove("SERIAL.TXT");
  ReplaceActivityLog("\nan earlier command");
  RunVerify();
  // Unlike a program run, no counter line and no serial line: verifying takes no serial, so
  // SERIAL.TXT may be missing.
  EXPECT_EQ(ActivityLog, kVerifyBanner + "\n==  ROMCODE = ROM.BIN || VxD DRIVER =  \n" + kRule + kVerified);
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  EXPECT_EQ(Reader().State().programWrites, 0u);
}

TEST_F(VerifyRunTest, AddressFileMattersOnlyFor6823) {
  Ready();
  std::filesystem::remove("ROM.adr");
  // A mismatch is the wanted result here: it can only come from a compare, so the missing ROM.adr
  // did not stop the run.
  RunVerify();
  EXPECT_EQ(Boxes(),
            std::vector<std::string>{"box stop: Error!!! Uncorrect Firmware version, Verify Fail !!!"})
      << "the reader's flash is empty: the run reached the reader";
  world_.reset();

  Ready("68 23 41");
  UseImage("FE6.BIN");
  std::filesystem::remove("FE6.adr");
  RunVerify();
  EXPECT_EQ(Boxes(),
            std::vector<std::string>{"box stop: Error!!! Can Not Open FE6.adr String address file."});
  EXPECT_EQ(ActivityLog, kVerifyBanner + "\nError!!! Can Not Open FE6.adr String address file.");
}

// A 6823 reader holds its type-6 image with the bitmap map inside: the
// verify run puts the map into the file's image before comparing.
TEST_F(VerifyRunTest, BitmapMapGoesIntoTheImageBeforeTheCompare) {
  WriteFile("FLASH.BIN", image_fixture::BuildImage(image_fixture::SampleRecipe(6, 0xFE)));
  // The flash is the same in both rounds. Without the map the compare passes; with it the file's
  // image changes and no longer matches, which shows that the map went in first.
  for (const int active : {0, 1}) {
    SCOPED_TRACE(active);
    Ready("68 23 41", R"(, "flash_file": "FLASH.BIN")");
    UseImage("FE6.BIN");
    UpdateConfig.BmpMapActive = active;
    RunVerify();
    const std::vector<std::string> expected =
        active ? std::vector<std::string>{"box stop: Error!!! Uncorrect Firmware version, Verify Fail !!!"}
               : std::vector<std::string>{};
    EXPECT_EQ(Boxes(), expected) << "the flash holds the image without the map";
    world_.reset();
  }
}

}  // namespace
}  // namespace engine
