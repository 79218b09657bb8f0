// The Memory Stick firmware flow on the Windows 98 port driver: both modes,
// the image-size limit, the single-pass revisions, the transfer attempts, the
// jump back, and that every ending closes the port-driver handle once.
#include "update/ms_isp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devicelink/port_driver.h"
#include "devicelink/transport_select.h"
#include "tests/update/engine_fixture.h"

namespace engine {
namespace {

using sim::ReaderCommand;

constexpr unsigned kProgram = 0;
constexpr unsigned kVerify = 1;
const std::string kRule(56, '=');
// These texts are compared letter by letter with the log, odd spellings included, so a change to
// one in the flow has to be made here as well.
const std::string kJumped = "SUCCESS! MS ISP STATUS:9c [F/W jump into MS ISP now]";
const std::string kLoader = "MS 4K_ISPCode  Revision :verL1.00";
const std::string kBack = "SUCCESS! MS STATUS:9c [F/W jump into MS 32K now]";
const std::string kWritten = "SUCCESS! ISP STATUS:a5 [Write Data sucessfull]";
const std::string kVerified = "SUCCESS! ISP STATUS:a5 [Verify Data sucessfull]";
const std::string kRetry1 = "Warning! Retry program the Firmware : 1st Time!!!";
const std::string kRetry2 = "Warning! Retry program the Firmware : 2st Time!!!";
// The status is printed in hexadecimal without a prefix: the faults below answer 0x33 and the text
// says 33. The two log lines are one constant because they appear together after each rejected
// attempt.
const std::string kDebug33 =
    "Error!!! DEBUG : MS ISP reponse status : 33\nError!!! JMP MS ISP reponse status  != 0xA5 !!!";

// The factor 5 is odd, so the bytes repeat only after 256 positions and a block written at a
// slightly wrong place does not compare equal.
Bytes MsImage(std::size_t length) {
  Bytes image(length);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 5 + 9);
  return image;
}

// The banner lines, then `lines`.
std::string Log(unsigned mode, const std::vector<std::string>& lines, const std::string& file = "MS.BIN") {
  // Each line is put in with a break before it, so the text ends without one. With no lines the
  // result is the bare banner, which is what the log area shows first.
  std::string text = kRule + "\n" +
                     (mode == kProgram ? "==  MS Internal System Program Ver1.10                =="
                                       : "==  MS Romcode Verify Program  Ver1.10                ==") +
                     "\n" + kRule + "\n==  ROMCODE = " + file + " || VxD DRIVER = QNDKPDRV.PDR \n" + kRule;
  for (const std::string& line : lines) text += "\n" + line;
  return text;
}

class MsIspTest : public EngineTest {
 protected:
  // A Windows 98 machine with the port driver open, as the command leaves it,
  // and an image of `length` bytes in MS.BIN.
  void Ready(const std::string& reader = "{}", std::size_t length = 20000) { ReadyWith({reader}, length); }
  // Both files get the same bytes, so a reader whose flash is filled from MSFLASH.BIN passes a
  // verify against MS.BIN. The image name is set here, and a test that wants another one has to
  // set it after this call.
  void ReadyWith(const std::vector<std::string>& readers, std::size_t length = 20000) {
    WriteFile("MS.BIN", MsImage(length));
    WriteFile("MSFLASH.BIN", MsImage(length));
    Start(TransportOf(TransportKind::PortDriver), readers);
    SetName(UpdateConfig.MsRomCodeFile, "MS.BIN");
    ASSERT_EQ(OpenDriver(), 0);
    // Counted once the driver is open, so handles closed during the setup do not add to those of
    // the flow.
    closesBefore_ = World().Calls("CloseHandle").size();
    Mark();
  }

  // The port-driver handle, the only one open, was closed once.
  void ExpectHandleClosedOnce() {
    EXPECT_EQ(World().Calls("CloseHandle").size() - closesBefore_, 1u);
    EXPECT_EQ(PortDriverHandle, 0u);
    EXPECT_EQ(World().Machine().OpenHandleCount(), 0);
  }
  // The jump into the loader and the jump back are both block writes. A full run therefore counts
  // 2, a run that stays in the loader 1, and a refusal before the jump 0.
  int JumpOrders() {
    int count = 0;
    for (ReaderCommand command : Commands()) count += command == ReaderCommand::kWriteBlock ? 1 : 0;
    return count;
  }

