// The programming sequence on each of the five transports: a clean run, a
// verify that differs once, every failure with its box, log line and
// counters, and the preparations that fail before any dialog appears.
#include "update/program_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/update/engine_fixture.h"

namespace engine {
namespace {

using sim::ReaderCommand;

// Below 65536, so the length fits the 16 bits pass-through has for it and one image serves the
// tests on all five transports.
constexpr std::uint32_t kLength = 40000;
// These texts are compared character for character with the log, so their spelling, 2st included,
// has to stay as the sequence writes it.
const std::string kJumped = "SUCCESS! ISP STATUS:9c [Firmware jump into ISP now]";
const std::string kWritten = "SUCCESS! ISP STATUS:a5 [Write Data sucessfull]";
const std::string kVerified = "SUCCESS! ISP STATUS:5a [Verify Data sucessfull]";
const std::string kRetry1 = "Warning! Retry program the Firmware : 1st Time!!!";
const std::string kRetry2 = "Warning! Retry program the Firmware : 2st Time!!!";

Bytes TestImage() {
  return PatternImage(kLength, 7, 3);
}

class ProgramSequenceTest : public EngineTest {
 protected:
  // A reader found through `transport`, the image loaded, the log holding a
  // banner line, and the view marked.
  void Ready(const Transport& transport, const std::string& reader = "{}") {
    // Start sets the transport that Run later uses, and the reader must be discovered before it
    // can be opened. Log, counters and view are dealt with last, so what the preparation left in
    // them does not reach the expectations.
    Start(transport, {reader});
    Discover();
    OpenForRun();
    LoadImage(TestImage());
    ReplaceActivityLog(kStart);
    before_ = IspCounters;
    Mark();
  }
  void Run() { IspProgramSequence(transport_.kind, kLength); }

  // IspCounters is global and is not reset here, so the rise since Ready or MarkNow is compared,
  // not the value itself.
  void ExpectCounters(std::uint32_t total, std::uint32_t success, std::uint32_t error) {
    EXPECT_EQ(IspCounters.total - before_.total, total);
    EXPECT_EQ(IspCounters.success - before_.success, success);
    EXPECT_EQ(IspCounters.error - before_.error, error);
  }

  // The 100 ms for the loader to start (ASPI's own polling sleeps 100 ms
  // too), and ASPI's 3000 ms before each verify transfer.
  void ExpectWaits(int attempts) {
    const bool aspi = transport_.kind == TransportKind::Aspi;
    if (!aspi) {
      // One wait whatever the number of attempts: a retry writes again without a second jump, so
      // the loader is not started again. ASPI is left out because its polling adds sleeps of the
      // same length.
      EXPECT_EQ(Sleeps(100), 1);
    }
    EXPECT_EQ(Sleeps(3000), aspi ? attempts : 0);
  }

  IspCountersType before_;
};

class ProgramEachTransportTest : public ProgramSequenceTest,
                                 public ::testing::WithParamInterface<Transport> {};

// The bar after one attempt, and the positions it passes on the way.
std::vector<std::string> ExpectedProgress(TransportKind kind) {
  // The two port driver transports share one set of steps. A clean run does not have to end at 15:
  // ASPI stops at 6, and pass-through alone reaches 15.
  std::vector<int> positions;
  switch (kind) {
    case TransportKind::PortDriver:
    case TransportKind::Usb20PortDriver:
      positions = {1, 2, 3, 4, 5, 6, 7};
      break;
    case TransportKind::Aspi:
      positions = {3, 5, 6};
      break;
    case TransportKind::OwnDriverNt:
      positions = {3, 5, 6, 8, 11, 12};
      break;
    case TransportKind::PassThrough:
      positions = {3, 5, 7, 9, 11, 15};
      break;
  }
  std::vector<std::string> lines = {"progress 0 of 0..100", "progress 0 of 0..15"};
  for (int p : positions) lines.push_back("progress " + std::to_string(p) + " of 0..15");
  return lines;
}

TEST_P(ProgramEachTransportTest, CleanRunProgramsTheReaderAndCountsOneSuccess) {
  Ready(GetParam());
  Run();

  EXPECT_EQ(ActivityLog, Lines({kJumped, kWritten, kVerified}));
  ExpectCounters(1, 1, 0);
  const Bytes image = TestImage();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), Reader().Flash().begin()));
  EXPECT_EQ(Reader().State().programWrites, 1u);
  // Jump, write and verify are each followed by a status read, and that answer decides whether the
  // sequence goes on.
  EXPECT_EQ(Commands(),
            (std::vector<ReaderCommand>{ReaderCommand::kEnterIsp, ReaderCommand::kGetStatus,
                                        ReaderCommand::kTransferProgram, ReaderCommand::kGetStatus,
                                        ReaderCommand::kTransferVerify, ReaderCommand::kGetStatus}));
  EXPECT_EQ(ViewOf("progress "), ExpectedProgress(GetParam().kind));
  EXPECT_EQ(ViewOf("box"), std::vector<std::string>{});
  ExpectWaits(1);
  // Released: nothing of the transport stays open or loaded.
  EXPECT_EQ(World().Machine().OpenHandleCount(), 0);
  EXPECT_EQ(World().Machine().LoadedLibraryCount(), 0);
  const std::vector<std::string> view = View();
  ASSERT_FALSE(view.empty());
  EXPECT_EQ(view.back(), "destroy");
}

