// The simulated machine's drives: letters from the world, the strict
// reading of IOCTL_SCSI_PASS_THROUGH, routing to a reader's logical unit,
// the status, sense and timeout a request comes back with.
#include "sim/drives.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/bytes.h"
#include "platform/kernel.h"
#include "sim/machine.h"
#include "sim/reader.h"

namespace {

using platform::DWORD;
using platform::HANDLE;

// EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so fit only
// functions returning void. A refused world therefore prints its error and the null pointer still
// reaches the caller.
std::unique_ptr<sim::Machine> World(const std::string& json) {
  std::string error;
  auto machine = sim::Machine::FromWorld(nlohmann::json::parse(json), error);
  EXPECT_NE(machine, nullptr) << error;
  return machine;
}

// The reverse of World: the world must be refused, and the message left in error is handed back
// for comparison. The JSON itself has to be well formed, since parse throws before FromWorld sees
// it.
std::string WorldError(const std::string& json) {
  std::string error;
  EXPECT_EQ(sim::Machine::FromWorld(nlohmann::json::parse(json), error), nullptr) << json;
  return error;
}

// Builds the device path, such as \\.\E: for 'E'. Access, sharing and flags are exactly the
// combination the simulated machine accepts for a drive; the last test shows that reading alone is
// recorded as a violation. The caller owns the handle and closes it.
HANDLE OpenDrive(sim::Machine& machine, char letter) {
  const std::string path = std::string("\\\\.\\") + letter + ":";
  return machine.CreateFileA(path.c_str(), platform::GENERIC_READ | platform::GENERIC_WRITE,
                             platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE, nullptr,
                             platform::OPEN_EXISTING, 0, 0);
}

// A pass-through request laid out by hand as the tool sends it.
struct Request {
  // One buffer serves as input and output: the 44-byte structure, a gap to 48, 24 bytes of sense
  // at 48..71, a gap to 80, then the data. After a call it holds the answer, with the SCSI status
  // in byte 2.
  std::vector<std::uint8_t> buffer;
  // Kept apart from the buffer's size, because a reading request passes just the 44-byte structure
  // as input while a writing one passes the whole buffer.
  DWORD inLength;
  DWORD outLength;
};

// Lays out a request that passes the strict reading when the command, direction and timeout fit.
// An INQUIRY with transfer 36 gets a buffer of 80 + 36 = 116 bytes, input length 44 and output
// length 116. An image block of 512 bytes goes out with 592 for both lengths, since its data must
// travel with the input.
Request Make(std::vector<std::uint8_t> cdb, bool dataIn, std::uint32_t transfer, std::uint32_t timeout) {
  Request r{std::vector<std::uint8_t>(80 + transfer), dataIn ? 44u : 80u + transfer, 80u + transfer};
  std::uint8_t* b = r.buffer.data();
  // The offsets are those of the 32-bit SCSI_PASS_THROUGH, written as numbers so that the test
  // doesn't depend on how the host compiler pads a structure: Length at 0, TargetId at 4,
  // CdbLength at 6, SenseInfoLength at 7, DataIn at 8.
  bytes::PutLe16(b, 44);
  b[4] = 1;
  b[6] = 12;
  b[7] = 24;
  b[8] = dataIn ? 1 : 0;
  bytes::PutLe32(b + 12, transfer);
  // TimeOutValue counts seconds; the hang test below turns 30 into 30000000 microseconds on the
  // clock.
  bytes::PutLe32(b + 16, timeout);
  bytes::PutLe32(b + 20, 80);
  bytes::PutLe32(b + 24, 48);
  // Short command blocks are padded with zeros to 12 bytes. The field at offset 28 has room for
  // 16, and its last four bytes keep the zeros of the fresh buffer, which the strict reading
  // insists on.
  cdb.resize(12);
  std::copy(cdb.begin(), cdb.end(), b + 28);
  return r;
}

Request Inquiry() {
  return Make({0x12, 0, 0, 0, 0x24}, true, 36, 2);
}

// The result is that of the DeviceIoControl call alone. A command the device refuses can still
// return 1 here, so callers also look at the status in buffer[2]. The answer overwrites the
// request in place.
platform::BOOL Send(sim::Machine& machine, HANDLE h, Request& r) {
  DWORD returned = 0;
  return machine.DeviceIoControl(h, platform::IOCTL_SCSI_PASS_THROUGH, r.buffer.data(), r.inLength,
                                 r.buffer.data(), r.outLength, &returned, nullptr);
}

// Takes the length explicitly, since INQUIRY text is padded with spaces and has no terminating
// zero.
std::string Text(const std::uint8_t* p, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Letters named anywhere in the world are set aside before the defaults are dealt out. The first
// reader names none: D and Z belong to drives, E and K to the second reader, so its three slots
// become F, G and H although it stands first in the list. The world also shows that case and the
// colon are optional in a letter.
TEST(Drives, LettersComeFromTheWorldAndDefaultsFillTheGaps) {
  const std::string world = R"({"windows":"xp",
      "drives":[{"letter":"D:","type":"cdrom"},{"letter":"z","type":"network"}],
      "readers":[{"slots":3},{"slots":2,"letters":["E:","K"]}]})";
  auto machine = World(world);
  std::vector<std::vector<char>> letters;
  std::string error;
  ASSERT_TRUE(sim::ReaderDriveLetters(*machine, nlohmann::json::parse(world), letters, error)) << error;
  EXPECT_EQ(letters, (std::vector<std::vector<char>>{{'F', 'G', 'H'}, {'E', 'K'}}));
  // GetLogicalDrives has bit 0 for A, so C gives 1 << 2 = 4. C is in the mask without being listed
  // in the world, as it is the system disk.
  const auto bit = [](char c) { return 1u << (c - 'A'); };
  EXPECT_EQ(machine->GetLogicalDrives(),
            bit('C') | bit('D') | bit('E') | bit('F') | bit('G') | bit('H') | bit('K') | bit('Z'));
}