  // Number of CloseHandle calls made before the flow starts; ExpectHandleClosedOnce subtracts it
  // from the total.
  std::size_t closesBefore_ = 0;
};

TEST_F(MsIspTest, ProgramsTheMemoryStickFlashAndJumpsBack) {
  Ready();
  RunMsIsp(kProgram);

  EXPECT_EQ(ActivityLog,
            Log(kProgram, {"MS 32K Revision[before ISP]:verM1.3a", kJumped, kLoader, kWritten, kBack}));
  // The order of the steps is part of the check. The area gets the whole log so far each time, not
  // just the new line, and the last text comes before the dialog is hidden and destroyed.
  EXPECT_EQ(
      View(),
      (std::vector<std::string>{
          "progress 0 of 0..100", "progress 0 of 0..10", "show",
          "label:     ISP status : ", "area: " + Log(kProgram, {}), "progress 1 of 0..10",
          "area: " + Log(kProgram, {"MS 32K Revision[before ISP]:verM1.3a", kJumped}), "progress 4 of 0..10",
          "area: " + Log(kProgram, {"MS 32K Revision[before ISP]:verM1.3a", kJumped, kLoader}),
          "progress 6 of 0..10", "progress 8 of 0..10", "progress 10 of 0..10",
          "area: " + Log(kProgram, {"MS 32K Revision[before ISP]:verM1.3a", kJumped, kLoader, kWritten}),
          "area: " + ActivityLog, "hide", "destroy"}));
  const Bytes image = MsImage(20000);
  // Compares the first 20000 bytes of the flash, the length of the image; what lies behind them is
  // not looked at.
  EXPECT_TRUE(std::equal(image.begin(), image.end(), Reader().MsFlash().begin()));
  EXPECT_EQ(Reader().State().msProgramWrites, 1u);
  EXPECT_EQ(Reader().Mode(), sim::ReaderMode::kNormal);
  EXPECT_EQ(JumpOrders(), 2);
  // A run of this flow, even a successful one, is not counted in IspCounters.
  EXPECT_EQ(IspCounters.total + IspCounters.success + IspCounters.error, 0u);
  ExpectHandleClosedOnce();
}

TEST_F(MsIspTest, VerifiesWithItsOwnBannerLabelAndCaption) {
  // The flash must already hold the image, because a verify run writes nothing. The checks below
  // make sure of that twice: no program write is counted and no program transfer is in the
  // reader's log.
  Ready(R"({"ms_flash_file": "MSFLASH.BIN"})");
  RunMsIsp(kVerify);

  EXPECT_EQ(ActivityLog, Log(kVerify, {"MS 32K Revision :verM1.3a", kJumped, kLoader, kVerified, kBack}));
  EXPECT_EQ(ViewOf("label"), std::vector<std::string>{"label:  Verify status : "});
  EXPECT_EQ(Reader().State().msProgramWrites, 0u);
  for (const sim::CommandRecord& record : Reader().Log())
    EXPECT_NE(record.command, ReaderCommand::kTransferProgram);
  ExpectHandleClosedOnce();
}

TEST_F(MsIspTest, ImageOfExactly32768BytesIsAccepted) {
  // 32768 bytes is the largest image accepted; the next test goes one byte over it.
  Ready("{}", 32768);
  RunMsIsp(kProgram);
  EXPECT_EQ(Reader().State().msProgramWrites, 1u);
  EXPECT_EQ(ViewOf("box"), std::vector<std::string>{});
  ExpectHandleClosedOnce();
}

TEST_F(MsIspTest, ImageOneByteLargerIsRefusedBeforeTheReaderIsAsked) {
  Ready("{}", 32769);
  RunMsIsp(kProgram);
  EXPECT_EQ(ActivityLog, Log(kProgram, {"Error!!! File too large !!!, 32769"}));
  const std::vector<std::string> view = View();
  // The dialog has to be hidden before the box appears and destroyed after it, so the order of the
  // last three entries is what counts here.
  EXPECT_EQ(std::vector<std::string>(view.end() - 3, view.end()),
            (std::vector<std::string>{"hide", "box stop: Error!!! File too large !!!, 32769", "destroy"}));
  // The size is checked before the first command, which is also why the log has no revision line.
  EXPECT_EQ(Commands(), std::vector<ReaderCommand>{});
  ExpectHandleClosedOnce();
}

TEST_F(MsIspTest, SinglePassCodeIsRefusedInVerifyModeBeforeAnyJump) {
  // The revision is read and logged first, since the refusal depends on it. No jump order may
  // follow, or the reader would be left in its loader for a verify that cannot run.
  Ready(R"({"ms_fw_revision": "verM1.2a"})");
  RunMsIsp(kVerify);
  EXPECT_EQ(ActivityLog,
            Log(kVerify, {"MS 32K Revision :verM1.2a", "ERROR: Device Not Support Verify Cammand!! "}));
  EXPECT_EQ(ViewOf("box"), std::vector<std::string>{"box stop: ERROR: Device Not Support Verify Cammand!! "});
  EXPECT_EQ(JumpOrders(), 0);
  ExpectHandleClosedOnce();
}

TEST_F(MsIspTest, SinglePassCodeIsProgrammedOnceAndLeftInTheLoader) {
  // With this revision the flow ends after the write: the log has no jump-back line, one jump is
  // counted instead of two, and the reader is still in loader mode.
  Ready(R"({"ms_fw_revision": "verM1.2b"})");
  RunMsIsp(kProgram);
  EXPECT_EQ(ActivityLog, Log(kProgram, {"MS 32K Revision[before ISP]:verM1.2b", kJumped, kLoader, kWritten}));
  EXPECT_EQ(JumpOrders(), 1);
  EXPECT_EQ(Reader().Mode(), sim::ReaderMode::kMsLoader);
  const std::vector<std::string> view = View();
  ASSERT_GE(view.size(), 2u);
  // With "hide" next to last, no box can stand between the hiding and the end of the dialog, so
  // the run closes quietly.
  EXPECT_EQ(view.end()[-2], "hide");
  ExpectHandleClosedOnce();
}

// The flow programs the first reader; its revisions, not those of the
// reader the scan read last, decide the passes and the verify refusal.
TEST_F(MsIspTest, TwoReadersDecideByTheProgrammedReader) {
  // The second reader has a single-pass revision. If it decided, the run would count one jump and
  // lack the jump-back line, so the two jumps expected below prove that the first reader's
  // verM1.3a was used.
  const std::string second = R"({"usb": {"serial": "000000000002"}, "ms_fw_revision": "verM1.2b"})";
  ReadyWith({"{}", second});
  RunMsIsp(kProgram);

  EXPECT_EQ(ActivityLog,
            Log(kProgram, {"MS 32K Revision[before ISP]:verM1.3a", kJumped, kLoader, kWritten, kBack}));
  EXPECT_EQ(JumpOrders(), 2);
  EXPECT_EQ(Reader(0).Mode(), sim::ReaderMode::kNormal);
  EXPECT_EQ(Reader(0).State().msProgramWrites, 1u);
  EXPECT_EQ(Reader(1).State().msProgramWrites, 0u);
  ExpectHandleClosedOnce();
}

TEST_F(MsIspTest, TwoReadersRefuseTheVerifyOfASinglePassFirstReader) {
  // The reverse of the test before: here the first reader is the single-pass one. Judged by the
  // second, the flow would jump and verify instead of refusing.
  ReadyWith({R"({"ms_fw_revision": "verM1.2a"})", R"({"usb": {"serial": "000000000002"}})"});
  RunMsIsp(kVerify);

  EXPECT_EQ(ActivityLog,
            Log(kVerify, {"MS 32K Revision :verM1.2a", "ERROR: Device Not Support Verify Cammand!! "}));
  EXPECT_EQ(JumpOrders(), 0);
  ExpectHandleClosedOnce();
}

TEST_F(MsIspTest, LoaderWithoutVersionMeansOneAttemptAndNoJumpBack) {
  // The skip of 1 lets the status after the jump pass, so 0x33 answers the status read after the
  // transfer. With this loader that one rejection is final: no retry line follows, and the reader
  // is not told to jump back.
  const std::string reader =
      R"({"ms_loader_revision": "ISP4K-01",
          "faults": [{"command": "get_status", "kind": "answer", "byte": "0x33", "skip": 1}]})";
  Ready(reader);
  RunMsIsp(kProgram);
  EXPECT_EQ(ActivityLog, Log(kProgram, {"MS 32K Revision[before ISP]:verM1.3a", kJumped,
                                        "MS 4K_ISPCode  Revision :Not Support Get Version.", kDebug33}));
  EXPECT_EQ(ViewOf("box"), std::vector<std::string>{"box stop: Error!!! MS ISP OR Verify Fail!!!"});
  EXPECT_EQ(JumpOrders(), 1);
  int transfers = 0;
  for (ReaderCommand command : Commands()) transfers += command == ReaderCommand::kTransferProgram ? 1 : 0;
  EXPECT_EQ(transfers, 1);
  ExpectHandleClosedOnce();
}