INSTANTIATE_TEST_SUITE_P(All, ProgramEachTransportTest, ::testing::ValuesIn(Transports()), TransportName);

// The whole view of two members: the port driver shows the working log from
// the start and steps by one; pass-through starts empty and steps unevenly.
TEST_F(ProgramSequenceTest, PortDriverShowsEveryStageAsItHappens) {
  Ready(TransportOf(TransportKind::PortDriver));
  Run();
  const std::string jumped = Lines({kJumped});
  const std::string written = Lines({kJumped, kWritten});
  // The text area is given the whole log again with each new line, not just the line. A stage's
  // line appears before the bar moves on: the jump's text comes between 1 and 2, the write's
  // between 5 and 6.
  EXPECT_EQ(View(),
            (std::vector<std::string>{"progress 0 of 0..100", "progress 0 of 0..15", "show",
                                      "label:     ISP status : ", "area: " + kStart, "progress 1 of 0..15",
                                      "area: " + jumped, "progress 2 of 0..15", "progress 3 of 0..15",
                                      "progress 4 of 0..15", "progress 5 of 0..15", "area: " + written,
                                      "progress 6 of 0..15", "progress 7 of 0..15",
                                      "area: " + Lines({kJumped, kWritten, kVerified}), "hide", "destroy"}));
}

TEST_F(ProgramSequenceTest, PassThroughStartsWithAnEmptyTextArea) {
  Ready(TransportOf(TransportKind::PassThrough));
  Run();
  // The first area is empty although Ready has put the banner into the log; log text is shown from
  // the jump line on. The steps are uneven: 3, then twos up to 11, then 15 once the write is
  // confirmed.
  EXPECT_EQ(View(),
            (std::vector<std::string>{"progress 0 of 0..100", "progress 0 of 0..15", "show",
                                      "label:     ISP status : ", "area: ", "progress 3 of 0..15",
                                      "area: " + Lines({kJumped}), "progress 5 of 0..15",
                                      "progress 7 of 0..15", "progress 9 of 0..15", "progress 11 of 0..15",
                                      "area: " + Lines({kJumped, kWritten}), "progress 15 of 0..15",
                                      "area: " + Lines({kJumped, kWritten, kVerified}), "hide", "destroy"}));
}

// A verify that differs once: the whole image is written again, without a
// second jump, and the bar runs on past 15 from the start.
TEST_P(ProgramEachTransportTest, VerifyThatDiffersOnceWritesAgainAndSucceeds) {
  Ready(GetParam(), R"({"faults": [{"command": "transfer_verify", "kind": "verify_differs", "count": 1}]})");
  Run();

  EXPECT_EQ(ActivityLog, Lines({kJumped, kWritten, kRetry1, kWritten, kVerified}));
  // Two attempts are still one run: total and success rise by 1, and the differing verify is not
  // counted as an error.
  ExpectCounters(1, 1, 0);
  // The second round starts at the program transfer, so kEnterIsp stands once at the front: the
  // loader is already running.
  EXPECT_EQ(Commands(),
            (std::vector<ReaderCommand>{ReaderCommand::kEnterIsp, ReaderCommand::kGetStatus,
                                        ReaderCommand::kTransferProgram, ReaderCommand::kGetStatus,
                                        ReaderCommand::kTransferVerify, ReaderCommand::kGetStatus,
                                        ReaderCommand::kTransferProgram, ReaderCommand::kGetStatus,
                                        ReaderCommand::kTransferVerify, ReaderCommand::kGetStatus}));
  // Indexed by the numeric value of TransportKind, so the entries must follow the order of that
  // enum. Pass-through, for instance, ends at 10.
  const int finalPosition[] = {11, 11, 7, 4, 10};
  EXPECT_EQ(LastPosition(), finalPosition[static_cast<int>(GetParam().kind)]);
  ExpectWaits(2);
}

