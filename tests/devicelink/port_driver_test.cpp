// The numbered port-driver requests, byte for byte as the driver receives
// them, on a simulated Windows 98 with the maker's port driver.
#include "devicelink/port_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "devicelink/transports.h"
#include "discovery/device_table.h"
#include "sim/reader.h"
#include "tests/devicelink/win9x_fixture.h"

namespace {

using testsupport::AddressOf;
using testsupport::Bytes;
using testsupport::ExclamationBox;

// Four readers; reader 1 fails its first information-block read, reader 3 has three slots.
constexpr const char* kWorld = R"({
  "windows": "98",
  "drivers": {"qndkpdrv": true},
  "readers": [
    {"usb": {"serial": "AAAAAAAAAAA0"}},
    {"usb": {"serial": "BBBBBBBBBBB1"}, "faults": [{"command": "read_info", "kind": "check_condition", "count": 1}]},
    {"usb": {"serial": "CCCCCCCCCCC2"}},
    {"usb": {"serial": "DDDDDDDDDDD3"}, "slots": 3}
  ]
})";

// Each request is a 16-byte input of four little-endian words: the request number, a parameter, a
// word with the reader's index in its top byte, and the address of the buffer. Replies and image
// data go through that address, not through the request's own buffers.
class PortDriverTest : public testsupport::Win9xFixture {
 protected:
  void Open(const char* world = kWorld) {
    Load(world);
    // The name has to be set before the open, which derives the device path \\.\QNDKPDRV from it.
    SetDriverFileName("QNDKPDRV.PDR");
    ASSERT_EQ(OpenPortDriver(false), 0);
  }

  // The one DeviceIoControl the operation made: code, input and output length.
  void ExpectOneRequest(const std::string& in, platform::DWORD outLength) {
    // This counts every request in the trace, so a test must call it before making a second
    // request, or clear the trace first.
    const auto calls = Calls("DeviceIoControl");
    ASSERT_EQ(calls.size(), 1u);
    // The control code is the same for all operations; what tells them apart is the number in the
    // first input word.
    EXPECT_EQ(calls[0]["code"], 65);
    EXPECT_EQ(calls[0]["in"], in);
    EXPECT_EQ(calls[0]["outLength"], outLength);
  }

  // The reply buffers are the driver link's own: their address is the one
  // the request carries, and the simulated driver refuses any other.
  static std::string ItsAddress(const std::string& in) { return in.substr(24); }
};

TEST_F(PortDriverTest, SlotCountOnReader3NamesItInTheTopByte) {
  Open();
  EXPECT_EQ(port_driver::GetSlotCount(3), 3);
  const std::string in = Requests().at(0);
  ExpectOneRequest(Bytes("0b000000 00000000 00000003") + ItsAddress(in), 8);
  // The comparison above takes the address from the request itself, so it needs this separate
  // check that one was really passed.
  EXPECT_NE(ItsAddress(in), "00000000");
  ClosePortDriver();
}

TEST_F(PortDriverTest, InformationBlockOnReader1RetriesWithRequest1) {
  Open();
  ASSERT_TRUE(port_driver::ReadInfoBlock(1, InfoBlock));
  // The third word is 01 00 00 01 in memory: its lowest byte is 1, and its top byte is the index
  // of reader 1.
  const std::string tail = Bytes("00ff0700 01000001") + AddressOf(InfoBlock);
  // Request 0x1f goes first and meets the reader's single fault; request 1 repeats it with the
  // same parameters and the same target buffer.
  EXPECT_EQ(Requests(), (std::vector<std::string>{"1f000000" + tail, "01000000" + tail}));
  const auto calls = Calls("DeviceIoControl");
  EXPECT_EQ(calls[0]["outLength"], 512);
  EXPECT_EQ(calls[0]["result"], 0);
  EXPECT_EQ(calls[1]["outLength"], 512);
  EXPECT_EQ(calls[1]["result"], 1);
  // The serial's low bytes, written through the block's address.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(InfoBlock[98 + 2 * i], 'B');
  // The serial's characters sit two bytes apart from 98 on, so the twelfth is at 98 + 2 * 11 =
  // 120.
  EXPECT_EQ(InfoBlock[120], '1');
  ClosePortDriver();
}

TEST_F(PortDriverTest, InformationBlockFailsOnlyWhenBothRequestsFail) {
  // A count of 2 uses up the fault on the two requests of one call, so the second call below
  // succeeds at its first try.
  Open(R"({"windows": "98", "drivers": {"qndkpdrv": true},
           "readers": [{"faults": [{"command": "read_info", "kind": "transport_failure", "count": 2}]}]})");
  EXPECT_FALSE(port_driver::ReadInfoBlock(0, InfoBlock));
  EXPECT_EQ(Requests().size(), 2u);
  EXPECT_TRUE(port_driver::ReadInfoBlock(0, InfoBlock));
  ClosePortDriver();
}

