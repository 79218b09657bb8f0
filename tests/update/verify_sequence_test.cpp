// The verify sequence on each of the five transports: a reader that holds
// the image, one that differs once, every failure with its two texts, and
// that nothing is ever written or counted.
#include "update/verify_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/update/engine_fixture.h"

namespace engine {
namespace {

using sim::ReaderCommand;

// Sizes the pattern image and is the length handed to the sequence, so the reader's flash,
// FirmwareImage and the run agree on 30000 bytes.
constexpr std::uint32_t kLength = 30000;
// These texts are compared whole against the activity log, so their spelling, "sucessfull" and
// "2st" included, has to match what the sequence writes.
const std::string kJumped = "SUCCESS! Verify STATUS:9c [Start Verify Firmware now]";
const std::string kVerified = "SUCCESS! Verify STATUS:5a [Verify Data sucessfull]";
const std::string kRetry1 = "Warning! Retry Verify the Firmware : 1st Time!!!";
const std::string kRetry2 = "Warning! Retry Verify the Firmware : 2st Time!!!";

Bytes TestImage() {
  return PatternImage(kLength, 13, 1);
}

class VerifySequenceTest : public EngineTest {
 protected:
  // A reader that already holds the image in its flash, found through
  // `transport`; the image loaded and the log holding a banner line.
  void Ready(const Transport& transport, const std::string& faults = "[]") {
    // The same bytes go into the reader's flash file here and into FirmwareImage below, so a
    // verify can differ only where a fault makes it.
    WriteFile("FLASH.BIN", TestImage());
    // The faults are spliced into the JSON unquoted, so they must be a whole JSON array; the
    // default gives "faults": [].
    Start(transport, {R"({"flash_file": "FLASH.BIN", "faults": )" + faults + "}"});
    Discover();
    OpenForRun();
    LoadImage(TestImage());
    ReplaceActivityLog(kStart);
    // The counters are copied and the mark set last, so the checks compare against the state just
    // before the run, without the commands of discovery and opening.
    before_ = IspCounters;
    Mark();
  }
  void Run() { IspVerifySequence(transport_.kind, kLength); }

  // For use after Run(). The counters must equal the copy Ready() took, and no handle or library
  // may stay open, including what OpenForRun() opened before the sequence began.
  void ExpectNothingWrittenOrCounted() {
    EXPECT_EQ(IspCounters.total, before_.total);
    EXPECT_EQ(IspCounters.success, before_.success);
    EXPECT_EQ(IspCounters.error, before_.error);
    for (ReaderCommand command : Commands()) EXPECT_NE(command, ReaderCommand::kTransferProgram);
    EXPECT_EQ(Reader().State().programWrites, 0u);
    EXPECT_EQ(World().Machine().OpenHandleCount(), 0);
    EXPECT_EQ(World().Machine().LoadedLibraryCount(), 0);
  }

