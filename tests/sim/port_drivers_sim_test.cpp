// The simulated port drivers on their own: which are present, how they
// open, the requests they accept and answer, and what they refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/address32.h"
#include "platform/bytes.h"
#include "platform/kernel.h"
#include "sim/machine.h"
#include "sim/reader.h"

namespace {

using platform::DWORD;
using platform::HANDLE;

// The access mask passed by each open in this file. The tests vary only the path, the share mode
// and the flags, so a refused open is never down to the access asked for.
constexpr DWORD kReadWrite = platform::GENERIC_READ | platform::GENERIC_WRITE;
// On Windows 98 QN20DISK opens only with this flag, while QNDKPDRV on 98 and QN20DISK on Me refuse
// it. The table in EachDriverOpensOnlyAsTheToolOpensIt holds these pairs.
constexpr DWORD kDeleteOnClose = platform::FILE_FLAG_DELETE_ON_CLOSE;

// Turns the JSON text into a machine. A world that FromWorld refuses fails the test with its
// message and still returns null, which callers dereference unchecked, so pass only worlds meant
// to be valid. Text that is not JSON throws from parse instead.
std::unique_ptr<sim::Machine> World(const std::string& json) {
  std::string error;
  auto machine = sim::Machine::FromWorld(nlohmann::json::parse(json), error);
  EXPECT_NE(machine, nullptr) << error;
  // Tracing goes on before the caller can open a handle, so the trace holds the first driver load
  // too. TheUsb20DriverUnloadsWhenItsHandleCloses compares the whole list of driver events and
  // depends on this.
  if (machine != nullptr) machine->EnableTrace(true);
  return machine;
}

// Opens with share mode 0, which the drivers here require. A case that needs another share mode
// has to call CreateFileA itself.
HANDLE Open(sim::Machine& machine, const char* path, DWORD flags = 0) {
  return machine.CreateFileA(path, kReadWrite, 0, nullptr, platform::OPEN_EXISTING, flags, 0);
}

// A numbered request whose buffer is `buffer`.
std::vector<std::uint8_t> Numbered(std::uint32_t number, std::uint32_t parameter1, std::uint32_t parameter2,
                                   const void* buffer) {
  // Four little-endian words: number, two parameters, buffer address. In parameter2 the top byte
  // picks the reader and the next byte the slot, so 0x01000000 is reader 1, slot 0, and 0x00010000
  // is reader 0, slot 1. The low byte holds a block count or a transfer mode, depending on the
  // request.
  std::vector<std::uint8_t> block(16);
  bytes::PutLe32(block.data(), number);
  bytes::PutLe32(block.data() + 4, parameter1);
  bytes::PutLe32(block.data() + 8, parameter2);
  bytes::PutLe32(block.data() + 12, platform::ToAddress32(buffer));
  return block;
}

// A 40-byte request 3 carrying a 12-byte command block.
std::vector<std::uint8_t> Command(std::uint32_t reader, const std::vector<std::uint8_t>& cdb,
                                  std::uint32_t direction, std::uint32_t length, const void* buffer) {
  // The vector starts as zeros, and that matters: bytes 8 to 11 and 24 to 27 are not written below
  // and must stay 0 in a well-formed request. The fields are the number at 0, the reader at 4, the
  // command at 12, the direction at 28, the length at 32 and the address at 36.
  std::vector<std::uint8_t> block(40);
  bytes::PutLe32(block.data(), 3);
  bytes::PutLe32(block.data() + 4, reader);
  // The copy has no bounds check. A 12-byte command fills bytes 12 to 23, and one longer than 28
  // bytes would run past the end of the block.
  std::copy(cdb.begin(), cdb.end(), block.begin() + 12);
  bytes::PutLe32(block.data() + 28, direction);
  bytes::PutLe32(block.data() + 32, length);
  bytes::PutLe32(block.data() + 36, platform::ToAddress32(buffer));
  return block;
}

// Keeps the call's result and its returned byte count together, because a driver may write more
// bytes through the address than it reports as returned.
struct Call {
  int result;
  DWORD returned;
};

// Sends one request and waits for it, as no overlapped structure is passed. The block is taken by
// value, so the call gets a writable copy and a table entry or shared vector stays as it was.
Call Control(sim::Machine& machine, HANDLE handle, DWORD code, std::vector<std::uint8_t> block, void* out,
             DWORD outLength) {
  // Starts at a value that no test expects, so a count that was never written cannot pass for a
  // real one.
  DWORD returned = 0xFFFF;
  const int result = machine.DeviceIoControl(handle, code, block.data(), static_cast<DWORD>(block.size()),
                                             out, outLength, &returned, nullptr);
  return {result, returned};
}

// The status read in the form this file sends to QN20DISK. Byte 4 must be 08; the malformed cases
// change it to 07 to have the reader refuse the block.
const std::vector<std::uint8_t> kStatusRead = {0x06, 0xB0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0};
// The jump to the ISP loader. Byte 5 is 08 on this driver's path, and the same block with 00 there
// is a violation.
const std::vector<std::uint8_t> kEnterIsp = {0x06, 0xBF, 0, 0, 0x08, 0x08, 0, 0, 0, 0, 0, 0};

// A driver set to false and one left out of the section both fail to open.
TEST(PortDriversSim, OnlyTheInstalledDriversOpen) {
  auto machine =
      World(R"({"windows": "98", "drivers": {"kb_mrdr": true, "qndkpdrv": false}, "readers": [{}]})");
  const HANDLE kb = Open(*machine, "\\\\.\\KB_MRDR");
  EXPECT_NE(kb, platform::INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open(*machine, "\\\\.\\QNDKPDRV"), platform::INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open(*machine, "\\\\.\\QN20DISK", kDeleteOnClose), platform::INVALID_HANDLE_VALUE);
  // Unshared: a second open fails while the first is open.
  EXPECT_EQ(Open(*machine, "\\\\.\\KB_MRDR"), platform::INVALID_HANDLE_VALUE);
  machine->CloseHandle(kb);
  // Opening an absent driver, or one already held open, is an ordinary failure and leaves no
  // violation. Opening a present driver in the wrong way does leave one, as the next test checks.
  EXPECT_TRUE(machine->Violations().empty());
}

TEST(PortDriversSim, EachDriverOpensOnlyAsTheToolOpensIt) {
  struct Case {
    const char* windows;
    const char* path;
    DWORD share;
    DWORD flags;
    bool opens;
  } cases[] = {
      {"98", "\\\\.\\QNDKPDRV", 0, 0, true},
      {"98", "\\\\.\\QNDKPDRV", 0, kDeleteOnClose, false},
      {"98", "\\\\.\\QNDKPDRV", platform::FILE_SHARE_READ, 0, false},
      {"98", "\\\\.\\QN20DISK", 0, kDeleteOnClose, true},
      {"98", "\\\\.\\QN20DISK", 0, 0, false},
      {"me", "\\\\.\\QN20DISK", 0, 0, true},
      {"me", "\\\\.\\QN20DISK", 0, kDeleteOnClose, false},
  };
  // Each case builds its own machine, so the violation count starts at 0 and no handle from an
  // earlier case blocks an unshared open.
  for (const Case& c : cases) {
    auto machine = World(std::string(R"({"windows": ")") + c.windows +
                         R"(", "drivers": {"qndkpdrv": true, "qn20disk": true}, "readers": [{}]})");
    // Calls CreateFileA directly because Open fixes the share mode at 0, and one case needs
    // FILE_SHARE_READ.
    const HANDLE handle =
        machine->CreateFileA(c.path, kReadWrite, c.share, nullptr, platform::OPEN_EXISTING, c.flags, 0);
    EXPECT_EQ(handle != platform::INVALID_HANDLE_VALUE, c.opens)
        << c.windows << " " << c.path << " " << c.flags;
    // Both drivers are installed in this world, so a refusal comes from the share mode or the
    // flags and is recorded exactly once.
    EXPECT_EQ(machine->Violations().size(), c.opens ? 0u : 1u) << c.windows << " " << c.path;
    if (c.opens) machine->CloseHandle(handle);
  }
}