TEST_F(PortDriverTest, FirmwareRevisionArrivesWholeThroughTheAddressOfAOneByteReply) {
  Open(R"({"windows": "98", "drivers": {"qndkpdrv": true},
           "readers": [{"usb20_fw_revision": "02 11 03 04 05 06 07 08"}, {}, {}]})");
  std::uint8_t revision[8] = {};
  ASSERT_TRUE(port_driver::GetFirmwareRevision(2, revision));
  const std::string in = Requests().at(0);
  // The output length is 1, yet all eight bytes reach the caller because the driver writes them
  // through the address. The reply buffer must hold eight bytes whatever the length says. This
  // check has to come before the next request.
  ExpectOneRequest(Bytes("1a000000 00000000 00000002") + ItsAddress(in), 1);
  EXPECT_EQ(sim::HexBytes(revision, sizeof revision), "02010005060f0700");  // reader 2 keeps the default
  ASSERT_TRUE(port_driver::GetFirmwareRevision(0, revision));
  EXPECT_EQ(sim::HexBytes(revision, sizeof revision), "0211030405060708");
  // The driver also reports one byte returned, so that number cannot be used to judge how much of
  // the revision arrived.
  EXPECT_EQ(Calls("DeviceIoControl")[1]["returned"], 1);
  ClosePortDriver();
}

TEST_F(PortDriverTest, VerifyOfA40000ByteImageNamesLengthAndModeOnly) {
  Open();
  std::memset(FirmwareImage.bytes, 0x5C, 40000);
  ASSERT_TRUE(port_driver::EnterIsp(0));
  // Without this the ISP entry would be counted by the single-request check below.
  Machine().ClearTrace();
  ASSERT_TRUE(port_driver::TransferImage(0, FirmwareImage.bytes, 40000, 1));
  // 40000 is 0x9C40, sent as 40 9c 00 00. In the third word the low byte is the mode, 1 for
  // verify, and the top byte is reader 0. The output length is 0, as the image is found by its
  // address.
  ExpectOneRequest(Bytes("16000000 409c0000 01000000") + AddressOf(FirmwareImage.bytes), 0);
  const sim::CommandRecord& seen = ReaderAt(0).Log().back();
  EXPECT_EQ(seen.command, sim::ReaderCommand::kTransferVerify);
  // The reader received all 40000 bytes although the request's input was only 16 bytes long.
  EXPECT_EQ(seen.dataLength, 40000u);
  ClosePortDriver();
}

TEST_F(PortDriverTest, TheLinkAddressesTheSelectedReader) {
  Open();
  // The link methods take no reader index; they use this selection, which appears as 02 in the top
  // byte of all three requests.
  DeviceTable.selected = 2;
  DeviceLink& link = PortDriverLink();
  EXPECT_EQ(link.OpenLink(), 0);
  ASSERT_TRUE(link.EnterIsp());
  std::uint8_t status = 0;
  ASSERT_TRUE(link.GetIspStatus(status));
  EXPECT_EQ(status, 0x9C);
  std::memset(FirmwareImage.bytes, 0xA1, 600);
  ASSERT_TRUE(link.TransferImage(FirmwareImage.bytes, 600, 0));
  const std::vector<std::string> in = Requests();
  ASSERT_EQ(in.size(), 3u);
  EXPECT_EQ(in[0], Bytes("14000000 00000000 00000002") + ItsAddress(in[0]));
  EXPECT_EQ(in[1], Bytes("15000000 00000000 00000002") + ItsAddress(in[1]));
  // 600 is 0x258, so 58 02 00 00, and the mode byte is 0 for a write.
  EXPECT_EQ(in[2], Bytes("16000000 58020000 00000002") + AddressOf(FirmwareImage.bytes));
  const auto calls = Calls("DeviceIoControl");
  EXPECT_EQ(calls[0]["outLength"], 1);
  EXPECT_EQ(calls[1]["outLength"], 1);
  EXPECT_EQ(calls[2]["outLength"], 0);
  // The last byte of the image at offset 599 shows that the whole length was written, and to the
  // selected reader.
  EXPECT_EQ(ReaderAt(2).Flash()[599], 0xA1);
  link.CloseLink();
  EXPECT_EQ(PortDriverHandle, 0u);
}

TEST_F(PortDriverTest, DeviceCountIsTheDriversOwn) {
  // The world has four readers in every case. The driver's answer of 12 or 0 is passed on
  // unchanged, neither limited nor compared with the readers present.
  struct Case {
    const char* driver;
    int count;
  } cases[] = {{"true", 4}, {R"({"device_count": 12})", 12}, {R"({"device_count": 0})", 0}};
  for (const Case& c : cases) {
    // The pointer from c_str() stays valid here because the temporary string lives until the end
    // of the full expression, after Open has returned.
    Open((std::string(R"({"windows": "98", "drivers": {"qndkpdrv": )") + c.driver +
          R"(}, "readers": [{}, {}, {}, {}]})")
             .c_str());
    EXPECT_EQ(port_driver::GetDeviceCount(), c.count) << c.driver;
    const std::string in = Requests().at(0);
    ExpectOneRequest(Bytes("0a000000 00000000 00000000") + ItsAddress(in), 8);
    ClosePortDriver();
  }
}

