// The maker's Windows 2000 driver: the device path from DriverFileName, the
// presence probe, and the three private requests byte for byte.
#include "devicelink/nt_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "devicelink/transports.h"
#include "platform/address32.h"
#include "tests/devicelink/link_fixture.h"
#include "tests/support/ui_fixture.h"

namespace {

using testsupport::Zeros;

constexpr const char* kDriverWorld = R"({"windows":"2000","readers":[{}],"drivers":{"hxport":true}})";
constexpr const char* kFailedLine = R"({"event":"stdout","text":"Loading HxPort.Sys is Failed!\n"})";

// The pattern starts 5, 18, 31 and runs through all 256 byte values before repeating, so a shifted
// or shortened copy does not compare equal.
std::vector<std::uint8_t> Image(std::size_t length) {
  std::vector<std::uint8_t> image(length);
  for (std::size_t i = 0; i < length; ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 5);
  return image;
}

// The 32-bit little-endian field at byte `offset` of a trace's hex input.
std::uint32_t FieldOf(const std::string& hex, std::size_t offset) {
  // Two hex digits make one byte and the lowest byte comes first: "58020000" reads as 0x258, which
  // is 600.
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value |= static_cast<std::uint32_t>(std::stoul(hex.substr(2 * (offset + i), 2), nullptr, 16)) << (8 * i);
  return value;
}

class NtDriverTest : public testsupport::LinkFixture {
 protected:
  // Lives as long as the test object, from before SetUp until after TearDown, so it also records
  // lines printed early.
  testsupport::UiFixture ui_;
};

TEST_F(NtDriverTest, ProbeOpensTheDriverAndClosesItAtOnce) {
  Load(kDriverWorld);
  EXPECT_EQ(OwnDriverNtLink().OpenDriver(), 0);
  EXPECT_EQ(NtDriverHandle, 0u);
  // Exactly two calls: the probe only learns whether the driver can be opened and keeps no handle,
  // so NtDriverHandle stays 0. Access 0xC0000000 is read and write, and share 0 lets nobody else
  // open the device meanwhile.
  ASSERT_EQ(Machine().Trace().size(), 2u);
  const nlohmann::json open = nlohmann::json::parse(Machine().Trace()[0]);
  const nlohmann::json close = nlohmann::json::parse(Machine().Trace()[1]);
  EXPECT_EQ(open["call"], "CreateFileA");
  EXPECT_EQ(open["path"], "\\\\.\\HXPORT");
  EXPECT_EQ(open["access"], 0xC0000000u);
  EXPECT_EQ(open["share"], 0);
  EXPECT_EQ(open["flags"], 0);
  EXPECT_EQ(close["call"], "CloseHandle");
  EXPECT_EQ(close["handle"], open["result"]);
  EXPECT_EQ(ui_.Events(), std::vector<std::string>{});
}

TEST_F(NtDriverTest, DeviceNameIsTheDriverFileNameBeforeItsDot) {
  // Without a dot, or with a stem of 15 characters, the name comes out empty and the bare prefix
  // is opened, which fails. A stem of 14 is still taken; that case fails only because this world
  // has no such driver. Lower case opens the same driver.
  struct Case {
    const char* stored;  // the 16 bytes of DriverFileName, not always terminated
    const char* path;
    int result;
  } cases[] = {
      {"HXPORT.SYS", "\\\\.\\HXPORT", 0},
      {"hxport.sys", "\\\\.\\hxport", 0},
      {"HXPORT", "\\\\.\\", 1},
      {"ABCDEFGHIJKLMNO.", "\\\\.\\", 1},  // a stem of 15 characters is not taken
      {"ABCDEFGHIJKLMN.S", "\\\\.\\ABCDEFGHIJKLMN", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Load(kDriverWorld);
    ui_.Recorder().ClearEvents();
    // The terminator is copied only if it fits: a text of 16 characters fills the field and leaves
    // it unterminated, so the search for the dot has to stop at the field's end.
    std::memcpy(DriverFileName, c.stored, std::min(std::strlen(c.stored) + 1, sizeof DriverFileName));
    EXPECT_EQ(OpenNtDriver(true), c.result);
    const std::vector<nlohmann::json> opens = Calls("CreateFileA");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["path"], c.path);
    EXPECT_EQ(ui_.Events(),
              c.result == 0 ? std::vector<std::string>{} : std::vector<std::string>{kFailedLine});
    EXPECT_EQ(NtDriverHandle != 0, c.result == 0);
    // Called after failed opens as well, where the handle is already 0, and must leave it at 0.
    CloseNtDriver();
    EXPECT_EQ(NtDriverHandle, 0u);
    EXPECT_EQ(Machine().OpenHandleCount(), 0);
  }
}

TEST_F(NtDriverTest, MissingDriverFailsTheProbeAndTheLink) {
  Load(R"({"windows":"2000","readers":[{}]})");
  EXPECT_EQ(OwnDriverNtLink().OpenDriver(), 1);
  EXPECT_EQ(OwnDriverNtLink().OpenLink(), 1);
  EXPECT_EQ(NtDriverHandle, 0u);
  // The probe and the link each print the line once. With no handle open, CloseLink then has to
  // make no CloseHandle call.
  EXPECT_EQ(ui_.Events(), (std::vector<std::string>{kFailedLine, kFailedLine}));
  OwnDriverNtLink().CloseLink();
  EXPECT_TRUE(Calls("CloseHandle").empty());
}

TEST_F(NtDriverTest, EveryRequestSendsTheWholeBlock) {
  Load(kDriverWorld);
  const std::vector<std::uint8_t> image = Image(600);
  DeviceLink& link = OwnDriverNtLink();
  ASSERT_EQ(link.OpenLink(), 0);
  // One slot for each status read, so a later answer cannot hide an earlier one: 0x9C after
  // entering ISP, 0xA5 after the first transfer, 0x5A after the second.
  std::uint8_t status[3] = {};
  EXPECT_TRUE(link.EnterIsp());
  EXPECT_TRUE(link.GetIspStatus(status[0]));
  EXPECT_TRUE(link.TransferImage(image.data(), 600, 0));
  EXPECT_TRUE(link.GetIspStatus(status[1]));
  EXPECT_TRUE(link.TransferImage(image.data(), 600, 1));
  EXPECT_TRUE(link.GetIspStatus(status[2]));
  link.CloseLink();
  EXPECT_EQ(NtDriverHandle, 0u);
  EXPECT_EQ(status[0], 0x9C);
  EXPECT_EQ(status[1], 0xA5);
  EXPECT_EQ(status[2], 0x5A);

  struct Expected {
    unsigned code;
    std::string head;  // bytes 0..11: code, length, mode
    std::string data;  // bytes 16..65551
    unsigned outLength;
  };
  // Requests without data still send the full data area, zeroed. With the 16 bytes of header this
  // makes the 65552 bytes expected as the input length.
  const std::string none = Zeros(65536);
  // The length field says 600, sent as 58 02 00 00, but the area behind the image must be zero up
  // to its end. The two transfers differ only in the mode field, which carries the last argument
  // of TransferImage.
  const std::string imageData = sim::HexBytes(image.data(), 600) + Zeros(65536 - 600);
  const Expected expected[] = {
      {0x222004,
       "04202200"
       "00000000"
       "00000000",
       none, 1},
      {0x222008,
       "08202200"
       "00000000"
       "00000000",
       none, 1},
      {0x22200C,
       "0c202200"
       "58020000"
       "00000000",
       imageData, 0},
      {0x222008,
       "08202200"
       "00000000"
       "00000000",
       none, 1},
      {0x22200C,
       "0c202200"
       "58020000"
       "01000000",
       imageData, 0},
      {0x222008,
       "08202200"
       "00000000"
       "00000000",
       none, 1},
  };
  const std::vector<nlohmann::json> calls = Calls("DeviceIoControl");
  ASSERT_EQ(calls.size(), std::size(expected));
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE("request " + std::to_string(i));
    const std::string in = calls[i]["in"];
    // Bytes 12..15 carry the 32-bit address of the reply buffer; the
    // simulated driver has checked that it is the call's output buffer.
    EXPECT_NE(platform::FromAddress32(FieldOf(in, 12)), nullptr);
    // The reply buffer's address at hex positions 24 to 31 changes from run to run, so it is taken
    // from the block sent; the remaining bytes are compared exactly.
    EXPECT_EQ(in, expected[i].head + in.substr(24, 8) + expected[i].data);
    EXPECT_EQ(calls[i]["code"], expected[i].code);
    EXPECT_EQ(calls[i]["inLength"], 65552);
    EXPECT_EQ(calls[i]["outLength"], expected[i].outLength);
    EXPECT_EQ(calls[i]["result"], 1);
  }
}

