// ASPI for Win32 on a simulated Windows ME: each operation's request block
// byte for byte, its completion on ASPI's own thread, the results the
// completion routines hand over, ConfirmDevice, and the texts of the
// failures. Runs under ThreadSanitizer as well.
#include "devicelink/aspi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/activity_log.h"
#include "config/update_config.h"
#include "devicelink/transports.h"
#include "discovery/device_table.h"
#include "platform/bytes.h"
#include "platform/headless/recorder.h"
#include "tests/devicelink/win9x_fixture.h"

namespace {

using testsupport::ExclamationBox;

// One reader with two slots: targets 0 and 1 of host adapter 0.
constexpr const char* kWorld = R"({
  "windows": "me",
  "readers": [{"slots": 2, "usb": {"serial": "ASPI00000001"}}]
})";

// The reader's INQUIRY identity: 8 blank vendor characters, product, revision.
constexpr char kIdentity[] = "        USB Reader      01.A";
// The tests copy 28 bytes of this text with memcpy, so its length must be exact: 8 vendor
// characters, 16 of product and 4 of revision. The terminator that sizeof counts is taken off.
static_assert(sizeof kIdentity - 1 == 28);

// Recorded events are JSON text, so the message goes through JsonString before it is compared. The
// leading spaces and the line break are part of the match.
const std::string kNoAspiBox = ExclamationBox(
    headless::JsonString(" No ASPI for WIN32 support detected.\n This program need ASPI in WinMe system."));

// The trace stores a thread as a number, so the caller's id is hashed the same way to be
// comparable with an event's "thread" value.
std::uint64_t ThisThread() {
  return std::hash<std::thread::id>{}(std::this_thread::get_id());
}

class AspiTest : public testsupport::Win9xFixture {
 protected:
  // Writes both identities on every call, so a test that wants other ones has to set them after
  // Start. Identity A matches the simulated reader and identity B is blank.
  void Start(const char* world = kWorld) {
    Load(world);
    std::memcpy(UpdateConfig.IdentityA, kIdentity, 28);
    std::memset(UpdateConfig.IdentityB, ' ', 28);
  }

  // The entry points outlive a world, and LoadAspi loads nothing while it knows both. They are
  // forgotten first so that the library of the current world is really loaded.
  void LoadLibrary() {
    aspi::ForgetEntryPoints();
    ASSERT_EQ(aspi::LoadAspi(), 0);
  }

  // Gives the request blocks in the trace as hex text, oldest first. ExpectPolls and ClearTrace
  // empty the trace, so after either of them index 0 is the next operation's block.
  std::vector<std::string> Blocks() const {
    std::vector<std::string> blocks;
    for (const nlohmann::json& call : Calls("SendASPI32Command")) blocks.push_back(call["in"]);
    return blocks;
  }

  // The 256-byte block an operation must send: every field set as the
  // table says, the rest zero. The data buffer and the completion routine
  // are the transport's own: their addresses are taken from the block sent,
  // and they must be there.
  static std::string Expected(std::uint8_t target, std::uint8_t flags, std::uint32_t bufferLength,
                              const std::vector<std::uint8_t>& cdb, const std::string& sent) {
    // The offsets are those of ASPI's execute-command request: flags at 3, target at 8, buffer
    // length at 12, sense length at 20, command length at 21 and the command itself from 48.
    // Status bytes stay zero because the block is compared as it was sent.
    std::vector<std::uint8_t> srb(256, 0);
    srb[0] = 0x02;
    srb[2] = 0;  // host adapter
    srb[3] = flags;
    srb[8] = target;
    bytes::PutLe32(srb.data() + 12, bufferLength);
    srb[20] = 14;
    srb[21] = static_cast<std::uint8_t>(cdb.size());
    std::copy(cdb.begin(), cdb.end(), srb.begin() + 48);
    std::string hex = sim::HexBytes(srb.data(), srb.size());
    // Two hex digits stand for one byte, so position 32 is byte 16, the buffer address, and
    // position 48 is byte 24, the completion routine. Both vary from run to run; they are checked
    // for not being null and then copied, so that the rest can be compared exactly.
    EXPECT_NE(sent.substr(32, 8), "00000000");
    EXPECT_NE(sent.substr(48, 8), "00000000");
    hex.replace(32, 8, sent.substr(32, 8));
    hex.replace(48, 8, sent.substr(48, 8));
    return hex;
  }