TEST_F(MsIspTest, LoaderWithoutVersionInVerifyModeTellsToReconnect) {
  // The missing version gets a different text in verify mode, with a warning to reconnect the
  // device. The verify itself still runs and succeeds, but a single jump is counted because the
  // flow does not jump back.
  Ready(R"({"ms_loader_revision": "ISP4K-01", "ms_flash_file": "MSFLASH.BIN"})");
  RunMsIsp(kVerify);
  EXPECT_EQ(ActivityLog, Log(kVerify, {"MS 32K Revision :verM1.3a", kJumped,
                                       "MS 4K_ISPCode  Revision :Not Support Get Version!!!\n"
                                       "Warning: Device must remove from PC, then connect again.",
                                       kVerified}));
  EXPECT_EQ(JumpOrders(), 1);
  ExpectHandleClosedOnce();
}

TEST_F(MsIspTest, ThreeRejectionsShowTheBoxOverTheDialogAndStillJumpBack) {
  // Status reads in order: the first follows the jump and passes, the second to fourth reject the
  // three attempts, and the fifth, after the jump back, is normal again. A count of 4 would spoil
  // the jump back as well.
  Ready(
      R"({"faults": [{"command": "get_status", "kind": "answer", "byte": "0x33", "skip": 1, "count": 3}]})");
  RunMsIsp(kProgram);
  EXPECT_EQ(ActivityLog, Log(kProgram, {"MS 32K Revision[before ISP]:verM1.3a", kJumped, kLoader, kDebug33,
                                        kRetry1, kDebug33, kRetry2, kDebug33, kBack}));
  // The dialog stays up for this box: the attempt lines already tell why.
  std::vector<std::string> view = View();
  // The two assertions below must come before box[-1] is read, because the box has to exist and
  // have an entry in front of it.
  const auto box = std::find(view.begin(), view.end(), "box stop: Error!!! MS ISP OR Verify Fail!!!");
  ASSERT_NE(box, view.end());
  ASSERT_NE(box, view.begin());
  EXPECT_NE(box[-1], "hide");
  EXPECT_EQ(ViewOf("box").size(), 1u);
  EXPECT_EQ(JumpOrders(), 2);
  EXPECT_EQ(Reader().Mode(), sim::ReaderMode::kNormal);
  ExpectHandleClosedOnce();
}