// The drivers section overrides what the readers would give. Request 10 answers the configured 12
// although the world has two readers. In slot_counts, null leaves reader 0 with its own 2 slots
// and 6 replaces the count of reader 1.
TEST(PortDriversSim, NumberedRequestsAnswerThroughTheBuffersAddress) {
  auto machine = World(R"({"windows": "98",
    "drivers": {"qndkpdrv": {"device_count": 12, "slot_counts": [null, 6]}},
    "readers": [{"slots": 2, "usb20_fw_revision": "02 11 03 04 05 06 07 08"}, {"usb": {"serial": "BBBBBBBBBBB1"}}]})");
  const HANDLE h = Open(*machine, "\\\\.\\QNDKPDRV");
  std::uint8_t reply[8];
  // Filling with EE shows that the driver writes all eight bytes: the answer is 0c followed by
  // seven zeros, with no EE left behind.
  std::memset(reply, 0xEE, sizeof reply);
  EXPECT_EQ(Control(*machine, h, 65, Numbered(10, 0, 0, reply), reply, 8).result, 1);
  EXPECT_EQ(sim::HexBytes(reply, 8), "0c00000000000000");
  EXPECT_EQ(Control(*machine, h, 65, Numbered(11, 0, 0x00000000, reply), reply, 8).result, 1);
  EXPECT_EQ(reply[0], 2);
  EXPECT_EQ(Control(*machine, h, 65, Numbered(11, 0, 0x01000000, reply), reply, 8).result, 1);
  EXPECT_EQ(reply[0], 6);
  // Output length 1, eight bytes written all the same.
  std::memset(reply, 0, sizeof reply);
  const Call revision = Control(*machine, h, 65, Numbered(26, 0, 0, reply), reply, 1);
  EXPECT_EQ(revision.result, 1);
  EXPECT_EQ(revision.returned, 1u);
  EXPECT_EQ(sim::HexBytes(reply, 8), "0211030405060708");
  std::uint8_t block[512] = {};
  // Parameter2 0x01000001 asks reader 1 for one block, which matches the 512-byte output length.
  // With the low byte at 2, or with another address in parameter1, the request is a violation.
  EXPECT_EQ(Control(*machine, h, 65, Numbered(31, 0x0007FF00, 0x01000001, block), block, 512).result, 1);
  EXPECT_EQ(block[120], '1');
  // A reader the world does not have fails without a violation.
  EXPECT_EQ(Control(*machine, h, 65, Numbered(1, 0x0007FF00, 0x05000001, block), block, 512).result, 0);
  machine->CloseHandle(h);
  EXPECT_TRUE(machine->Violations().empty());
}