// Each message starts with the path of the offending field, with indexes counted from 0. In the
// row with five readers of five slots, at most 23 letters follow C and the first four readers take
// 20 of them, so the shortage is reported at readers[4].
TEST(Drives, InvalidWorldsNameTheField) {
  struct Case {
    const char* world;
    const char* error;
  } cases[] = {
      {R"({"drives":{}})", "drives: expected an array"},
      {R"({"drives":[{"letter":"C:","type":"cdrom"}]})",
       "drives[0].letter: expected a drive letter such as \"E:\" (A to Z, C is the system disk)"},
      {R"({"drives":[{"letter":"D:","type":"tape"}]})",
       "drives[0].type: expected \"fixed\", \"cdrom\" or \"network\""},
      {R"({"drives":[{"letter":"D:"}]})", "drives[0]: needs a type"},
      {R"({"drives":[{"letter":"D:","type":"network","inquiry":{}}]})",
       "drives[0].inquiry: a network drive answers no INQUIRY"},
      {R"({"drives":[{"letter":"D:","type":"cdrom","inquiry":{"vendor":"TOO LONG VENDOR"}}]})",
       "drives[0].inquiry.vendor: expected text of at most 8 printable characters"},
      {R"({"drives":[{"letter":"D:","type":"cdrom"},{"letter":"d","type":"fixed"}]})",
       "drives[1].letter: drive D: is taken twice"},
      {R"({"readers":[{"slots":2,"letters":["E:"]}]})",
       "readers[0].letters: expected an array of 2 drive letters, one per slot"},
      {R"({"readers":[{"letters":["E:"]},{"letters":["e"]}]})",
       "readers[1].letters[0]: drive E: is taken twice"},
      {R"({"readers":[{"letters":["E::"]}]})",
       "readers[0].letters[0]: expected a drive letter such as \"E:\" (A to Z, C is the system disk)"},
      {R"({"readers":[{"slots":5},{"slots":5},{"slots":5},{"slots":5},{"slots":5}]})",
       "readers[4]: no drive letter left for its slots"},
      {R"({"readers":{}})", "readers: expected an array"},
      {R"({"readers":[5]})", "readers[0]: expected an object"},
      {R"({"readers":[{"usb":{"serial":"1"}}]})",
       "readers[0].usb.serial: expected text of exactly 12 printable characters"},
  };
  for (const Case& c : cases) EXPECT_EQ(WorldError(c.world), c.error) << c.world;
}