TEST_F(PortDriverTest, FailedRequestsAnswerZero) {
  Open(R"({"windows": "98", "drivers": {"qndkpdrv": true},
           "readers": [{"faults": [{"command": "slot_count", "kind": "transport_failure"},
                                   {"command": "get_status", "kind": "check_condition"}]}]})");
  // Zero slots is also what a failure looks like, so a caller cannot tell the two apart from the
  // result.
  EXPECT_EQ(port_driver::GetSlotCount(0), 0);
  // A reader the driver does not know fails too.
  EXPECT_EQ(port_driver::GetSlotCount(5), 0);
  // Starting from 0x77 shows that a failed status request overwrites the caller's byte with zero.
  std::uint8_t status = 0x77;
  EXPECT_FALSE(port_driver::GetIspStatus(0, status));
  EXPECT_EQ(status, 0);
  ClosePortDriver();
}

TEST_F(PortDriverTest, OpenNamesTheDriversDeviceWithOrWithoutDeleteOnClose) {
  struct Case {
    const char* driverFile;
    bool deleteOnClose;
    const char* path;
    int result;
  } cases[] = {
      {"KB_MRDR.PDR", false, "\\\\.\\KB_MRDR", 0},
      {"QNDKPDRV.PDR", false, "\\\\.\\QNDKPDRV", 0},
      {"QN20DISK.PDR", true, "\\\\.\\QN20DISK", 0},
      {"NODOT", false, "\\\\.\\", 1},
  };
  for (const Case& c : cases) {
    // All three drivers are present in each round, so the file name alone decides which device is
    // opened.
    Load(
        R"({"windows": "98", "drivers": {"qndkpdrv": true, "kb_mrdr": true, "qn20disk": true}, "readers": [{}]})");
    SetDriverFileName(c.driverFile);
    EXPECT_EQ(OpenPortDriver(c.deleteOnClose), c.result) << c.driverFile;
    const auto opens = Calls("CreateFileA");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["path"], c.path);
    EXPECT_EQ(opens[0]["access"], platform::GENERIC_READ | platform::GENERIC_WRITE);
    // Share 0 asks for exclusive use, unlike the drive handle of the pass-through link, which is
    // shared.
    EXPECT_EQ(opens[0]["share"], 0);
    EXPECT_EQ(opens[0]["flags"], c.deleteOnClose ? platform::FILE_FLAG_DELETE_ON_CLOSE : 0u);
    // A failed open leaves the handle at zero, not at INVALID_HANDLE_VALUE, so a test for zero is
    // enough for this handle.
    EXPECT_EQ(PortDriverHandle != 0, c.result == 0);
    ClosePortDriver();
  }
}

TEST_F(PortDriverTest, OpeningAgainClosesTheHandleLeftOpen) {
  Open();
  const platform::HANDLE first = PortDriverHandle;
  ASSERT_EQ(OpenPortDriver(false), 0);
  // The first handle is closed when the second is opened; otherwise two would be open here.
  EXPECT_EQ(Machine().OpenHandleCount(), 1);
  const auto closes = Calls("CloseHandle");
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0]["handle"], first);
  ClosePortDriver();
  ClosePortDriver();
  // One close came from opening again and one from the first ClosePortDriver; the repeated call
  // finds a zero handle and does nothing.
  EXPECT_EQ(Calls("CloseHandle").size(), 2u);
}

TEST_F(PortDriverTest, MemoryStickJumpWritesTheJumpBlockToReader0) {
  Open();
  // A selection other than 0 shows that the jump resets it: the request goes to reader 0 whichever
  // reader was selected.
  DeviceTable.selected = 3;
  ASSERT_EQ(EnterMsIsp(), 0);
  EXPECT_EQ(DeviceTable.selected, 0u);
  const std::string in = Requests().at(0);
  // Request 0x20 carries the same parameter words as the information-block read on reader 0, and
  // expects no output.
  ExpectOneRequest(Bytes("20000000 00ff0700 01000000") + ItsAddress(in), 0);
  EXPECT_EQ(ReaderAt(0).Mode(), sim::ReaderMode::kMsLoader);
  std::uint8_t status = 0;
  ASSERT_TRUE(port_driver::GetIspStatus(0, status));
  // The loader answers with the same ready status as a reader that entered ISP the normal way.
  EXPECT_EQ(status, 0x9C);
  EXPECT_TRUE(Events().empty());
  ClosePortDriver();
}

TEST_F(PortDriverTest, FailedMemoryStickJumpShowsItsBoxAndClosesTheDriver) {
  Open(R"({"windows": "98", "drivers": {"qndkpdrv": true},
           "readers": [{"faults": [{"command": "write_block", "kind": "check_condition"}]}]})");
  EXPECT_EQ(EnterMsIsp(), 1);
  // The recorded text is in quoted, escaped form, so the message's final line break appears as a
  // backslash and an n.
  EXPECT_EQ(Events(), std::vector<std::string>{ExclamationBox("\"Write data Error\\n\"")});
  // EnterMsIsp closes the driver itself on failure, so the caller must open it again before any
  // further request.
  EXPECT_EQ(PortDriverHandle, 0u);
  EXPECT_EQ(Calls("CloseHandle").size(), 1u);
}

}  // namespace