TEST_F(ProgramSequenceTest, RetryWrapsTheBarPastFifteen) {
  Ready(TransportOf(TransportKind::PassThrough),
        R"({"faults": [{"command": "transfer_verify", "kind": "verify_differs", "count": 1}]})");
  Run();
  std::vector<std::string> expected = {"progress 0 of 0..100", "progress 0 of 0..15"};
  // The second attempt repeats the steps of the first from the write on: +2, +2, +2, +4. From 11
  // the last step gives 15, but 15 + 2 = 17 is past the end and shows as 2, then 4, 6 and 10.
  for (int p : {3, 5, 7, 9, 11, 15, 2, 4, 6, 10})
    expected.push_back("progress " + std::to_string(p) + " of 0..15");
  EXPECT_EQ(ViewOf("progress "), expected);
}

// Every failure after a successful preparation: the dialog is hidden before
// the box, the box holds the whole text, the log gains the line after every
// line published so far, and the reader hears nothing more.
struct FailureRow {
  const char* name;
  const char* faults;
  std::string box;
  std::string log;
  std::vector<std::string> published;
  // 0 for failures at the jump, 1 from the program transfer on: a run enters the counters once the
  // loader has answered 0x9c.
  std::uint32_t counted;  // total and error both rise by this
  ReaderCommand last;
};

// In the faults, skip passes over that many matching commands and count limits how often the fault
// strikes; without count it goes on. Status reads follow the jump, the write and the verify, so
// skip 1 hits the write's and skip 2 the verify's. In the last row the six skipped reads are the
// jump's and then write, verify, write, verify, write; the seventh belongs to the third verify.
// Three differing verifies end the run, with kRetry1 and kRetry2 logged between them.
const std::vector<FailureRow>& FailureRows() {
  static const std::vector<FailureRow> rows = {
      {"JumpFails",
       R"([{"command": "enter_isp", "kind": "check_condition"}])",
       "Error!!! JMP ISP STATUS ERROR!!!",
       "Error!!! JMP ISP STATUS ERROR!!!",
       {},
       0,
       ReaderCommand::kEnterIsp},
      {"LoaderStatusUnread",
       R"([{"command": "get_status", "kind": "check_condition", "count": 1}])",
       "Error!!! GET ISP STATUS ERROR!!!",
       "Error!!! GET ISP STATUS ERROR!!!",
       {},
       0,
       ReaderCommand::kGetStatus},
      {"LoaderAnswersZero",
       R"([{"command": "enter_isp", "kind": "jump_status", "byte": 0}])",
       "Error!!! DEBUG : JMP ISP reponse status : 0\nError!!! JMP ISP reponse status  != 0x9c !!!",
       "Error!!! DEBUG : JMP ISP reponse status : 0\nError!!! JMP ISP reponse status  != 0x9c !!!",
       {},
       0,
       ReaderCommand::kGetStatus},
      {"ProgramTransferFails",
       R"([{"command": "transfer_program", "kind": "check_condition"}])",
       "Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!",
       "Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!",
       {kJumped},
       1,
       ReaderCommand::kTransferProgram},
      {"WriteStatusUnread",
       R"([{"command": "get_status", "kind": "check_condition", "skip": 1, "count": 1}])",
       "Error!!! GET ISP STATUS ERROR WHEN PROGRAMING CODE!!!",
       "Error!!! GET ISP STATUS ERROR WHEN PROGRAMING CODE!!!",
       {kJumped},
       1,
       ReaderCommand::kGetStatus},
      {"WriteRejected",
       R"([{"command": "get_status", "kind": "answer", "byte": "0x33", "skip": 1, "count": 1}])",
       "ERROR!!! JMP ISP reponse status  != 0xA5 !!!",
       "ERROR!!! JMP ISP reponse status  != 0xA5 !!!",
       {kJumped},
       1,
       ReaderCommand::kGetStatus},
      {"VerifyTransferFails",
       R"([{"command": "transfer_verify", "kind": "check_condition"}])",
       "ERROR!!! ISP VERIFY Transfer Data Error!!!",
       "ERROR!!! ISP VERIFY Transfer Data Error!!!",
       {kJumped, kWritten},
       1,
       ReaderCommand::kTransferVerify},
      {"VerifyStatusUnread",
       R"([{"command": "get_status", "kind": "check_condition", "skip": 2, "count": 1}])",
       "ERROR!!! GET ISP STATUS ERROR WHEN SEND DATA VERIFY!!!",
       "ERROR!!! GET ISP STATUS ERROR WHEN SEND DATA VERIFY!!!",
       {kJumped, kWritten},
       1,
       ReaderCommand::kGetStatus},
      {"VerifyDiffersThreeTimes",
       R"([{"command": "transfer_verify", "kind": "verify_differs"}])",
       "Error!!! ISP Data Verify Error, Program Fail!!!",
       "Error!!! ISP Data Verify Error, Program Fail!!!",
       {kJumped, kWritten, kRetry1, kWritten, kRetry2, kWritten},
       1,
       ReaderCommand::kGetStatus},
      {"ThirdVerifyAnswersZero",
       R"([{"command": "transfer_verify", "kind": "verify_differs", "count": 2},
           {"command": "get_status", "kind": "answer", "byte": 0, "skip": 6, "count": 1}])",
       "Error!!! ISP reponse status  != 0x5A or 0x33 !!!, Unknow Error Happen!!!",
       "Error! ISP status != 0x5A or 0x33 !, Unknow Error Happen!!!",
       {kJumped, kWritten, kRetry1, kWritten, kRetry2, kWritten},
       1,
       ReaderCommand::kGetStatus},
  };
  return rows;
}