// A request of the wrong shape fails the call, leaves one violation and doesn't reach the reader.
// Checking stops at the first difference: the "enter direction" row has DataIn 0 and also an input
// length of 80 instead of 44, yet only DataIn is reported.
TEST(Drives, PassThroughThatDiffersFromTheLayoutIsAViolation) {
  struct Case {
    const char* what;
    Request request;
    const char* violation;
  };
  // Takes the request by value and changes one byte of the copy. The wider fields are
  // little-endian, so the byte at their offset is the low one: value 30 at offset 16 makes
  // TimeOutValue 30. Offset 40 is 28 + 12, the first byte of the command field beyond the 12 in
  // use.
  const auto with = [](Request r, std::size_t offset, std::uint8_t value) {
    r.buffer[offset] = value;
    return r;
  };
  // Changes only the lengths claimed in the call and leaves the buffer's size alone, so that the
  // fields inside the structure stay correct and the length check is what answers.
  const auto lengths = [](Request r, DWORD in, DWORD out) {
    r.inLength = in;
    r.outLength = out;
    return r;
  };
  const std::string prefix = "E: IOCTL_SCSI_PASS_THROUGH: ";
  Case cases[] = {
      {"Length", with(Inquiry(), 0, 40), "Length is 40, the request takes 44"},
      {"TargetId", with(Inquiry(), 4, 0), "TargetId is 0, the request takes 1"},
      {"CdbLength", with(Inquiry(), 6, 6), "CdbLength is 6, the request takes 12"},
      {"SenseInfoLength", with(Inquiry(), 7, 32), "SenseInfoLength is 32, the request takes 24"},
      {"DataBufferOffset", with(Inquiry(), 20, 64), "DataBufferOffset is 64, the request takes 80"},
      {"SenseInfoOffset", with(Inquiry(), 24, 44), "SenseInfoOffset is 44, the request takes 48"},
      {"Cdb tail", with(Inquiry(), 40, 1), "Cdb bytes 12..15 are not 0"},
      {"DataIn", with(Inquiry(), 8, 0), "INQUIRY: DataIn is 0, the request takes 1"},
      {"transfer", with(Inquiry(), 12, 40), "INQUIRY: DataTransferLength is 40, the request takes 36"},
      {"timeout", with(Inquiry(), 16, 30), "INQUIRY: TimeOutValue is 30, the request takes 2"},
      {"input", lengths(Inquiry(), 80, 116), "INQUIRY: the input length is 80, the request takes 44"},
      {"output", lengths(Inquiry(), 44, 120), "INQUIRY: the output length is 120, the request takes 116"},
      {"status timeout", Make({0x06, 0xB0, 0, 0, 8}, true, 8, 2),
       "06 B0: TimeOutValue is 2, the request takes 30"},
      {"enter direction", Make({0x06, 0xBF, 0, 0, 8}, false, 0, 2),
       "06 BF: DataIn is 0, the request takes 1"},
      {"image blocks", Make({0x06, 0xB1, 0, 0, 0xE8, 0x03, 2}, false, 1000, 30),
       "06 B1: DataTransferLength is 1000, an image goes as 512 to 65536 bytes in blocks of 512"},
      {"image input", lengths(Make({0x06, 0xB1, 0, 0, 0, 2, 1}, false, 512, 30), 44, 592),
       "06 B1: the input length is 44, the request takes 592"},
      {"sense area", lengths(with(Make({0x06, 0xB1, 0, 0, 0, 2, 1}, false, 512, 30), 50, 1), 592, 592),
       "06 B1: bytes 44..79 (sense area and gaps) are not 0"},
      {"unknown", Make({0x28}, true, 512, 2), "command 28 00 is none the tool sends"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh machine for each row, because violations and the reader's log accumulate over a
    // machine's life and both are compared whole.
    auto machine = World(R"({"windows":"xp","readers":[{}]})");
    const HANDLE h = OpenDrive(*machine, 'E');
    EXPECT_EQ(Send(*machine, h, c.request), 0);
    EXPECT_EQ(machine->Violations(), std::vector<std::string>{prefix + c.violation});
    EXPECT_TRUE(machine->Readers()[0]->Log().empty());
    machine->CloseHandle(h);
  }
}

// Two layers can object, with different results. A foreign control code fails the call itself. A
// well-shaped request whose command bytes the reader doesn't accept completes with 1 and reports
// the refusal in its status, but is recorded as a violation too.
TEST(Drives, OtherControlCodesAndBlocksTheReaderRefusesAreViolations) {
  auto machine = World(R"({"windows":"xp","readers":[{}]})");
  const HANDLE h = OpenDrive(*machine, 'E');
  Request r = Inquiry();
  DWORD returned = 0;
  // This is the code that the driver in nt_driver_sim_test.cpp takes for kEnterIsp; a drive letter
  // has no use for it.
  EXPECT_EQ(machine->DeviceIoControl(h, 0x222004, r.buffer.data(), r.inLength, r.buffer.data(), r.outLength,
                                     &returned, nullptr),
            0);
  // The shape is the tool's, but the block is not one the reader takes.
  Request wrong = Make({0x12, 0, 0, 0, 0x20}, true, 36, 2);
  EXPECT_EQ(Send(*machine, h, wrong), 1);
  // Status 2 is CHECK CONDITION. The message prints the command bytes in hex, so "byte 4 is 20"
  // means 0x20 where 0x24 (36, the transfer length) is due.
  EXPECT_EQ(wrong.buffer[2], 2);
  EXPECT_EQ(
      machine->Violations(),
      (std::vector<std::string>{"E: control code 0x222004 is not IOCTL_SCSI_PASS_THROUGH",
                                "E: 12 00 00 00 20 00 00 00 00 00 00 00 in 36: byte 4 is 20, the reader "
                                "expects 24"}));
  machine->CloseHandle(h);
}

// The unit is decided by the letter that was opened, not by anything in the request: all three
// requests are identical, and E, F and G arrive in the one reader's log as units 0, 1 and 2.
TEST(Drives, EachSlotIsTheReadersLogicalUnit) {
  auto machine = World(R"({"windows":"xp","readers":[{"slots":3}]})");
  for (unsigned lun = 0; lun < 3; ++lun) {
    const HANDLE h = OpenDrive(*machine, static_cast<char>('E' + lun));
    Request r = Inquiry();
    EXPECT_EQ(Send(*machine, h, r), 1);
    EXPECT_EQ(r.buffer[2], 0);
    // DataTransferLength is an output as well: it comes back as the number of bytes actually
    // moved, here the full 36.
    EXPECT_EQ(bytes::GetLe32(r.buffer.data() + 12), 36u);
    // Offset 88 is byte 8 of the data at 80. The 28 bytes are vendor (8), product (16) and
    // revision (4), padded with spaces; this reader's vendor is blank.
    EXPECT_EQ(Text(r.buffer.data() + 88, 28), "        USB Reader      01.A");
    EXPECT_EQ(machine->Readers()[0]->Log().back().lun, lun);
    machine->CloseHandle(h);
  }
  EXPECT_TRUE(machine->Violations().empty());
}

// A fault the world prescribes is not the tool's mistake: the call succeeds, the status says CHECK
// CONDITION and no violation is recorded. A caller that looked at the result of the call alone
// would take this for success.
TEST(Drives, CheckConditionComesBackWithStatusAndSense) {
  auto machine =
      World(R"({"windows":"xp","readers":[{"faults":[{"command":"read_info","kind":"check_condition"}]}]})");
  const HANDLE h = OpenDrive(*machine, 'E');
  Request r = Make({0x06, 0x05, 0, 0, 0, 0, 0, 0, 0x80}, true, 528, 2);
  EXPECT_EQ(Send(*machine, h, r), 1);
  EXPECT_EQ(r.buffer[2], 2);
  EXPECT_EQ(bytes::GetLe32(r.buffer.data() + 12), 0u);
  // Fixed-format sense data: key 5 in byte 2 and code 0x24 in byte 12. The length byte 0x0a means
  // ten more bytes after the first eight, so 18 are meaningful and the last six of the 24 are
  // zero.
  EXPECT_EQ(sim::HexBytes(r.buffer.data() + 48, 24), "700005000000000a00000000240000000000000000000000");
  // No data came, so the area keeps its zeros: 528 bytes are 1056 hex digits.
  EXPECT_EQ(sim::HexBytes(r.buffer.data() + 80, 528), std::string(1056, '0'));
  machine->CloseHandle(h);
  EXPECT_TRUE(machine->Violations().empty());
}

// A hang fails the whole call, unlike a check condition, after the request's own TimeOutValue has
// been charged to the clock: 30 seconds are 30000000 microseconds. The clock is virtual, so the
// test doesn't wait.
TEST(Drives, HangCostsTheRequestsTimeoutAndFailsTheCall) {
  auto machine = World(R"({"windows":"xp","readers":[{"faults":[{"command":"get_status","kind":"hang"}]}]})");
  const HANDLE h = OpenDrive(*machine, 'E');
  Request r = Make({0x06, 0xB0, 0, 0, 8}, true, 8, 30);
  EXPECT_EQ(Send(*machine, h, r), 0);
  EXPECT_EQ(machine->Clock().Micros(), 30000000u);
  machine->CloseHandle(h);
}

TEST(Drives, ImageReachesTheReader) {
  auto machine = World(R"({"windows":"xp","readers":[{}]})");
  const HANDLE h = OpenDrive(*machine, 'E');
  Request enter = Make({0x06, 0xBF, 0, 0, 8}, true, 0, 2);
  // ASSERT, because the transfer below builds on this command having gone through.
  ASSERT_EQ(Send(*machine, h, enter), 1);
  // Bytes 4 and 5 hold the image length, low byte first: 0x0258 is 600. That needs two blocks of
  // 512, hence the 2 in byte 6 and the transfer of 1024; bytes 600..1023 stay zero.
  Request transfer = Make({0x06, 0xB1, 0, 0, 0x58, 0x02, 2}, false, 1024, 30);
  for (std::size_t i = 0; i < 600; ++i) transfer.buffer[80 + i] = static_cast<std::uint8_t>(i + 1);
  EXPECT_EQ(Send(*machine, h, transfer), 1);
  EXPECT_EQ(transfer.buffer[2], 0);
  const std::vector<std::uint8_t>& flash = machine->Readers()[0]->Flash();
  // The comparison reads the request's buffer after the call, which relies on an outgoing
  // request's data being left as it was.
  EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + 600, transfer.buffer.begin() + 80));
  EXPECT_EQ(flash[600], 0);
  machine->CloseHandle(h);
  EXPECT_TRUE(machine->Violations().empty());
}