TEST_F(NtDriverTest, FailedStatusReadHandsOutNoStaleStatus) {
  Load(
      R"({"windows":"2000","readers":[{"faults":[{"command":"get_status","kind":"check_condition","skip":1}]}],
           "drivers":{"hxport":true}})");
  ASSERT_EQ(OwnDriverNtLink().OpenLink(), 0);
  std::uint8_t status = 0;
  EXPECT_TRUE(OwnDriverNtLink().EnterIsp());
  EXPECT_TRUE(OwnDriverNtLink().GetIspStatus(status));
  EXPECT_EQ(status, 0x9C);
  EXPECT_FALSE(OwnDriverNtLink().GetIspStatus(status));
  // The variable still holds 0x9C from the read before. Had the failed call left it alone, the
  // caller would see what looks like a fresh answer, so it must be overwritten with 0.
  EXPECT_EQ(status, 0x00);
  OwnDriverNtLink().CloseLink();
}

TEST_F(NtDriverTest, FullSizeImageGoesWholeToTheDriver) {
  Load(kDriverWorld);
  // The largest image that fills the data area. The driver's length field has 32 bits, so 65536
  // goes as 00 00 01 00, whereas the ASPI transport refuses this size.
  const std::vector<std::uint8_t> image = Image(65536);
  ASSERT_EQ(OwnDriverNtLink().OpenLink(), 0);
  EXPECT_TRUE(OwnDriverNtLink().EnterIsp());
  EXPECT_TRUE(OwnDriverNtLink().TransferImage(image.data(), 65536, 0));
  OwnDriverNtLink().CloseLink();
  EXPECT_EQ(ReaderAt(0).Flash(), image);
  const std::vector<nlohmann::json> calls = Calls("DeviceIoControl");
  // The first call is EnterIsp and the second the transfer; 24 hex digits cover its code, length
  // and mode.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1]["in"].get<std::string>().substr(0, 24),
            "0c202200"
            "00000100"
            "00000000");
}

TEST_F(NtDriverTest, CloseDriverClosesTheScansDriveHandle) {
  Load(kDriverWorld);
  // OpenDriver closes its own probe handle at once, so what CloseDriver has to release is the
  // drive handle that OpenDrive stored in DriveHandle.
  ASSERT_EQ(OpenDrive('E'), 0);
  OwnDriverNtLink().CloseDriver();
  EXPECT_EQ(DriveHandle, 0u);
  EXPECT_EQ(Calls("CloseHandle").size(), 1u);
}

}  // namespace