  IspCountersType before_;
};

class VerifyEachTransportTest : public VerifySequenceTest, public ::testing::WithParamInterface<Transport> {};

// The bar moves in fives: 5 once the loader is entered, 10 and 15 around the verify transfer and
// its status. Of the two status reads, the first gets the loader's 9c and the second the verify
// result 5a.
TEST_P(VerifyEachTransportTest, MatchingReaderEndsAtFifteen) {
  Ready(GetParam());
  Run();

  EXPECT_EQ(View(), (std::vector<std::string>{"progress 0 of 0..100", "progress 0 of 0..15", "show",
                                              "label: Verify status : ", "area: " + kStart,
                                              "progress 5 of 0..15", "area: " + Lines({kJumped}),
                                              "progress 10 of 0..15", "progress 15 of 0..15",
                                              "area: " + Lines({kJumped, kVerified}), "hide", "destroy"}));
  EXPECT_EQ(ActivityLog, Lines({kJumped, kVerified}));
  EXPECT_EQ(Commands(),
            (std::vector<ReaderCommand>{ReaderCommand::kEnterIsp, ReaderCommand::kGetStatus,
                                        ReaderCommand::kTransferVerify, ReaderCommand::kGetStatus}));
  EXPECT_EQ(Sleeps(3000), 0) << "only the programming sequence waits before a verify";
  ExpectNothingWrittenOrCounted();
}

// With count 1 the fault is used up by the first transfer, so the second one matches. The retry
// repeats the transfer and its status read but not the jump, giving 2 + 2 * 2 = 6 commands, and
// the bar shows the same values as in a clean run.
TEST_P(VerifyEachTransportTest, DifferingOnceVerifiesAgainWithoutStepping) {
  Ready(GetParam(), R"([{"command": "transfer_verify", "kind": "verify_differs", "count": 1}])");
  Run();

  EXPECT_EQ(ActivityLog, Lines({kJumped, kRetry1, kVerified}));
  EXPECT_EQ(Commands(),
            (std::vector<ReaderCommand>{ReaderCommand::kEnterIsp, ReaderCommand::kGetStatus,
                                        ReaderCommand::kTransferVerify, ReaderCommand::kGetStatus,
                                        ReaderCommand::kTransferVerify, ReaderCommand::kGetStatus}));
  EXPECT_EQ(ViewOf("progress "),
            (std::vector<std::string>{"progress 0 of 0..100", "progress 0 of 0..15", "progress 5 of 0..15",
                                      "progress 10 of 0..15", "progress 15 of 0..15"}));
  EXPECT_EQ(ViewOf("box"), std::vector<std::string>{});
  ExpectNothingWrittenOrCounted();
}

INSTANTIATE_TEST_SUITE_P(All, VerifyEachTransportTest, ::testing::ValuesIn(Transports()), TransportName);

// One way for the sequence to fail. The box text and the log line are kept apart because they
// differ for some failures; published holds the lines logged before the failing one, and last is
// the final command the reader received.
struct FailureRow {
  const char* name;
  const char* faults;
  std::string box;
  std::string log;
  std::vector<std::string> published;
  ReaderCommand last;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of the raw
// bytes of the struct.
void PrintTo(const FailureRow& row, std::ostream* out) {
  *out << row.name;
}

// A fault's skip lets that many matching commands through and count limits how many it then hits;
// without count it goes on. In ThirdAnswersZero the status reads are the loader's, two that report
// a difference, then the fourth, which skip 3 reaches and answers with 0. DiffersThreeTimes has no
// count, so all three transfers differ: two retry lines, then the failure.
const std::vector<FailureRow>& FailureRows() {
  static const std::vector<FailureRow> rows = {
      {"JumpFails",
       R"([{"command": "enter_isp", "kind": "check_condition"}])",
       "Error!!! JMP ISP STATUS ERROR!!!",
       "Error!!! JMP Verify STATUS ERROR!!!",
       {},
       ReaderCommand::kEnterIsp},
      {"LoaderStatusUnread",
       R"([{"command": "get_status", "kind": "check_condition", "count": 1}])",
       "Error!!! GET ISP STATUS ERROR!!!",
       "Error!!! GET Verify STATUS ERROR!!!",
       {},
       ReaderCommand::kGetStatus},
      {"LoaderAnswers9D",
       R"([{"command": "enter_isp", "kind": "jump_status", "byte": "0x9D"}])",
       "Error!!! DEBUG : JMP Verify reponse status : 9d\nError!!! JMP ISP reponse status  != 0x9c !!!",
       "Error!!! DEBUG : JMP Verify reponse status : 9d\nError!!! JMP ISP reponse status  != 0x9c !!!",
       {},
       ReaderCommand::kGetStatus},
      {"TransferFails",
       R"([{"command": "transfer_verify", "kind": "check_condition"}])",
       "ERROR!!! ISP VERIFY Transfer Data Error!!!",
       "ERROR!!! ISP VERIFY Transfer Data Error!!!",
       {kJumped},
       ReaderCommand::kTransferVerify},
      {"StatusUnread",
       R"([{"command": "get_status", "kind": "check_condition", "skip": 1, "count": 1}])",
       "ERROR!!! GET Verify STATUS ERROR WHEN SEND DATA VERIFY!!!",
       "ERROR!!! GET Verify STATUS ERROR WHEN SEND DATA VERIFY!!!",
       {kJumped},
       ReaderCommand::kGetStatus},
      {"DiffersThreeTimes",
       R"([{"command": "transfer_verify", "kind": "verify_differs"}])",
       "Error!!! Uncorrect Firmware version, Verify Fail !!!",
       "Error!!! Uncorrect Firmware version, Verify Fail !!!",
       {kJumped, kRetry1, kRetry2},
       ReaderCommand::kGetStatus},
      {"ThirdAnswersZero",
       R"([{"command": "transfer_verify", "kind": "verify_differs", "count": 2},
           {"command": "get_status", "kind": "answer", "byte": 0, "skip": 3, "count": 1}])",
       "Error!!! Verify Reponse status  != 0x5A or 0x33 !!!, Unknow Error Happen!!!",
       "Error! Verify Reponse status != 0x5A or 0x33 !, Unknow Error Happen!!!",
       {kJumped, kRetry1, kRetry2},
       ReaderCommand::kGetStatus},
  };
  return rows;
}

class VerifyFailureTest : public VerifySequenceTest,
                          public ::testing::WithParamInterface<std::tuple<Transport, FailureRow>> {};

// Holds for every row on each transport: the status window is hidden before the box comes up and
// destroyed only after it.
TEST_P(VerifyFailureTest, EndsWithItsBoxAndLogLine) {
  const auto& [transport, row] = GetParam();
  Ready(transport, row.faults);
  Run();

  const std::vector<std::string> view = View();
  // Stops the test here, since view.end() - 3 below would be out of range on a shorter view.
  ASSERT_GE(view.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(view.end() - 3, view.end()),
            (std::vector<std::string>{"hide", "box stop: " + row.box, "destroy"}));
  EXPECT_EQ(ViewOf("box"), std::vector<std::string>{"box stop: " + row.box});
  // The failure's line follows the published ones after a newline; a row's log may itself span two
  // lines, as in LoaderAnswers9D.
  EXPECT_EQ(ActivityLog, Lines(row.published) + "\n" + row.log);
  const std::vector<ReaderCommand> commands = Commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back(), row.last);
  ExpectNothingWrittenOrCounted();
}