// Pass-through sends the jump with byte 5 = 00 and clears its buffer for
// every transfer: the other paths' forms are violations here.
TEST(Drives, PassThroughTakesOnlyItsOwnJumpAndZerosAfterTheImage) {
  auto machine = World(R"({"windows":"xp","readers":[{}]})");
  const HANDLE h = OpenDrive(*machine, 'E');
  Request jump = Make({0x06, 0xBF, 0, 0, 8, 8}, true, 0, 2);
  // The request has the right shape, so the call returns 1, and the reader's objection to byte 5
  // shows only in the status and the violation. The reader still accepts the proper form
  // afterwards.
  EXPECT_EQ(Send(*machine, h, jump), 1);
  EXPECT_EQ(jump.buffer[2], 2);
  Request enter = Make({0x06, 0xBF, 0, 0, 8}, true, 0, 2);
  ASSERT_EQ(Send(*machine, h, enter), 1);
  Request transfer = Make({0x06, 0xB1, 0, 0, 0x58, 0x02, 2}, false, 1024, 30);
  // The last byte of the transfer. The image ends at 600, so 1024 - 600 = 424 bytes follow it and
  // a single nonzero one among them is enough for refusal.
  transfer.buffer[80 + 1023] = 0x01;
  EXPECT_EQ(Send(*machine, h, transfer), 1);
  EXPECT_EQ(transfer.buffer[2], 2);
  EXPECT_EQ(machine->Readers()[0]->Flash()[0], 0);
  EXPECT_EQ(
      machine->Violations(),
      (std::vector<std::string>{
          "E: 06 BF 00 00 08 08 00 00 00 00 00 00 in 0: byte 5 is 08, the reader expects 00",
          "E: 06 B1 00 00 58 02 02 00 00 00 00 00 out 1024: the 424 bytes after the image are not all 0"}));
  machine->CloseHandle(h);
}