  // The completion ran on a thread that is not the caller's.
  void ExpectCompletedElsewhere() {
    // Suits accepted requests only, since a refused one leaves a send without a completion and the
    // counts would differ. Call it before ExpectPolls, which clears the trace it reads.
    const auto sends = Calls("SendASPI32Command");
    const auto completions = Calls("ASPI completion");
    ASSERT_FALSE(sends.empty());
    ASSERT_EQ(completions.size(), sends.size());
    EXPECT_EQ(sends.back()["thread"], ThisThread());
    EXPECT_NE(completions.back()["thread"], ThisThread());
  }

  // Every poll of the wait since the last request sleeps this long.
  void ExpectPolls(platform::DWORD ms) {
    // Sleeps traced before the request are skipped. A request that completes before the first poll
    // leaves no Sleep event, and the check then passes without comparing anything.
    bool sinceSend = false;
    for (const std::string& line : Machine().Trace()) {
      const nlohmann::json event = nlohmann::json::parse(line);
      if (event.value("call", "") == "SendASPI32Command") sinceSend = true;
      if (sinceSend && event.value("call", "") == "Sleep") {
        EXPECT_EQ(event["ms"], ms);
      }
    }
    // Leaves the trace empty for the next operation, whose block the tests then look up at index
    // 0.
    Machine().ClearTrace();
  }
};

// The order of the operations matters: the reader's status answer depends on what was sent before
// it, 0x9C after entering ISP and 0xA5 after the transfer.
TEST_F(AspiTest, EachOperationSendsItsBlockAndCompletesOnAspisThread) {
  Start();
  LoadLibrary();
  // Set before the transfer because it travels in that command: 0x21 is expected as byte 3 of the
  // transfer's command and afterwards in the reader's own state.
  UpdateConfig.RomSelectCode = 0x21;

  // Target 1 rather than 0 is asked, so that a target left at zero would show both in the block
  // and in foundTarget. The 0x28 in the command is the 40 bytes of the reply buffer.
  EXPECT_TRUE(aspi::Inquiry(0, 1));
  EXPECT_EQ(Blocks().at(0), Expected(1, 0x09, 40, {0x12, 0, 0, 0, 0x28, 0}, Blocks().at(0)));
  EXPECT_EQ(AspiCompletion.foundAdapter, 0);
  EXPECT_EQ(AspiCompletion.foundTarget, 1);
  ExpectCompletedElsewhere();
  ExpectPolls(10);

  // The filler 0xEE occurs in neither value checked below, so both must have come from the reply.
  // The length 528 covers the whole information block.
  std::memset(InfoBlock, 0xEE, sizeof InfoBlock);
  EXPECT_TRUE(aspi::ReadInfoBlock(0, 0));
  EXPECT_EQ(Blocks().at(0),
            Expected(0, 0x09, 528, {0x06, 0x05, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0}, Blocks().at(0)));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(InfoBlock) + 176, 8), "        ");
  EXPECT_EQ(InfoBlock[120], '1');
  ExpectCompletedElsewhere();
  ExpectPolls(10);

  // No data moves, so the buffer length is 0, yet the block still carries the direction-in flag
  // and a buffer address. From here on the wait polls every 100 ms instead of 10.
  EXPECT_TRUE(aspi::EnterIsp(0, 0));
  EXPECT_EQ(Blocks().at(0),
            Expected(0, 0x09, 0, {0x06, 0xBF, 0, 0, 0x08, 0x08, 0, 0, 0, 0, 0, 0}, Blocks().at(0)));
  ExpectCompletedElsewhere();
  ExpectPolls(100);

  std::uint8_t status = 0;
  EXPECT_TRUE(aspi::GetIspStatus(0, 0, status));
  EXPECT_EQ(status, 0x9C);
  EXPECT_EQ(Blocks().at(0),
            Expected(0, 0x09, 28, {0x06, 0xB0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0}, Blocks().at(0)));
  ExpectCompletedElsewhere();
  ExpectPolls(100);

  // 513 bytes: LL LH = 01 02, two blocks, 1024 bytes out from the image buffer.
  for (std::size_t i = 0; i < 1024; ++i) FirmwareImage.bytes[i] = static_cast<std::uint8_t>(i * 13);
  EXPECT_TRUE(aspi::TransferImage(0, 0, FirmwareImage.bytes, 513, 0));
  EXPECT_EQ(Blocks().at(0), Expected(0, 0x11, 1024, {0x06, 0xB1, 0x00, 0x21, 0x01, 0x02, 0x02, 0, 0, 0, 0, 0},
                                     Blocks().at(0)));
  ExpectCompletedElsewhere();
  ExpectPolls(100);
  EXPECT_TRUE(aspi::GetIspStatus(0, 0, status));
  EXPECT_EQ(status, 0xA5);
  // Index 512 is the 513th and last byte of the requested length, and the first one of the second
  // block.
  EXPECT_EQ(ReaderAt(0).Flash()[512], FirmwareImage.bytes[512]);
  EXPECT_EQ(ReaderAt(0).State().romSelectCode, 0x21);

  aspi::UnloadAspi();
}