TEST(PortDriversSim, AHangingReaderFailsAfterTheDriversTimeout) {
  auto machine = World(R"({"windows": "98", "drivers": {"qndkpdrv": true},
    "readers": [{"faults": [{"command": "get_status", "kind": "hang"}]}]})");
  const HANDLE h = Open(*machine, "\\\\.\\QNDKPDRV");
  std::uint8_t reply[8] = {};
  // Request 21 is the status request, so the fault keyed to get_status catches it.
  EXPECT_EQ(Control(*machine, h, 65, Numbered(21, 0, 0, reply), reply, 1).result, 0);
  // The timeout is 30 seconds on the machine's own clock. The exact comparison works because the
  // reader has no device_time section and its latency and transfer rate stay 0, so nothing else
  // adds time.
  EXPECT_EQ(machine->Clock().Micros(), 30000000u);
  machine->CloseHandle(h);
}

// Each entry breaks one rule of the numbered requests. They go to KB_MRDR here, which takes
// control code 65 and the 16-byte block just as QNDKPDRV does.
TEST(PortDriversSim, MalformedNumberedRequestsAreViolations) {
  std::uint8_t buffer[512] = {};
  // Gives one case a real buffer that is not the output buffer: the address inside the block has
  // to be that of the buffer passed to the call.
  std::uint8_t other[8] = {};
  struct Case {
    const char* what;
    DWORD code;
    std::vector<std::uint8_t> block;
    void* out;
    DWORD outLength;
  } cases[] = {
      {"control code 66", 66, Numbered(10, 0, 0, buffer), buffer, 8},
      {"15-byte block", 65, std::vector<std::uint8_t>(15), buffer, 8},
      {"unknown number", 65, Numbered(99, 0, 0, buffer), buffer, 8},
      {"address of another buffer", 65, Numbered(10, 0, 0, other), buffer, 8},
      {"output length", 65, Numbered(11, 0, 0, buffer), buffer, 4},
      {"slot 1", 65, Numbered(20, 0, 0x00010000, buffer), buffer, 1},
      {"reader in the count request", 65, Numbered(10, 0, 0x01000000, buffer), buffer, 8},
      {"read at another address", 65, Numbered(31, 0, 0x00000001, buffer), buffer, 512},
      {"read of two blocks", 65, Numbered(31, 0x0007FF00, 0x00000002, buffer), buffer, 512},
      {"transfer mode 2", 65, Numbered(22, 100, 0x00000002, buffer), buffer, 0},
      {"transfer of 0 bytes", 65, Numbered(22, 0, 0, buffer), buffer, 0},
      {"status with a parameter", 65, Numbered(21, 1, 0, buffer), buffer, 1},
  };
  for (Case& c : cases) {
    auto machine = World(R"({"windows": "98", "drivers": {"kb_mrdr": true}, "readers": [{}]})");
    const HANDLE h = Open(*machine, "\\\\.\\KB_MRDR");
    EXPECT_EQ(Control(*machine, h, c.code, c.block, c.out, c.outLength).result, 0) << c.what;
    // Exactly one violation is expected, so a request must be refused at the first broken rule and
    // not be reported twice.
    EXPECT_EQ(machine->Violations().size(), 1u) << c.what;
    machine->CloseHandle(h);
  }
}