// Drives that are no reader must answer plausibly, since the tool meets them when it goes through
// the letters. C exists without being named in the world. F overrides vendor and product but keeps
// the 2.10 that the fixed disk C also reports.
TEST(Drives, OtherDrivesAnswerAsTheyWould) {
  auto machine = World(R"({"windows":"xp","drives":[
      {"letter":"D:","type":"cdrom"},
      {"letter":"F:","type":"fixed","inquiry":{"vendor":"SPARE","product":"SECOND DISK"}},
      {"letter":"Z:","type":"network"}]})");
  struct Case {
    char letter;
    const char* identity;  // INQUIRY bytes 8..35
    // The first INQUIRY byte, the peripheral device type: 0 is a disk, 5 a CD-ROM.
    std::uint8_t type;
  } cases[] = {
      {'C', "SYSDISK FIXED DISK 40GB 2.10", 0x00},
      {'D', "OPTICAL CD-ROM 52X      1.00", 0x05},
      {'F', "SPARE   SECOND DISK     2.10", 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    const HANDLE h = OpenDrive(*machine, c.letter);
    Request inquiry = Inquiry();
    EXPECT_EQ(Send(*machine, h, inquiry), 1);
    EXPECT_EQ(inquiry.buffer[2], 0);
    EXPECT_EQ(inquiry.buffer[80], c.type);
    EXPECT_EQ(Text(inquiry.buffer.data() + 88, 28), c.identity);
    // A command meant for the reader. These drives refuse it with CHECK CONDITION, and sending it
    // to them counts as no violation.
    Request info = Make({0x06, 0x05, 0, 0, 0, 0, 0, 0, 0x80}, true, 528, 2);
    EXPECT_EQ(Send(*machine, h, info), 1);
    EXPECT_EQ(info.buffer[2], 2);
    machine->CloseHandle(h);
  }
  // A network drive can be opened, but a pass-through request on it fails as a call instead of
  // returning a status.
  const HANDLE network = OpenDrive(*machine, 'Z');
  ASSERT_NE(network, platform::INVALID_HANDLE_VALUE);
  Request inquiry = Inquiry();
  EXPECT_EQ(Send(*machine, network, inquiry), 0);
  machine->CloseHandle(network);
  EXPECT_TRUE(machine->Violations().empty());
  EXPECT_EQ(machine->OpenHandleCount(), 0);
}