TEST_F(AspiTest, InquiryAcceptsEitherIdentityByVendorAndProduct) {
  // The last case has the right product in A with a wrong vendor, and the right vendor in B with a
  // wrong product. It must fail: vendor and product have to match within one identity, not across
  // the two.
  struct Case {
    const char* identityA;
    const char* identityB;
    bool found;
  } cases[] = {
      {kIdentity, "                            ", true},
      {"                            ", kIdentity, true},
      {"        USB Reader      9.99", "                            ", true},  // the revision is not compared
      {"OTHER   USB Reader      01.A", "        CARD Reader     01.A", false},
  };
  for (const Case& c : cases) {
    // Start puts the default identities back, so the case's own are copied in after it and before
    // the INQUIRY.
    Start();
    LoadLibrary();
    std::memcpy(UpdateConfig.IdentityA, c.identityA, 28);
    std::memcpy(UpdateConfig.IdentityB, c.identityB, 28);
    EXPECT_EQ(aspi::Inquiry(0, 0), c.found) << c.identityA << "|" << c.identityB;
    aspi::UnloadAspi();
  }
}

TEST_F(AspiTest, RequestsThatFailReportFailure) {
  // Each fault has a count of 1 and is used up by the first request of its kind. That is why
  // EnterIsp fails at the start of the test and succeeds at its end.
  Start(R"({"windows": "me", "readers": [{"faults": [
    {"command": "enter_isp", "kind": "check_condition", "count": 1},
    {"command": "get_status", "kind": "check_condition", "count": 1},
    {"command": "read_info", "kind": "transport_failure", "count": 1}]}]})");
  LoadLibrary();
  EXPECT_FALSE(aspi::EnterIsp(0, 0));
  // A value other than zero, so that the 0 checked below proves that the failed call wrote to the
  // caller's variable.
  std::uint8_t status = 0x77;
  EXPECT_FALSE(aspi::GetIspStatus(0, 0, status));
  EXPECT_EQ(status, 0);  // the reply's first byte, handed out all the same
  EXPECT_TRUE(AspiCompletion.failed);
  // The read copies the reply buffer into the information block either way.
  std::memset(InfoBlock, 0xEE, sizeof InfoBlock);
  // The first and the last of the 528 bytes are looked at: the 0xEE filler has given way to a
  // zeroed reply buffer over the full length.
  EXPECT_FALSE(aspi::ReadInfoBlock(0, 0));
  EXPECT_EQ(InfoBlock[0], 0);
  EXPECT_EQ(InfoBlock[527], 0);
  // Nothing answers at target 5.
  EXPECT_FALSE(aspi::Inquiry(0, 5));
  // The next request clears the failure.
  EXPECT_TRUE(aspi::EnterIsp(0, 0));
  EXPECT_FALSE(AspiCompletion.failed);
  const auto completions = Calls("ASPI completion");
  // Even the request to the absent target 5 completes through the callback, so five requests give
  // five completions. In ASPI's terms, status 4 is a request ended with an error, target status 2
  // is a check condition, and host adapter status 0x11 at index 3 is the selection timeout of
  // target 5.
  ASSERT_EQ(completions.size(), 5u);
  EXPECT_EQ(completions[0]["status"], 4);
  EXPECT_EQ(completions[0]["targStat"], 2);
  EXPECT_EQ(completions[3]["haStat"], 0x11);
  aspi::UnloadAspi();
}