// googletest finds this by argument lookup and names the row in its messages; without it the
// struct would be printed as raw bytes.
void PrintTo(const FailureRow& row, std::ostream* out) {
  *out << row.name;
}

class ProgramFailureTest : public ProgramSequenceTest,
                           public ::testing::WithParamInterface<std::tuple<Transport, FailureRow>> {};

TEST_P(ProgramFailureTest, EndsWithItsBoxLogLineAndCounters) {
  const auto& [transport, row] = GetParam();
  Ready(transport, std::string(R"({"faults": )") + row.faults + "}");
  Run();

  const std::vector<std::string> view = View();
  ASSERT_GE(view.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(view.end() - 3, view.end()),
            (std::vector<std::string>{"hide", "box stop: " + row.box, "destroy"}));
  EXPECT_EQ(ViewOf("box"), std::vector<std::string>{"box stop: " + row.box});
  EXPECT_EQ(ActivityLog, Lines(row.published) + "\n" + row.log);
  ExpectCounters(row.counted, 0, row.counted);
  const std::vector<ReaderCommand> commands = Commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back(), row.last);
  EXPECT_EQ(World().Machine().OpenHandleCount(), 0);
  EXPECT_EQ(World().Machine().LoadedLibraryCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(All, ProgramFailureTest,
                         ::testing::Combine(::testing::ValuesIn(Transports()),
                                            ::testing::ValuesIn(FailureRows())),
                         [](const auto& param) {
                           // googletest allows letters, digits and underscores in these names and
                           // needs them unique, so transport and row are joined, as in
                           // OwnDriverNt_JumpFails.
                           return std::string(std::get<0>(param.param).name) + "_" +
                                  std::get<1>(param.param).name;
                         });

// A full 64 KiB image cannot be described by the 16-bit length of the
// family-0x06 block. The runs refuse it before the sequence; called with it
// anyway, pass-through refuses it unsent and the sequence reports a failed
// write.
TEST_F(ProgramSequenceTest, FullSizeImageOverPassThroughFailsTheWriteUnsent) {
  Ready(TransportOf(TransportKind::PassThrough));
  // Replaces the 40000 bytes that Ready loaded. 65536 is 0x10000 and needs 17 bits; cut to 16 it
  // would read as 0.
  LoadImage(Bytes(65536, 0x11));
  IspProgramSequence(TransportKind::PassThrough, 65536);
  EXPECT_EQ(ViewOf("box"),
            std::vector<std::string>{"box stop: Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!"});
  EXPECT_EQ(Commands(), (std::vector<ReaderCommand>{ReaderCommand::kEnterIsp, ReaderCommand::kGetStatus}));
  // The jump had succeeded, so the unsent write counts as a run and as an error.
  ExpectCounters(1, 0, 1);
}

// Preparation failures: only the member's line (and ASPI's own box), no
// status dialog, no counter, nothing sent to the reader.
class PreparationTest : public ProgramSequenceTest {
 protected:
  // An empty view means that not even the dialog's first progress entry appeared; two of the ASPI
  // tests pass the box they expect instead.
  void ExpectOnlyTheLine(const std::string& line, const std::vector<std::string>& view = {}) {
    EXPECT_EQ(ActivityLog, kStart + "\n" + line);
    EXPECT_EQ(View(), view);
    ExpectCounters(0, 0, 0);
    EXPECT_EQ(World().Machine().OpenHandleCount(), 0);
    EXPECT_EQ(World().Machine().LoadedLibraryCount(), 0);
  }
  // The last three steps of Ready on their own, for tests that stop before a reader is opened or
  // an image loaded.
  void MarkNow() {
    ReplaceActivityLog(kStart);
    before_ = IspCounters;
    Mark();
  }
};

const char* const kNoAspiBox =
    "box exclamation:  No ASPI for WIN32 support detected.\n This program need ASPI in WinMe system.";

TEST_F(PreparationTest, PassThroughWithoutAReaderOpensNoDrive) {
  Start(TransportOf(TransportKind::PassThrough));
  MarkNow();
  Run();
  ExpectOnlyTheLine("ERROR: Access Disk Drive Failed!!!");
  // Discover was not called, so no reader is selected and the run ends before it tries to open a
  // drive.
  EXPECT_EQ(World().Calls("CreateFileA").size(), 0u);
}

TEST_F(PreparationTest, OwnDriverNtWithoutItsDriver) {
  // The Transport is written out here to name HXPORT.SYS in its last field; the run then fails to
  // load the driver, and the reader gets no command.
  Start({"OwnDriverNt", TransportKind::OwnDriverNt, "2000", "{}", 1, "HXPORT.SYS"});
  Discover();
  MarkNow();
  Run();
  ExpectOnlyTheLine("ERROR: Loading HxPort.Sys is Failed!!!");
  EXPECT_EQ(Commands(), std::vector<ReaderCommand>{});
}

TEST_F(PreparationTest, AspiLibraryMissing) {
  // The third argument sets up the machine, here without the ASPI library, so the run fails at
  // loading it and leaves both the box and its log line.
  Start(TransportOf(TransportKind::Aspi), {"{}"}, R"("aspi": false)");
  MarkNow();
  Run();
  ExpectOnlyTheLine("Load WNASPI32.DLL or Get Function Address Fail!!!", {kNoAspiBox});
}

TEST_F(PreparationTest, AspiWithoutHostAdapterUnloadsTheLibrary) {
  Start(TransportOf(TransportKind::Aspi), {"{}"}, R"("aspi": {"adapters": 0})");
  MarkNow();
  Run();
  ExpectOnlyTheLine("No ASPI for WIN32 support detected!!!", {kNoAspiBox});
  // The library did load this time, and with no adapter to use it has to be unloaded before the
  // run returns. The box is the same; just the log line differs.
  EXPECT_EQ(World().Calls("FreeLibrary").size(), 1u);
}

TEST_F(PreparationTest, AspiReaderNoLongerAtItsTarget) {
  Start(TransportOf(TransportKind::Aspi));
  Discover();
  // Changes the target stored at discovery so that it no longer matches the reader. This ends with
  // a log line and no box, unlike the two ASPI failures before it.
  SelectedRecord().aspiTarget = 7;
  MarkNow();
  Run();
  ExpectOnlyTheLine("ERROR: Access Disk Drive Failed!!!");
  EXPECT_EQ(Commands(), std::vector<ReaderCommand>{});
}

}  // namespace
}  // namespace engine