TEST_F(MsIspTest, AcceptedOnTheSecondAttempt) {
  // One fault after one skip rejects the first attempt alone. The third status read accepts the
  // second attempt, so a single retry line stands between the rejection and the success.
  Ready(
      R"({"faults": [{"command": "get_status", "kind": "answer", "byte": "0x33", "skip": 1, "count": 1}]})");
  RunMsIsp(kProgram);
  EXPECT_EQ(ActivityLog, Log(kProgram, {"MS 32K Revision[before ISP]:verM1.3a", kJumped, kLoader, kDebug33,
                                        kRetry1, kWritten, kBack}));
  EXPECT_EQ(ViewOf("box"), std::vector<std::string>{});
  ExpectHandleClosedOnce();
}

// Every other ending: the boxes in order, the last log line, and the handle
// closed once whether the flow or EnterMsIsp closed it.
struct MsFailure {
  // Also becomes the end of the test's name, so it must be unique and hold only letters, digits or
  // underscores, as GoogleTest requires.
  const char* name;
  unsigned mode;
  const char* file;  // MsRomCodeFile
  // The simulated reader as JSON, with the faults that bring about this ending; "{}" is a reader
  // without faults.
  const char* reader;
  // All boxes of the run in order. The last one must be the flow's own, because the test looks it
  // up and expects the dialog to be hidden right before it, so the list may not be empty.
  std::vector<std::string> boxes;
  std::vector<std::string> lines;  // after the banner
};