TEST_F(AspiTest, ARequestRefusedAtOnceFailsWithoutWaiting) {
  // The list names requests by their position: the first two are refused and the third, EnterIsp
  // below, goes through.
  Start(R"({"windows": "me", "readers": [{}], "aspi": {"refuse": [0, 1]}})");
  LoadLibrary();
  Machine().ClearTrace();
  EXPECT_FALSE(aspi::Inquiry(0, 0));
  std::uint8_t status = 0;
  EXPECT_FALSE(aspi::GetIspStatus(0, 0, status));
  // No completion routine ran for the refused request, so the flag must have been set on the
  // sending side.
  EXPECT_TRUE(AspiCompletion.failed);
  // A refused request never completes, so a wait would have nothing to end it. These checks stand
  // before EnterIsp, which is accepted and completes.
  EXPECT_TRUE(Calls("Sleep").empty());
  EXPECT_TRUE(Calls("ASPI completion").empty());
  EXPECT_EQ(Calls("SendASPI32Command").at(1)["result"], 0xE5);
  EXPECT_TRUE(aspi::EnterIsp(0, 0));
  aspi::UnloadAspi();
}

TEST_F(AspiTest, AFullSizedImageIsRefusedWithoutSending) {
  Start();
  LoadLibrary();
  // The command carries the length in two bytes, whose largest value is 65535; 65536 would be sent
  // as 00 00. The call must therefore fail before a block reaches ASPI.
  EXPECT_FALSE(aspi::TransferImage(0, 0, FirmwareImage.bytes, 65536, 0));
  EXPECT_TRUE(Blocks().empty());
  aspi::UnloadAspi();
}

TEST_F(AspiTest, LoadingNeedsTheLibraryAndBothEntryPoints) {
  // The result tells the failures apart: 1 when the library itself is missing, 2 when it loads but
  // lacks one of the two entry points.
  struct Case {
    const char* aspi;
    int result;
  } cases[] = {
      {"true", 0},
      {"false", 1},
      {R"({"exports": ["GetASPI32SupportInfo"]})", 2},
      {R"({"exports": ["SendASPI32Command"]})", 2},
  };
  for (const Case& c : cases) {
    Start((std::string(R"({"windows": "me", "readers": [{}], "aspi": )") + c.aspi + "}").c_str());
    aspi::ForgetEntryPoints();
    EXPECT_EQ(aspi::LoadAspi(), c.result) << c.aspi;
    // Counted before UnloadAspi, so for result 2 LoadAspi itself must have freed the library it
    // had just loaded.
    EXPECT_EQ(Machine().LoadedLibraryCount(), c.result == 0 ? 1 : 0) << c.aspi;
    aspi::UnloadAspi();
  }
  // With both entry points known, loading again loads nothing.
  Start();
  LoadLibrary();
  // Cleared after the first load so that the trace holds only what follows. The single FreeLibrary
  // at the end shows that the second LoadAspi took no further hold on the library.
  Machine().ClearTrace();
  EXPECT_EQ(aspi::LoadAspi(), 0);
  EXPECT_TRUE(Calls("LoadLibraryA").empty());
  aspi::UnloadAspi();
  EXPECT_EQ(Calls("FreeLibrary").size(), 1u);
}