INSTANTIATE_TEST_SUITE_P(All, VerifyFailureTest,
                         ::testing::Combine(::testing::ValuesIn(Transports()),
                                            ::testing::ValuesIn(FailureRows())),
                         [](const auto& param) {
                           // Joins the transport's and the row's name, as in a name ending in
                           // _JumpFails. GoogleTest needs each name to be unique and made of
                           // letters, digits and underscores.
                           return std::string(std::get<0>(param.param).name) + "_" +
                                  std::get<1>(param.param).name;
                         });

// The verify members prepare as the programming members do.
TEST_F(VerifySequenceTest, FailedPreparationShowsNoDialog) {
  // Ready() is left out on purpose: without Discover() and OpenForRun() there is no drive to
  // access, so the run ends in its preparation, with one log line and no window or box.
  Start(TransportOf(TransportKind::PassThrough));
  ReplaceActivityLog(kStart);
  Mark();
  Run();
  EXPECT_EQ(ActivityLog, kStart + "\nERROR: Access Disk Drive Failed!!!");
  EXPECT_EQ(View(), std::vector<std::string>{});
}

// Ready() is called once, so the second run has to load the library for itself. The call counts
// reach back before the mark: one load in the scan plus one for each of the two runs makes 3, each
// matched by a FreeLibrary.
TEST_F(VerifySequenceTest, AspiLoadsTheLibraryAfreshForEveryRun) {
  Ready(TransportOf(TransportKind::Aspi));
  Run();
  Run();
  EXPECT_EQ(World().Calls("LoadLibraryA").size(), 3u) << "the scan, then each run";
  EXPECT_EQ(World().Calls("FreeLibrary").size(), 3u);
  ExpectNothingWrittenOrCounted();
}

}  // namespace
}  // namespace engine