// GoogleTest finds this function through the type's namespace and prints the row's name in
// messages instead of its raw bytes.
void PrintTo(const MsFailure& row, std::ostream* out) {
  *out << row.name;
}

const std::string kBefore = "MS 32K Revision[before ISP]:verM1.3a";
// Comes in addition to the flow's own box when a block write fails, so it stands first in the two
// rows where a jump order is not written.
const std::string kWriteError = "box exclamation: Write data Error\n";

const std::vector<MsFailure>& MsFailures() {
  // The skip value picks the step that fails. For write_block, 0 hits the jump into the loader and
  // 1 the jump back. For get_status, 0 is the status after the jump, 1 the one after the transfer
  // and 2 the one after the jump back. For read_info and fw_revision, 1 spares the first reading
  // and fails the one made in the loader. In the jump-back rows the box and the log differ in
  // wording, so both are spelled out.
  static const std::vector<MsFailure> rows = {
      {"ImageMissing",
       kProgram,
       "NONE.BIN",
       "{}",
       {"box stop: Error!!! Can Not Open NONE.BIN ISP Binary ROM Code"},
       {"Error!!! Can Not Open NONE.BIN ISP Binary ROM Code"}},
      {"DriverFailsTheScan",
       kProgram,
       "MS.BIN",
       R"({"faults": [{"command": "read_info", "kind": "check_condition"},
                      {"command": "fw_revision", "kind": "check_condition"}]})",
       {"box stop: ERROR: Device Not Ready for ISP!! \n  P/S: May be the [MS Card not insert] or other "
        "problem!!!"},
       {"ERROR: Device Not Ready for ISP!! \n  P/S: May be the [MS Card not insert] or other problem!!!"}},
      {"JumpNotWritten",
       kProgram,
       "MS.BIN",
       R"({"faults": [{"command": "write_block", "kind": "check_condition"}]})",
       {kWriteError, "box stop: Error!!! JMP MS ISP STATUS ERROR!!!"},
       {kBefore, "Error!!! JMP MS ISP STATUS ERROR!!!"}},
      {"LoaderStatusUnread",
       kProgram,
       "MS.BIN",
       R"({"faults": [{"command": "get_status", "kind": "check_condition"}]})",
       {"box stop: Error!!! GET MS ISP STATUS ERROR!!!"},
       {kBefore, "Error!!! GET MS ISP STATUS ERROR!!!"}},
      {"LoaderAnswers5",
       kProgram,
       "MS.BIN",
       R"({"faults": [{"command": "write_block", "kind": "jump_status", "byte": 5}]})",
       {"box stop: Error!!! DEBUG : JMP MS ISP reponse status : 5\nError!!! JMP MS ISP reponse status  != "
        "0x9c !!!"},
       {kBefore,
        "Error!!! DEBUG : JMP MS ISP reponse status : 5\nError!!! JMP MS ISP reponse status  != 0x9c !!!"}},
      {"LoaderNotReadable",
       kProgram,
       "MS.BIN",
       R"({"faults": [{"command": "read_info", "kind": "check_condition", "skip": 1},
                      {"command": "fw_revision", "kind": "check_condition", "skip": 1}]})",
       {"box stop: ERROR: Device Not Support Verify Cammand!! \n  P/S: Device must remove from PC, then "
        "connect again."},
       {kBefore, kJumped,
        "ERROR: Device Not Support Verify Cammand!! \n  P/S: Device must remove from PC, then connect "
        "again."}},
      {"ProgramTransferFails",
       kProgram,
       "MS.BIN",
       R"({"faults": [{"command": "transfer_program", "kind": "check_condition"}]})",
       {"box stop: Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!"},
       {kBefore, kJumped, kLoader, "Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!"}},
      {"VerifyTransferFails",
       kVerify,
       "MS.BIN",
       R"({"faults": [{"command": "transfer_verify", "kind": "check_condition"}]})",
       {"box stop: Error!!! ISP TRANSFER DATA ERROR WHEN Verify CODE!!!"},
       {"MS 32K Revision :verM1.3a", kJumped, kLoader,
        "Error!!! ISP TRANSFER DATA ERROR WHEN Verify CODE!!!"}},
      {"TransferStatusUnread",
       kProgram,
       "MS.BIN",
       R"({"faults": [{"command": "get_status", "kind": "check_condition", "skip": 1}]})",
       {"box stop: Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!"},
       {kBefore, kJumped, kLoader, "Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!"}},
      {"JumpBackNotWritten",
       kProgram,
       "MS.BIN",
       R"({"faults": [{"command": "write_block", "kind": "check_condition", "skip": 1}]})",
       {kWriteError, "box stop: Error!!! JMP MS ISP STATUS ERROR!!!"},
       {kBefore, kJumped, kLoader, kWritten, "Error!!! JMP MS 32K STATUS ERROR!!!"}},
      {"JumpBackStatusUnread",
       kProgram,
       "MS.BIN",
       R"({"faults": [{"command": "get_status", "kind": "check_condition", "skip": 2}]})",
       {"box stop: Error!!! GET MS ISP STATUS ERROR!!!"},
       {kBefore, kJumped, kLoader, kWritten, "Error!!! GET MS 32K STATUS ERROR!!!"}},
      {"JumpBackAnswers0",
       kProgram,
       "MS.BIN",
       R"({"faults": [{"command": "write_block", "kind": "jump_status", "byte": 0, "skip": 1}]})",
       {"box stop: Error!!! DEBUG : JMP MS ISP reponse status : 0\nError!!! JMP MS 32K reponse status  != "
        "0x9c !!!"},
       {kBefore, kJumped, kLoader, kWritten,
        "Error!!! DEBUG : JMP MS ISP reponse status : 0\nError!!! JMP MS 32K reponse status  != 0x9c !!!"}},
  };
  return rows;
}