TEST_F(AspiTest, SupportNeedsAnAdapterAndTheCompletedStatus) {
  // Both conditions count. Status 232 fails although adapters are not set to 0, and status 1
  // passes with 3 adapters, so the count need not be exactly one.
  struct Case {
    const char* aspi;
    bool ok;
  } cases[] = {
      {"true", true},
      {R"({"adapters": 0})", false},
      {R"({"support_status": 232})", false},
      {R"({"adapters": 3, "support_status": 1})", true},
  };
  for (const Case& c : cases) {
    Start((std::string(R"({"windows": "me", "readers": [{}], "aspi": )") + c.aspi + "}").c_str());
    LoadLibrary();
    EXPECT_EQ(aspi::AspiSupportOk(), c.ok) << c.aspi;
    aspi::UnloadAspi();
  }
}

class AspiConfirmDeviceTest : public AspiTest {
 protected:
  // The selected record as discovery left it for the reader at (0, 0).
  void Discover(const char* world = kWorld) {
    // The block is read first because FillDeviceRecord is given only the record's index and builds
    // on what the read left behind. Clearing the trace last means that the tests count
    // ConfirmDevice's own requests.
    Start(world);
    LoadLibrary();
    ASSERT_TRUE(aspi::ReadInfoBlock(0, 0));
    FillDeviceRecord(0);
    DeviceTable.records[0].slotCount = 1;
    DeviceTable.count = 1;
    DeviceTable.selected = 0;
    Machine().ClearTrace();
  }
};

TEST_F(AspiConfirmDeviceTest, TheSameReaderIsConfirmedAndTheIdentitiesAreRestored) {
  Discover();
  // This identity does not match the reader, yet the device is confirmed: the comparison runs
  // against the selected record. ConfirmDevice borrows the configured identities for that and must
  // put them back.
  std::memcpy(UpdateConfig.IdentityA, "ABCDEFGH0123456789ABCDEF9.99", 28);
  EXPECT_EQ(aspi::ConfirmDevice(0, 0), 0);
  EXPECT_EQ(std::string(UpdateConfig.IdentityA, 28), "ABCDEFGH0123456789ABCDEF9.99");
  EXPECT_EQ(std::string(UpdateConfig.IdentityB, 28), std::string(28, ' '));
  EXPECT_EQ(Blocks().size(), 2u);
  EXPECT_TRUE(Events().empty());
  aspi::UnloadAspi();
}

TEST_F(AspiConfirmDeviceTest, AnotherIdentityAtTheTargetIsRefusedWithoutReadingTheBlock) {
  Discover();
  // Exactly 16 characters, padded with blanks, because the field is compared without a terminator
  // being written here.
  std::memcpy(DeviceTable.records[0].inqProduct, "Other Reader    ", 16);
  EXPECT_EQ(aspi::ConfirmDevice(0, 0), 1);
  ASSERT_EQ(Blocks().size(), 1u);
  // Hex position 96 is byte 48 of the block, the first byte of the command.
  EXPECT_EQ(Blocks()[0].substr(96, 2), "12");  // only the INQUIRY
  EXPECT_TRUE(Events().empty());
  aspi::UnloadAspi();
}

TEST_F(AspiConfirmDeviceTest, AnotherSerialIsRefused) {
  Discover();
  // Changes the last of the serial's 12 characters. The INQUIRY still matches, so the difference
  // is found only after the information block is read, hence two requests. A mismatch is silent;
  // no box is shown.
  DeviceTable.records[0].serial[11] = '9';
  EXPECT_EQ(aspi::ConfirmDevice(0, 0), 1);
  EXPECT_EQ(Blocks().size(), 2u);
  EXPECT_TRUE(Events().empty());
  aspi::UnloadAspi();
}

TEST_F(AspiConfirmDeviceTest, AnUnreadableBlockShowsTheStatusBox) {
  // The skip of 1 lets the read made by Discover through, and the fault then meets the one made by
  // ConfirmDevice.
  Discover(R"({"windows": "me", "readers": [{"faults": [
    {"command": "read_info", "kind": "check_condition", "skip": 1}]}]})");
  EXPECT_EQ(aspi::ConfirmDevice(0, 0), 1);
  EXPECT_EQ(Events(), std::vector<std::string>{ExclamationBox("\"Windows ASPI status Error\"")});
  aspi::UnloadAspi();
}