// Both refusals return INVALID_HANDLE_VALUE and record a violation. In the messages the first
// colon belongs to the path \\.\E: and the second separates it from the text.
TEST(Drives, DrivesOpenOnlyAsTheToolOpensThemOnTheNtFamily) {
  auto xp = World(R"({"windows":"xp","readers":[{}]})");
  EXPECT_EQ(xp->CreateFileA("\\\\.\\E:", platform::GENERIC_READ, platform::FILE_SHARE_READ, nullptr,
                            platform::OPEN_EXISTING, 0, 0),
            platform::INVALID_HANDLE_VALUE);
  EXPECT_EQ(xp->Violations(),
            std::vector<std::string>{
                "CreateFileA \\\\.\\E:: a drive is opened for reading and writing, shared for both, without "
                "flags"});
  auto w98 = World(R"({"windows":"98","readers":[{}]})");
  EXPECT_EQ(OpenDrive(*w98, 'E'), platform::INVALID_HANDLE_VALUE);
  EXPECT_EQ(w98->Violations(),
            std::vector<std::string>{
                "CreateFileA \\\\.\\E:: the Windows 95 family opens no drive for device requests"});
  // An open that fails must not count as a handle, or the tally of open handles could not come
  // back to 0.
  EXPECT_EQ(w98->OpenHandleCount(), 0);
}

}  // namespace
