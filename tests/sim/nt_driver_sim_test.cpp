// The simulated Windows 2000 driver: present only when the world installs
// it, opened unshared, strict about its three requests, serving one reader.
#include <gtest/gtest.h>

#include <vector>

#include "platform/address32.h"
#include "platform/bytes.h"
#include "platform/kernel.h"
#include "sim/machine.h"
#include "sim/nt_driver.h"
#include "sim/reader.h"

namespace {

using platform::DWORD;
using platform::HANDLE;

constexpr const char* kDriverPath = "\\\\.\\HXPORT";

std::unique_ptr<sim::Machine> World(const std::string& json) {
  std::string error;
  auto machine = sim::Machine::FromWorld(nlohmann::json::parse(json), error);
  EXPECT_NE(machine, nullptr) << error;
  return machine;
}

// Share mode 0, unlike the drive letters, which are opened shared for reading and writing. The
// driver's device refuses a sharing open.
HANDLE OpenDriver(sim::Machine& machine) {
  return machine.CreateFileA(kDriverPath, platform::GENERIC_READ | platform::GENERIC_WRITE, 0, nullptr,
                             platform::OPEN_EXISTING, 0, 0);
}

// A request block and the buffer its reply address names.
struct Call {
  // The control code given to the call. The block repeats it in its first field, and the driver
  // compares the two, so a test can set them apart.
  DWORD code = 0;
  // A fixed 65552 bytes: a header of 16 (code at 0, length at 4, mode at 8, reply address at 12)
  // and room for the largest image, 65536. The full size is sent even for requests that carry no
  // image.
  std::vector<std::uint8_t> block = std::vector<std::uint8_t>(65552);
  std::uint8_t reply[4] = {};
  // The length claimed to the driver, not the size of reply, which has bytes to spare for the test
  // that claims 2.
  DWORD outLength = 0;
};

// Leaves the reply address at 0. A Call is returned and copied by value, and its reply array moves
// with it, so an address stored here could point into an object that is gone; Send fills it in. A
// transfer answers nothing, the other requests one byte.
Call Make(DWORD code, std::uint32_t length = 0, std::uint32_t mode = 0) {
  Call c;
  c.code = code;
  c.outLength = code == sim::hxport::kTransferImage ? 0u : 1u;
  bytes::PutLe32(c.block.data(), code);
  bytes::PutLe32(c.block.data() + 4, length);
  bytes::PutLe32(c.block.data() + 8, mode);
  return c;
}

// Writes the reply address anew on each call, so the same Call can be sent more than once. The
// input length is the block's own size, which lets a test shorten it by resizing.
platform::BOOL Send(sim::Machine& machine, HANDLE h, Call& c) {
  // The address is taken where the block lives for good, just before the call.
  bytes::PutLe32(c.block.data() + 12, platform::ToAddress32(c.reply));
  DWORD returned = 0;
  return machine.DeviceIoControl(h, c.code, c.block.data(), static_cast<DWORD>(c.block.size()), c.reply,
                                 c.outLength, &returned, nullptr);
}

// The section may be true, false or an object. Leaving it out means the same as false, and an
// empty object installs the driver with its defaults.
TEST(NtDriverSim, PresentOnlyWhenTheWorldInstallsIt) {
  for (const char* world : {R"({"windows":"2000"})", R"({"windows":"2000","drivers":{"hxport":false}})"}) {
    auto machine = World(world);
    EXPECT_EQ(OpenDriver(*machine), platform::INVALID_HANDLE_VALUE) << world;
  }
  auto machine = World(R"({"windows":"2000","drivers":{"hxport":{}}})");
  const HANDLE h = OpenDriver(*machine);
  EXPECT_NE(h, platform::INVALID_HANDLE_VALUE);
  machine->CloseHandle(h);
}

// The second open fails while the first handle is held, and works again once that is closed. This
// is normal exclusion and leaves no violation; the single one expected comes from asking for a
// shared open, which is refused even though the device is free by then.
TEST(NtDriverSim, OpensUnsharedOnceAtATime) {
  auto machine = World(R"({"windows":"2000","drivers":{"hxport":true}})");
  const HANDLE first = OpenDriver(*machine);
  ASSERT_NE(first, platform::INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenDriver(*machine), platform::INVALID_HANDLE_VALUE);
  machine->CloseHandle(first);
  const HANDLE again = OpenDriver(*machine);
  EXPECT_NE(again, platform::INVALID_HANDLE_VALUE);
  machine->CloseHandle(again);
  EXPECT_EQ(machine->CreateFileA(kDriverPath, platform::GENERIC_READ | platform::GENERIC_WRITE,
                                 platform::FILE_SHARE_READ, nullptr, platform::OPEN_EXISTING, 0, 0),
            platform::INVALID_HANDLE_VALUE);
  EXPECT_EQ(machine->Violations(),
            std::vector<std::string>{
                "CreateFileA \\\\.\\HXPORT: the driver's device opens for reading and writing, "
                "unshared, without flags"});
  EXPECT_EQ(machine->OpenHandleCount(), 0);
}

// Reader indexes start at 0, so "reader":1 is the second one, and the first must stay untouched.
TEST(NtDriverSim, ServesTheReaderItWasInstalledFor) {
  auto machine = World(R"({"windows":"2000","readers":[{},{}],"drivers":{"hxport":{"reader":1}}})");
  const HANDLE h = OpenDriver(*machine);
  Call enter = Make(sim::hxport::kEnterIsp);
  Call status = Make(sim::hxport::kGetIspStatus);
  EXPECT_EQ(Send(*machine, h, enter), 1);
  EXPECT_EQ(Send(*machine, h, status), 1);
  // The status byte follows the reader's progress: 0x9C after entering, 0xA5 once the image has
  // been transferred.
  EXPECT_EQ(status.reply[0], 0x9C);
  std::vector<std::uint8_t> image(700);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i ^ 0x5A);
  // The driver takes the image length in bytes, so 700 needs no rounding to blocks of 512 as it
  // does with pass-through. The rest of the block must stay zero.
  Call transfer = Make(sim::hxport::kTransferImage, 700, 0);
  std::copy(image.begin(), image.end(), transfer.block.begin() + 16);
  EXPECT_EQ(Send(*machine, h, transfer), 1);
  EXPECT_EQ(Send(*machine, h, status), 1);
  EXPECT_EQ(status.reply[0], 0xA5);
  machine->CloseHandle(h);
  const std::vector<std::uint8_t>& flash = machine->Readers()[1]->Flash();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
  EXPECT_TRUE(machine->Readers()[0]->Log().empty());
  // One log entry for each request sent: enter, status, transfer, status.
  EXPECT_EQ(machine->Readers()[1]->Log().size(), 4u);
  EXPECT_TRUE(machine->Violations().empty());
}

