// The USB 2.0 port driver's requests, byte for byte, on a simulated
// Windows 98 with QN20DISK.PDR: the 16-byte counts and the 40-byte request
// that carries a command block.
#include "devicelink/usb20_port_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/update_config.h"
#include "devicelink/port_driver.h"
#include "devicelink/transports.h"
#include "discovery/device_table.h"
#include "sim/reader.h"
#include "tests/devicelink/win9x_fixture.h"

namespace {

using testsupport::AddressOf;
using testsupport::Bytes;

// Runs the USB 2.0 port driver against a simulated machine with three readers and compares the
// recorded DeviceIoControl calls with hand-built hex text. SetUp loads this world and opens the
// driver; the tests then call the driver's functions directly or through its DeviceLink. Sent
// gives what was recorded, Request what is expected. Every test has to end with the port-driver
// handle closed, because the fixture's TearDown expects it to be zero.
constexpr const char* kWorld = R"({
  "windows": "98",
  "drivers": {"qn20disk": true},
  "readers": [{}, {"usb": {"serial": "BBBBBBBBBBB1"}, "usb20_fw_revision": "02 21 00 05 06 0f 07 00"}, {}]
})";

class Usb20PortDriverTest : public testsupport::Win9xFixture {
 protected:
  // The base SetUp zeroes the port-driver handle, so it has to run before the open. The world and
  // the driver's file name are also in place before it. A failed ASSERT here keeps the test body
  // from running.
  void SetUp() override {
    Win9xFixture::SetUp();
    Load(kWorld);
    SetDriverFileName("QN20DISK.PDR");
    ASSERT_EQ(OpenPortDriver(true), 0);
  }

  // Each DeviceIoControl as code, input and output length.
  std::vector<std::string> Sent() const {
    std::vector<std::string> sent;
    for (const nlohmann::json& call : Calls("DeviceIoControl"))
      sent.push_back(std::to_string(call["code"].get<int>()) + " " + call["in"].get<std::string>() + " " +
                     std::to_string(call["outLength"].get<int>()));
    return sent;
  }

  // A 40-byte request: number 3, the reader, slot 0, the command block and its four zero bytes.
  static std::string Request(const char* reader, const std::string& cdb, const char* direction,
                             const char* length, const std::string& address) {
    // The parts are 4 + 4 + 4 + 12 + 4 + 4 + 4 + 4 = 40 bytes, numbers least significant byte
    // first. The direction is 0 without data, 1 for a read and 2 for a write.
    return std::string("03000000") + reader + "00000000" + cdb + "00000000" + direction + length + address;
  }

  // The address is the last four of the 40 bytes: 36 bytes before it are 72 hex digits, after the
  // three characters of "66 ".
  static std::string AddressIn(const std::string& sent) { return sent.substr(3 + 72, 8); }
};

TEST_F(Usb20PortDriverTest, CountsAreSixteenByteRequestsOneAndTwo) {
  EXPECT_EQ(usb20_port_driver::GetDeviceCount(), 3);
  EXPECT_EQ(usb20_port_driver::GetSlotCount(2), 1);
  const std::vector<std::string> sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  // The last four bytes, at 3 + 24 = 27, are compared with themselves, so any value passes there.
  EXPECT_EQ(sent[0], "66 " + Bytes("01000000 00000000 00000000") + sent[0].substr(27, 8) + " 8");
  // The reader number stands in byte 11 here, not in byte 4 as in the 40-byte request.
  EXPECT_EQ(sent[1], "66 " + Bytes("02000000 00000000 00000002") + sent[1].substr(27, 8) + " 8");
  ClosePortDriver();
}

TEST_F(Usb20PortDriverTest, InformationBlockIsOne0605OfAll528Bytes) {
  ASSERT_TRUE(usb20_port_driver::ReadInfoBlock(1, InfoBlock));
  // 528 is 0x210, hence the length bytes 10 02 00 00.
  EXPECT_EQ(Sent(), std::vector<std::string>{"66 " +
                                             Request("01000000", "060500000000000080000000", "01000000",
                                                     "10020000", AddressOf(InfoBlock)) +
                                             " 528"});
  EXPECT_EQ(InfoBlock[120], '1');
  // The USB 2.0 revision is the last eight bytes of the block, so a read of 512 bytes would miss
  // it.
  EXPECT_EQ(sim::HexBytes(InfoBlock + 520, 8), "02210005060f0700");
  ClosePortDriver();
}