TEST_F(AspiConfirmDeviceTest, OpenLinkShowsTheTextsOfEachFailureAndUnloads) {
  // OpenLink's result names the step that failed: 1 loading, 2 the support check, 3 confirming the
  // reader. Steps 1 and 2 share one box but log different lines; step 3 only logs.
  struct Case {
    const char* aspi;
    bool sameReader;
    int result;
    const char* log;
    bool box;
  } cases[] = {
      {"false", true, 1, "\nLoad WNASPI32.DLL or Get Function Address Fail!!!", true},
      {R"({"exports": ["GetASPI32SupportInfo"]})", true, 1,
       "\nLoad WNASPI32.DLL or Get Function Address Fail!!!", true},
      {R"({"adapters": 0})", true, 2, "\nNo ASPI for WIN32 support detected!!!", true},
      {R"({"support_status": 232})", true, 2, "\nNo ASPI for WIN32 support detected!!!", true},
      {"true", false, 3, "\nERROR: Access Disk Drive Failed!!!", false},
      {"true", true, 0, "", false},
  };
  for (const Case& c : cases) {
    // The record comes from a world where the reader can be read; the world
    // under test is then loaded over it.
    Discover();
    aspi::UnloadAspi();
    // Makes the record disagree with the reader in the new world, whose serial begins with 'A', so
    // that confirming fails while loading and support succeed.
    if (!c.sameReader) DeviceTable.records[0].serial[0] = 'X';
    // Kept in a local copy across Start and put back afterwards, since OpenLink confirms the
    // reader against the selected record.
    const DeviceRecord record = DeviceTable.records[0];
    Start(
        (std::string(
             R"({"windows": "me", "readers": [{"slots": 2, "usb": {"serial": "ASPI00000001"}}], "aspi": )") +
         c.aspi + "}")
            .c_str());
    DeviceTable.records[0] = record;
    DeviceTable.selected = 0;
    // The events of earlier cases stay in the list, so only those added from this index on belong
    // to this case.
    const std::size_t boxesBefore = Events().size();
    EXPECT_EQ(AspiLink().OpenLink(), c.result) << c.aspi;
    EXPECT_EQ(ActivityLog, c.log) << c.aspi;
    const std::vector<std::string> events = Events();
    EXPECT_EQ(std::vector<std::string>(events.begin() + static_cast<long>(boxesBefore), events.end()),
              c.box ? std::vector<std::string>{kNoAspiBox} : std::vector<std::string>{})
        << c.aspi;
    // Checked before CloseLink: a failed OpenLink must already have unloaded the library.
    // CloseLink is then called after failures too and has to cope with nothing being loaded.
    EXPECT_EQ(Machine().LoadedLibraryCount(), c.result == 0 ? 1 : 0) << c.aspi;
    AspiLink().CloseLink();
    EXPECT_EQ(Machine().LoadedLibraryCount(), 0);
  }
}

TEST_F(AspiTest, TheScansLoadFailureWritesItsLineThenShowsTheBox) {
  Start();
  // Unlike OpenLink, which writes to the activity log, this path writes its line to standard
  // output. The expected list also fixes the order, line before box.
  aspi::ReportLoadFailure();
  EXPECT_EQ(Events(), (std::vector<std::string>{
                          "{\"event\":\"stdout\",\"text\":" +
                              headless::JsonString("Load WNASPI32.DLL or Get Function Address Fail \n") + "}",
                          kNoAspiBox}));
}

TEST_F(AspiTest, TheLinkHasNoDriverToOpen) {
  Start();
  // The result is 1 although nothing was tried: the empty trace below shows that neither
  // OpenDriver nor CloseDriver made a traced call.
  EXPECT_EQ(AspiLink().OpenDriver(), 1);
  AspiLink().CloseDriver();
  EXPECT_EQ(AspiLink().Kind(), TransportKind::Aspi);
  EXPECT_TRUE(Machine().Trace().empty());
}

}  // namespace