// A malformed block fails the call, records one violation and isn't passed on to the reader.
TEST(NtDriverSim, RequestsThatDifferFromTheBlockAreViolations) {
  // Changes one byte of a copy. At offset 0 the value 0x08 turns the code field 0x222004 into
  // 0x222008, a valid code that isn't the call's. Data starts at 16, so 16 + 512 is the first byte
  // after an image of 512.
  const auto with = [](Call c, std::size_t offset, std::uint8_t value) {
    c.block[offset] = value;
    return c;
  };
  struct Case {
    const char* what;
    Call call;
    const char* violation;
  };
  Call wrongCode = Make(sim::hxport::kEnterIsp);
  // Only the call's code changes and the block still says kEnterIsp. The driver reports the
  // unknown code, not the mismatch, so that check comes first.
  wrongCode.code = 0x222010;
  Call shortBlock = Make(sim::hxport::kGetIspStatus);
  // 65552 less the 16 bytes of the header: the size of the largest image alone, without room for
  // the fields before it.
  shortBlock.block.resize(65536);
  Call longReply = Make(sim::hxport::kGetIspStatus);
  longReply.outLength = 2;
  Call transferReply = Make(sim::hxport::kTransferImage, 512);
  transferReply.outLength = 1;
  Case cases[] = {
      {"control code", wrongCode, "HXPORT 0x222010: not a request of the driver"},
      {"block size", shortBlock, "HXPORT 0x222008: the input is 65536 bytes, the request block is 65552"},
      {"code field", with(Make(sim::hxport::kEnterIsp), 0, 0x08),
       "HXPORT 0x222004: the code field is 0x222008, not the call's control code"},
      {"reply length", longReply, "HXPORT 0x222008: the output is 2 bytes, the reply is 1"},
      {"length on status", with(Make(sim::hxport::kGetIspStatus), 4, 1),
       "HXPORT 0x222008: length, mode and data must be 0"},
      {"data on enter", with(Make(sim::hxport::kEnterIsp), 100, 1),
       "HXPORT 0x222004: length, mode and data must be 0"},
      {"transfer output", transferReply, "HXPORT 0x22200C: the output is 1 bytes, a transfer answers none"},
      {"mode", Make(sim::hxport::kTransferImage, 512, 2),
       "HXPORT 0x22200C: length 512 and mode 2: at most 65536 bytes, mode 0 or 1"},
      {"after the image", with(Make(sim::hxport::kTransferImage, 512), 16 + 512, 1),
       "HXPORT 0x22200C: the bytes after the image are not 0"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Violations pile up on a machine, so each row gets its own and can expect exactly one.
    auto machine = World(R"({"windows":"2000","readers":[{}],"drivers":{"hxport":true}})");
    const HANDLE h = OpenDriver(*machine);
    EXPECT_EQ(Send(*machine, h, c.call), 0);
    EXPECT_EQ(machine->Violations(), std::vector<std::string>{c.violation});
    EXPECT_TRUE(machine->Readers()[0]->Log().empty());
    machine->CloseHandle(h);
  }
}

// Calls DeviceIoControl directly, because Send would overwrite the address with the right one. The
// address used here is valid memory, and is refused only because it differs from the call's output
// buffer.
TEST(NtDriverSim, ReplyAddressMustNameTheOutputBuffer) {
  auto machine = World(R"({"windows":"2000","readers":[{}],"drivers":{"hxport":true}})");
  const HANDLE h = OpenDriver(*machine);
  Call c = Make(sim::hxport::kGetIspStatus);
  std::uint8_t elsewhere[1] = {};
  bytes::PutLe32(c.block.data() + 12, platform::ToAddress32(elsewhere));
  DWORD returned = 0;
  EXPECT_EQ(machine->DeviceIoControl(h, c.code, c.block.data(), 65552, c.reply, 1, &returned, nullptr), 0);
  EXPECT_EQ(
      machine->Violations(),
      std::vector<std::string>{"HXPORT 0x222008: the reply address is not the output buffer of the call"});
  machine->CloseHandle(h);
}

// The driver has no status or sense to hand back, so all three faults look alike to the caller:
// the call returns 0. Only the clock tells a hang apart, at 30 seconds, although the request block
// has no timeout field.
TEST(NtDriverSim, ReaderFaultsFailTheCall) {
  struct Case {
    const char* kind;
    std::uint64_t micros;
  } cases[] = {{"check_condition", 0}, {"transport_failure", 0}, {"hang", 30000000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto machine =
        World(std::string(R"({"windows":"2000","drivers":{"hxport":true},"readers":[{"faults":[)") +
              R"({"command":"enter_isp","kind":")" + c.kind + R"("}]}]})");
    const HANDLE h = OpenDriver(*machine);
    Call enter = Make(sim::hxport::kEnterIsp);
    EXPECT_EQ(Send(*machine, h, enter), 0);
    EXPECT_EQ(machine->Clock().Micros(), c.micros);
    machine->CloseHandle(h);
    EXPECT_TRUE(machine->Violations().empty());
  }
  // The driver is installed but the world has no reader. Opening still works and the request
  // fails, without a violation, since the tool did nothing wrong.
  auto lonely = World(R"({"windows":"2000","drivers":{"hxport":true}})");
  const HANDLE h = OpenDriver(*lonely);
  Call enter = Make(sim::hxport::kEnterIsp);
  EXPECT_EQ(Send(*lonely, h, enter), 0);
  lonely->CloseHandle(h);
  EXPECT_TRUE(lonely->Violations().empty());
}

// The index must name an existing reader: with one reader in the world only 0 is valid, so 1 is
// refused. The message states how many there are.
TEST(NtDriverSim, InvalidDriverSectionsNameTheField) {
  struct Case {
    const char* world;
    const char* error;
  } cases[] = {
      {R"({"drivers":[]})", "drivers: expected an object"},
      {R"({"drivers":{"hxport":1}})", "drivers.hxport: expected true, false or an object"},
      {R"({"drivers":{"hxport":{"port":1}}})", "drivers.hxport.port: unknown field"},
      {R"({"readers":[{}],"drivers":{"hxport":{"reader":1}}})",
       "drivers.hxport.reader: expected the index of one of the world's 1 readers"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(sim::Machine::FromWorld(nlohmann::json::parse(c.world), error), nullptr) << c.world;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