class MsFailureTest : public MsIspTest, public ::testing::WithParamInterface<MsFailure> {};

TEST_P(MsFailureTest, ShowsLogsAndClosesTheHandleOnce) {
  const MsFailure& row = GetParam();
  Ready(row.reader);
  // Has to follow Ready, which sets the name to MS.BIN and would undo it.
  SetName(UpdateConfig.MsRomCodeFile, row.file);
  RunMsIsp(row.mode);

  EXPECT_EQ(ViewOf("box"), row.boxes);
  const std::vector<std::string> view = View();
  // EnterMsIsp shows its own box over the dialog; the flow's box comes after the hide.
  const auto flowBox = std::find(view.begin(), view.end(), row.boxes.back());
  ASSERT_NE(flowBox, view.end());
  ASSERT_NE(flowBox, view.begin());
  EXPECT_EQ(flowBox[-1], "hide");
  // The banner names the configured file even when it cannot be opened, so the row's own file name
  // goes into the expected text.
  EXPECT_EQ(ActivityLog, Log(row.mode, row.lines, row.file));
  ExpectHandleClosedOnce();
}

// Names each case after its row, for example
// All/MsFailureTest.ShowsLogsAndClosesTheHandleOnce/ImageMissing, so one ending can be run alone
// with a filter and a new row needs no other change.
INSTANTIATE_TEST_SUITE_P(All, MsFailureTest, ::testing::ValuesIn(MsFailures()),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace engine