TEST_F(Usb20PortDriverTest, EveryIspRequestGoesToTheSelectedReader) {
  // Reader 1 is selected. Its image goes to reader 1 too, not to reader 0:
  // after a jump and a status read on reader 1, reader 0 is not in its loader.
  DeviceTable.selected = 1;
  UpdateConfig.RomSelectCode = 0x3C;
  for (std::size_t i = 0; i < kImageBufferSize; ++i)
    FirmwareImage.bytes[i] = static_cast<std::uint8_t>(i * 7);
  DeviceLink& link = Usb20PortDriverLink();
  ASSERT_EQ(link.OpenLink(), 0);
  ASSERT_TRUE(link.EnterIsp());
  std::uint8_t status = 0;
  ASSERT_TRUE(link.GetIspStatus(status));
  // The status tells the steps apart: 0x9C after the jump, 0xA5 after the mode 0 transfer and 0x5A
  // after mode 1.
  EXPECT_EQ(status, 0x9C);
  ASSERT_TRUE(link.TransferImage(FirmwareImage.bytes, 600, 0));
  ASSERT_TRUE(link.GetIspStatus(status));
  EXPECT_EQ(status, 0xA5);
  ASSERT_TRUE(link.TransferImage(FirmwareImage.bytes, 600, 1));
  ASSERT_TRUE(link.GetIspStatus(status));
  EXPECT_EQ(status, 0x5A);
  const std::vector<std::string> sent = Sent();
  // The order is jump, status, transfer, status, transfer, status, so the transfers are at 2 and
  // 4.
  ASSERT_EQ(sent.size(), 6u);
  const std::string image = AddressOf(FirmwareImage.bytes);
  EXPECT_EQ(sent[0],
            "66 " +
                Request("01000000", "06bf00000808000000000000", "00000000", "00000000", AddressIn(sent[0])) +
                " 0");
  EXPECT_EQ(sent[1],
            "66 " +
                Request("01000000", "06b000000800000000000000", "01000000", "1c000000", AddressIn(sent[1])) +
                " 8");
  // 600 bytes: LL LH = 58 02, two blocks, and 1024 bytes from the start of the image buffer.
  EXPECT_EQ(sent[2],
            "66 " + Request("01000000", "06b1003c5802020000000000", "02000000", "00040000", image) + " 1024");
  EXPECT_EQ(sent[4],
            "66 " + Request("01000000", "06b2013c5802020000000000", "02000000", "00040000", image) + " 1024");
  EXPECT_TRUE(ReaderAt(0).Log().empty());
  // Byte 599 is the last of the image and lies in the second 512-byte block.
  EXPECT_EQ(ReaderAt(1).Flash()[599], FirmwareImage.bytes[599]);
  link.CloseLink();
  EXPECT_EQ(PortDriverHandle, 0u);
}

TEST_F(Usb20PortDriverTest, AFullSizedImageIsRefusedWithoutSending) {
  // 65536 does not fit the command's 16-bit length, where it would read as 0.
  EXPECT_FALSE(usb20_port_driver::TransferImage(0, FirmwareImage.bytes, 65536, 0));
  EXPECT_TRUE(Sent().empty());
  ClosePortDriver();
}

TEST_F(Usb20PortDriverTest, AFailedStatusReadStillHandsOutItsByte) {
  // A value other than zero shows that the call writes the byte even when it returns false.
  std::uint8_t status = 0x77;
  EXPECT_FALSE(usb20_port_driver::GetIspStatus(5, status));  // no such reader
  EXPECT_EQ(status, 0);
  ClosePortDriver();
}

TEST_F(Usb20PortDriverTest, ClosingTheLastHandleUnloadsTheDriverAndTheNextOpenLoadsIt) {
  auto events = [&] {
    std::vector<std::string> seen;
    for (const std::string& line : Machine().Trace()) {
      const nlohmann::json event = nlohmann::json::parse(line);
      if (event.contains("driver"))
        seen.push_back(event["driver"].get<std::string>() + " " + event["event"].get<std::string>());
    }
    return seen;
  };
  ClosePortDriver();
  EXPECT_EQ(events(), (std::vector<std::string>{"QN20DISK loaded", "QN20DISK unloaded"}));
  ASSERT_EQ(OpenPortDriver(true), 0);
  EXPECT_EQ(usb20_port_driver::GetDeviceCount(), 3);
  ClosePortDriver();
  // The lambda reads the whole trace again: two events from before and two from this second open
  // and close.
  EXPECT_EQ(events().size(), 4u);
}

}  // namespace