TEST(PortDriversSim, TheUsb20DriverCarriesCommandBlocks) {
  auto machine =
      World(R"({"windows": "98", "drivers": {"qn20disk": {"device_count": 3}}, "readers": [{}, {}]})");
  const HANDLE h = Open(*machine, "\\\\.\\QN20DISK", kDeleteOnClose);
  std::uint8_t reply[8] = {};
  // On Windows 98 this driver has its own numbering under control code 66: request 1 counts the
  // devices and request 2 the slots, where the other drivers use 10 and 11 under code 65. The
  // answer is the configured 3, not the world's two readers.
  EXPECT_EQ(Control(*machine, h, 66, Numbered(1, 0, 0, reply), reply, 8).result, 1);
  EXPECT_EQ(reply[0], 3);
  EXPECT_EQ(Control(*machine, h, 66, Numbered(2, 0, 0x01000000, reply), reply, 8).result, 1);
  EXPECT_EQ(reply[0], 1);
  std::uint8_t scratch[8] = {};
  // The jump has no data phase, so direction and length are both 0. The scratch buffer only
  // supplies an address.
  EXPECT_EQ(Control(*machine, h, 66, Command(1, kEnterIsp, 0, 0, scratch), scratch, 0).result, 1);
  // The status read moves 28 bytes through the address and returns 8.
  std::uint8_t status[28];
  // The EE fill makes the check of byte 27 meaningful: it can only be 0 if the transfer reached
  // the end of the 28 bytes, beyond the output length of 8.
  std::memset(status, 0xEE, sizeof status);
  const Call read = Control(*machine, h, 66, Command(1, kStatusRead, 1, 28, status), status, 8);
  EXPECT_EQ(read.result, 1);
  EXPECT_EQ(read.returned, 8u);
  EXPECT_EQ(status[0], 0x9C);
  EXPECT_EQ(status[27], 0);
  // Reader 0 stays in normal mode, which shows that the reader field at byte 4 of the block
  // steered the jump to reader 1 alone.
  EXPECT_EQ(machine->Readers()[0]->Mode(), sim::ReaderMode::kNormal);
  EXPECT_EQ(machine->Readers()[1]->Mode(), sim::ReaderMode::kIspLoader);
  machine->CloseHandle(h);
  EXPECT_TRUE(machine->Violations().empty());
}

TEST(PortDriversSim, MalformedUsb20RequestsAreViolations) {
  std::uint8_t buffer[528] = {};
  std::vector<std::uint8_t> trailing = Command(0, kStatusRead, 1, 28, buffer);
  // The command starts at byte 12 and is 12 bytes long, so index 25 lies in the gap of bytes 24 to
  // 27 before the direction field, which has to stay 0.
  trailing[12 + 13] = 1;
  const std::vector<std::uint8_t> wrongLength = {0x06, 0xB0, 0, 0, 0x07, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<std::uint8_t> passThroughJump = {0x06, 0xBF, 0, 0, 0x08, 0x00, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* what;
    DWORD code;
    std::vector<std::uint8_t> block;
    DWORD outLength;
  } cases[] = {
      {"control code 65", 65, Numbered(1, 0, 0, buffer), 8},
      {"16-byte request 3", 66, Numbered(3, 0, 0, buffer), 8},
      {"40-byte request 2", 66,
       [&] {
         // Command always writes request number 3, so the number is overwritten afterwards.
         // Request 2 takes the 16-byte form, and a 40-byte block with that number is refused.
         std::vector<std::uint8_t> b = Command(0, kStatusRead, 1, 28, buffer);
         bytes::PutLe32(b.data(), 2);
         return b;
       }(),
       8},
      {"a byte after the command block", 66, trailing, 8},
      {"direction 3", 66, Command(0, kStatusRead, 3, 28, buffer), 8},
      {"status read returning 28", 66, Command(0, kStatusRead, 1, 28, buffer), 28},
      {"no data phase with a length", 66, Command(0, kEnterIsp, 0, 8, buffer), 0},
      {"the reader refuses the block", 66, Command(0, wrongLength, 1, 28, buffer), 8},
      // The forms of pass-through: this driver always reads 28 and jumps with 08.
      {"status read of 8 bytes", 66, Command(0, kStatusRead, 1, 8, buffer), 8},
      {"jump with byte 5 = 00", 66, Command(0, passThroughJump, 0, 0, buffer), 0},
      {"slot count naming a slot", 66, Numbered(2, 0, 0x00010000, buffer), 8},
  };
  // A new machine for each case also means a new reader, so neither reader mode nor violations
  // carry over.
  for (Case& c : cases) {
    auto machine = World(R"({"windows": "98", "drivers": {"qn20disk": true}, "readers": [{}]})");
    const HANDLE h = Open(*machine, "\\\\.\\QN20DISK", kDeleteOnClose);
    EXPECT_EQ(Control(*machine, h, c.code, c.block, buffer, c.outLength).result, 0) << c.what;
    EXPECT_EQ(machine->Violations().size(), 1u) << c.what;
    machine->CloseHandle(h);
  }
}

// The same driver name behaves differently on Me: it opens without the delete-on-close flag and
// takes control code 65 with request 10, as the other two drivers do.
TEST(PortDriversSim, OnMeTheUsb20DriverTakesTheNumberedRequests) {
  auto machine = World(R"({"windows": "me", "drivers": {"qn20disk": true}, "readers": [{}]})");
  const HANDLE h = Open(*machine, "\\\\.\\QN20DISK");
  std::uint8_t reply[8] = {};
  EXPECT_EQ(Control(*machine, h, 65, Numbered(10, 0, 0, reply), reply, 8).result, 1);
  EXPECT_EQ(reply[0], 1);
  EXPECT_EQ(Control(*machine, h, 66, Numbered(1, 0, 0, reply), reply, 8).result, 0);
  // Comparing the whole list, and not just its size, also shows that the accepted request before
  // it added nothing.
  EXPECT_EQ(machine->Violations(), std::vector<std::string>{"QN20DISK control code 66 is not 65"});
  machine->CloseHandle(h);
}

TEST(PortDriversSim, TheUsb20DriverUnloadsWhenItsHandleCloses) {
  auto machine = World(R"({"windows": "98", "drivers": {"qn20disk": true}, "readers": [{}]})");
  // Two rounds show that the driver can be loaded again after it has unloaded. With one round, a
  // driver that stayed gone would go unnoticed.
  for (int round = 0; round < 2; ++round) {
    const HANDLE h = Open(*machine, "\\\\.\\QN20DISK", kDeleteOnClose);
    ASSERT_NE(h, platform::INVALID_HANDLE_VALUE);
    machine->CloseHandle(h);
  }
  std::vector<std::string> events;
  for (const std::string& line : machine->Trace()) {
    const nlohmann::json event = nlohmann::json::parse(line);
    // Trace lines are JSON objects of several kinds. Only those with a driver field count here, so
    // other events cannot disturb the expected order.
    if (event.contains("driver")) events.push_back(event["event"]);
  }
  EXPECT_EQ(events, (std::vector<std::string>{"loaded", "unloaded", "loaded", "unloaded"}));
}

TEST(PortDriversSim, InvalidDriverSectionsAreRefusedWithAMessage) {
  struct Case {
    const char* drivers;
    const char* error;
  } cases[] = {
      {R"([])", "drivers: expected an object"},
      {R"({"kb_mrdr": 3})", "drivers.kb_mrdr: expected true, false or an object"},
      {R"({"kb_mrdr": {"device_count": 300}})", "drivers.kb_mrdr.device_count: expected a number 0..255"},
      {R"({"qndkpdrv": {"slot_counts": 2}})",
       "drivers.qndkpdrv.slot_counts: expected an array of numbers 0..255 or null, one per reader"},
      {R"({"qn20disk": {"readers": 2}})", "drivers.qn20disk.readers: unknown field"},
  };
  for (const Case& c : cases) {
    std::string error;
    // The case text becomes the value of the drivers key, so the first case parses as {"drivers":
    // []}. A refused world gives null and a message that starts with the dotted path of the bad
    // field.
    EXPECT_EQ(sim::Machine::FromWorld(nlohmann::json::parse(std::string(R"({"drivers": )") + c.drivers + "}"),
                                      error),
              nullptr);
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
