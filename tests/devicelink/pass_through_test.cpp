// SCSI pass-through on the reader's drive: every request's whole buffer as
// the simulated machine received it, the result rules, and the drive handle.
#include "devicelink/pass_through.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "devicelink/transports.h"
#include "sim/reader_info_block.h"
#include "tests/devicelink/link_fixture.h"

namespace {

using testsupport::Zeros;

// One reader with every setting left at its default; the tests below reach it as drive E.
constexpr const char* kXpWorld = R"({"windows":"xp","readers":[{}]})";
// This is Windows' IOCTL_SCSI_PASS_THROUGH: device type 4, function 0x401, buffered, with read and
// write access, so 0x40000 + 0xC000 + 0x1004 = 0x4D004.
constexpr unsigned kPassThroughCode = 0x4D004;

// The 44-byte SCSI_PASS_THROUGH as the tool fills it, field by field:
// Length 44, ScsiStatus 0, PathId 0, TargetId 1, Lun 0, CdbLength 12,
// SenseInfoLength 24, DataIn, alignment, DataTransferLength, TimeOutValue,
// DataBufferOffset 80, SenseInfoOffset 48, the 12-byte block and 4 zeros.
std::string Header(const std::string& dataIn, const std::string& transferLength, const std::string& timeout,
                   const std::string& cdb) {
  // All arguments are hex text in memory order, so numbers go low byte first: a transfer of 36
  // bytes is "24000000". The command block must be exactly 24 digits, or every field after it
  // shifts. Offsets 48 and 80 put the 24 sense bytes, then the data, behind the header in one
  // buffer.
  return "2c00"
         "00"
         "00"
         "01"
         "00"
         "0c"
         "18" +
         dataIn + "000000" + transferLength + timeout + "50000000" + "30000000" + cdb + "00000000";
}

std::vector<std::uint8_t> Image(std::size_t length) {
  std::vector<std::uint8_t> image(length);
  // The step of 7 is odd, so 256 bytes in a row are all different before the pattern repeats. Data
  // shifted by a few bytes therefore cannot compare equal.
  for (std::size_t i = 0; i < length; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return image;
}

std::string Text(const char* text) {
  // The terminating zero is left out, so fixed-width fields can be joined directly: 8 + 16 + 4
  // characters fill the text part of an inquiry reply.
  return sim::HexBytes(text, std::strlen(text));
}

class PassThroughTest : public testsupport::LinkFixture {
 protected:
  // The input is hex text with two digits per byte, while both lengths count bytes. A read passes
  // in only the 44-byte header; its output length is 80 plus the data length.
  struct Sent {
    std::string in;
    unsigned inLength;
    unsigned outLength;
  };

  // Every DeviceIoControl of the trace: the pass-through code on the drive
  // handle, delivered, with the expected input bytes and lengths.
  void ExpectSent(const std::vector<Sent>& expected) {
    const std::vector<nlohmann::json> calls = Calls("DeviceIoControl");
    // The counts must agree before the loop, which indexes the expected list by the position of
    // the traced call. A failed ASSERT here leaves only this helper; the calling test goes on.
    ASSERT_EQ(calls.size(), expected.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      SCOPED_TRACE("request " + std::to_string(i));
      EXPECT_EQ(calls[i]["code"], kPassThroughCode);
      EXPECT_EQ(calls[i]["in"], expected[i].in);
      EXPECT_EQ(calls[i]["inLength"], expected[i].inLength);
      EXPECT_EQ(calls[i]["outLength"], expected[i].outLength);
    }
  }
};

TEST_F(PassThroughTest, EveryOperationSendsItsDocumentedBuffer) {
  Load(kXpWorld);
  // This value travels as the fourth command byte of both image transfers, as in 06 b1 00 03 58 02
  // 02, and is looked for in the reader's state at the end.
  UpdateConfig.RomSelectCode = 0x03;
  const std::vector<std::uint8_t> image = Image(600);
  DeviceLink& link = PassThroughLink();
  ASSERT_EQ(OpenDrive('E'), 0);
  std::uint8_t inquiry[36] = {};
  std::uint8_t info[528] = {};
  std::uint8_t status[4] = {};
  EXPECT_TRUE(pass_through::Inquiry(inquiry));
  EXPECT_TRUE(pass_through::ReadInfoBlock06(info));
  EXPECT_TRUE(link.EnterIsp());
  EXPECT_TRUE(link.GetIspStatus(status[0]));
  // The last argument picks the operation: 0 sends command b1 with a third byte of 00, 1 sends b2
  // with 01. The status is read after each step because the reader answers differently each time.
  EXPECT_TRUE(link.TransferImage(image.data(), 600, 0));
  EXPECT_TRUE(link.GetIspStatus(status[1]));
  EXPECT_TRUE(link.TransferImage(image.data(), 600, 1));
  EXPECT_TRUE(link.GetIspStatus(status[2]));
  CloseDrive();

  // Eight bytes are transferred though the link hands out only one status byte. The timeout is
  // 0x1e, 30 seconds, against 2 seconds for the inquiry, the block read and the ISP entry.
  const std::string statusRead = Header("01", "08000000", "1e000000",
                                        "06b0000008000000"
                                        "00000000");
  // 600 image bytes, then 424 zeros: 1024 bytes in two blocks; LL LH = 58 02.
  const std::string data = Zeros(36) + sim::HexBytes(image.data(), 600) + Zeros(424);
  // Output lengths follow from the data offset: 80 + 36 = 116, 80 + 528 = 608, 80 + 0 = 80 and 80
  // + 8 = 88. Image transfers go out with direction 00 and carry their data in the input, so both
  // lengths are 80 + 1024 = 1104.
  ExpectSent({
      {Header("01", "24000000", "02000000", "120000002400000000000000"), 44, 116},
      {Header("01", "10020000", "02000000", "060500000000000080000000"), 44, 608},
      {Header("01", "00000000", "02000000", "06bf00000800000000000000"), 44, 80},
      {statusRead, 44, 88},
      {Header("00", "00040000", "1e000000",
              "06b1000358020200"
              "00000000") +
           data,
       1104, 1104},
      {statusRead, 44, 88},
      {Header("00", "00040000", "1e000000",
              "06b2010358020200"
              "00000000") +
           data,
       1104, 1104},
      {statusRead, 44, 88},
  });

  // A standard inquiry reply: 80 in the second byte marks removable media, and 1f counts the 31
  // bytes that follow the fifth. Vendor, product and revision fill bytes 8 to 35.
  EXPECT_EQ(sim::HexBytes(inquiry, 36),
            "008002021f000000" + Text("        ") + Text("USB Reader      ") + Text("01.A"));
  std::uint8_t expectedInfo[528];
  const sim::ReaderConfig& config = ReaderAt(0).Config();
  // The expected block is built from the configuration of the simulated reader itself, so the
  // comparison does not depend on fixed default values.
  sim::BuildInfoBlock(config.identity, config.revisions, config.revisions.msFw, expectedInfo);
  EXPECT_EQ(sim::HexBytes(info, 528), sim::HexBytes(expectedInfo, 528));
  // The three answers tell the stages apart: 9C after entering ISP, A5 after the mode 0 transfer,
  // 5A after the mode 1 transfer.
  EXPECT_EQ(status[0], 0x9C);
  EXPECT_EQ(status[1], 0xA5);
  EXPECT_EQ(status[2], 0x5A);
  EXPECT_EQ(ReaderAt(0).State().romSelectCode, 0x03);
}

// The buffer is the same static one for every request: a shorter image
// after a longer one still goes with zeros in its padding.
TEST_F(PassThroughTest, AShorterImageAfterALongerOneIsPaddedWithZeros) {
  Load(kXpWorld);
  // 1024 bytes fill both blocks with no padding, and 600 bytes round up to the same two blocks.
  // Leftover data would show from byte 600 on, where this image holds 0x69.
  const std::vector<std::uint8_t> image = Image(1024);
  DeviceLink& link = PassThroughLink();
  ASSERT_EQ(OpenDrive('E'), 0);
  std::uint8_t status = 0;
  EXPECT_TRUE(link.EnterIsp());
  EXPECT_TRUE(link.GetIspStatus(status));
  EXPECT_TRUE(link.TransferImage(image.data(), 1024, 0));
  EXPECT_TRUE(link.GetIspStatus(status));
  EXPECT_TRUE(link.TransferImage(image.data(), 600, 1));
  CloseDrive();
  const std::vector<nlohmann::json> calls = Calls("DeviceIoControl");
  // Entry, status, transfer, status, transfer: the shorter image is the fifth request, at index 4.
  ASSERT_EQ(calls.size(), 5u);
  const std::string in = calls[4]["in"];
  // Two hex digits per byte, so this skips the 80 bytes in front of the data.
  EXPECT_EQ(in.substr(2 * 80), sim::HexBytes(image.data(), 600) + Zeros(424));
}

TEST_F(PassThroughTest, CheckConditionFailsTheCommandThoughTheCallSucceeded) {
  Load(R"({"windows":"xp","readers":[{"faults":[{"command":"get_status","kind":"check_condition"}]}]})");
  ASSERT_EQ(OpenDrive('E'), 0);
  // A starting value other than zero shows that the failing call still writes the status.
  std::uint8_t status = 0x77;
  EXPECT_FALSE(PassThroughLink().GetIspStatus(status));
  // The status byte is handed out all the same: the untouched first data byte.
  EXPECT_EQ(status, 0x00);
  CloseDrive();
  const std::vector<nlohmann::json> calls = Calls("DeviceIoControl");
  ASSERT_EQ(calls.size(), 1u);
  // Windows reports success for the request itself; the failure comes only from the SCSI status in
  // the returned header, so both have to be checked.
  EXPECT_EQ(calls[0]["result"], 1);
  EXPECT_EQ(calls[0]["in"], Header("01", "08000000", "1e000000",
                                   "06b0000008000000"
                                   "00000000"));
}

TEST_F(PassThroughTest, FailedRequestsCopyNoData) {
  struct Case {
    const char* kind;
    std::uint64_t clockMicros;  // a hang costs the request's timeout
  } cases[] = {{"check_condition", 0}, {"transport_failure", 0}, {"hang", 2000000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The same fault is set on both commands, so each of the two calls below meets it once.
    Load(std::string(R"({"windows":"xp","readers":[{"faults":[{"command":"inquiry","kind":")") + c.kind +
         R"("},{"command":"read_info","kind":")" + c.kind + R"("}]}]})");
    ASSERT_EQ(OpenDrive('E'), 0);
    std::uint8_t inquiry[36];
    std::uint8_t info[528];
    // The fill 0xAA prints as "aa", so an untouched buffer is a run of the letter a: 72 for 36
    // bytes, 1056 for 528.
    std::memset(inquiry, 0xAA, sizeof inquiry);
    std::memset(info, 0xAA, sizeof info);
    EXPECT_FALSE(pass_through::Inquiry(inquiry));
    EXPECT_FALSE(pass_through::ReadInfoBlock06(info));
    CloseDrive();
    EXPECT_EQ(sim::HexBytes(inquiry, 36), std::string(72, 'a'));
    EXPECT_EQ(sim::HexBytes(info, 528), std::string(1056, 'a'));
    // Two requests are made, and a hanging one lasts its full 2 second timeout, which gives
    // 4000000 microseconds for the hang case and 0 for the others.
    EXPECT_EQ(Machine().Clock().Micros(), 2 * c.clockMicros);
    EXPECT_EQ(Machine().OpenHandleCount(), 0);
  }
}

TEST_F(PassThroughTest, FamilyFFReadFallsBackToFF03) {
  // With a count of 1 the fault hits only the first read, so the second try gets through.
  Load(
      R"({"windows":"2000","readers":[{"faults":[{"command":"read_info","kind":"check_condition","count":1}]}]})");
  ASSERT_EQ(OpenDrive('E'), 0);
  std::uint8_t info[528];
  std::memset(info, 0xAA, sizeof info);
  EXPECT_TRUE(pass_through::ReadInfoBlockFF(info));
  CloseDrive();
  // The tries differ only in the second command byte, 13 and then 03. Each asks for 0x200 = 512
  // bytes, so the output length is 80 + 512 = 592.
  ExpectSent({
      {Header("01", "00020000", "02000000", "ff130007ff00000001000000"), 44, 592},
      {Header("01", "00020000", "02000000", "ff030007ff00000001000000"), 44, 592},
  });
  std::uint8_t expected[528];
  const sim::ReaderConfig& config = ReaderAt(0).Config();
  sim::BuildInfoBlock(config.identity, config.revisions, config.revisions.msFw, expected);
  // Only the first 512 bytes come from the reader.
  EXPECT_EQ(sim::HexBytes(info, 528), sim::HexBytes(expected, 512) + std::string(32, 'a'));
}

TEST_F(PassThroughTest, FamilyFFReadFailsWhenBothTriesFail) {
  // Without a count the fault stays in force, so it meets the second try as well.
  Load(R"({"windows":"2000","readers":[{"faults":[{"command":"read_info","kind":"transport_failure"}]}]})");
  ASSERT_EQ(OpenDrive('E'), 0);
  std::uint8_t info[528] = {};
  EXPECT_FALSE(pass_through::ReadInfoBlockFF(info));
  CloseDrive();
  // Exactly two requests: there is no third attempt after the fallback.
  EXPECT_EQ(Calls("DeviceIoControl").size(), 2u);
  EXPECT_EQ(sim::HexBytes(info, 528), Zeros(528));
}

TEST_F(PassThroughTest, FullSizeImageIsRefusedBeforeAnythingIsSent) {
  Load(kXpWorld);
  const std::vector<std::uint8_t> image = Image(65536);
  ASSERT_EQ(OpenDrive('E'), 0);
  ASSERT_TRUE(PassThroughLink().EnterIsp());
  // The ISP entry is dropped from the trace, so what remains comes from the image transfers alone.
  Machine().ClearTrace();
  // 65536 and 0 both pad to 0 in the block's 16-bit length rule.
  EXPECT_FALSE(PassThroughLink().TransferImage(image.data(), 65536, 0));
  EXPECT_FALSE(PassThroughLink().TransferImage(image.data(), 0, 0));
  EXPECT_TRUE(Calls("DeviceIoControl").empty());
  // One byte less fills all 128 blocks.
  EXPECT_TRUE(PassThroughLink().TransferImage(image.data(), 65535, 0));
  CloseDrive();
  // 65535 is ff ff in the length bytes and rounds up to 65536, which is 0x80 = 128 blocks of 512
  // with one byte of padding. The buffer is 80 + 65536 = 65616 bytes.
  ExpectSent({{Header("00", "00000100", "1e000000",
                      "06b10000ffff8000"
                      "00000000") +
                   Zeros(36) + sim::HexBytes(image.data(), 65535) + Zeros(1),
               65616, 65616}});
}

TEST_F(PassThroughTest, HangEndsWhenTheTimeoutHasPassed) {
  Load(R"({"windows":"xp","readers":[{"faults":[{"command":"get_status","kind":"hang"}]}]})");
  ASSERT_EQ(OpenDrive('E'), 0);
  std::uint8_t status = 0;
  EXPECT_FALSE(PassThroughLink().GetIspStatus(status));
  CloseDrive();
  // The status request carries a 30 second timeout. The time passes on the simulated clock, so the
  // test itself does not wait.
  EXPECT_EQ(Machine().Clock().Micros(), 30000000u);
}

TEST_F(PassThroughTest, OpenLinkWithNoReaderFoundOpensNothing) {
  Load(kXpWorld);
  // The world has a reader, but no test step has selected one, so the link fails before it tries
  // to open a drive.
  EXPECT_EQ(PassThroughLink().OpenLink(), 1);
  EXPECT_EQ(DriveHandle, 0u);
  EXPECT_TRUE(Calls("CreateFileA").empty());
}

TEST_F(PassThroughTest, OpenLinkOpensTheSelectedReadersFirstDrive) {
  Load(R"({"windows":"xp","readers":[{"slots":2,"letters":["G:","H:"]}]})");
  SelectReaderOn('G');
  ASSERT_EQ(PassThroughLink().OpenLink(), 0);
  EXPECT_NE(DriveHandle, 0u);
  PassThroughLink().CloseLink();
  EXPECT_EQ(DriveHandle, 0u);
  const std::vector<nlohmann::json> opens = Calls("CreateFileA");
  ASSERT_EQ(opens.size(), 1u);
  // The path is \\.\G: once the escapes are read. Access 0xC0000000 is generic read plus write,
  // which the pass-through code requires, and share 3 lets others keep the volume open for reading
  // and writing.
  EXPECT_EQ(opens[0]["path"], "\\\\.\\G:");
  EXPECT_EQ(opens[0]["access"], 0xC0000000u);
  EXPECT_EQ(opens[0]["share"], 3);
  EXPECT_EQ(opens[0]["flags"], 0);
  EXPECT_EQ(Calls("CloseHandle").size(), 1u);
}

TEST_F(PassThroughTest, OpenLinkOnAMissingDriveFailsAndCloseLinkClosesNothing) {
  Load(kXpWorld);
  SelectReaderOn('Q');
  EXPECT_EQ(PassThroughLink().OpenLink(), 1);
  // A failed open leaves INVALID_HANDLE_VALUE, which is not zero. A test for zero alone would take
  // it for an open drive, so CloseLink has to tell both values from a real handle.
  EXPECT_EQ(DriveHandle, platform::INVALID_HANDLE_VALUE);
  PassThroughLink().CloseLink();
  EXPECT_EQ(DriveHandle, 0u);
  EXPECT_TRUE(Calls("CloseHandle").empty());
}

TEST_F(PassThroughTest, SystemDiskAnswersInquiryButNotTheReadersCommands) {
  // No reader is configured. Drive C is the simulated system disk, and Z is added as a drive that
  // can be opened but has no SCSI device to answer.
  Load(R"({"windows":"xp","drives":[{"letter":"Z:","type":"network"}]})");
  std::uint8_t inquiry[36] = {};
  std::uint8_t info[528] = {};
  ASSERT_EQ(OpenDrive('C'), 0);
  EXPECT_TRUE(pass_through::Inquiry(inquiry));
  EXPECT_FALSE(pass_through::ReadInfoBlock06(info));
  CloseDrive();
  // The second byte is 00 here where the reader has 80: this disk is not removable.
  EXPECT_EQ(sim::HexBytes(inquiry, 36),
            "000002021f000000" + Text("SYSDISK ") + Text("FIXED DISK 40GB ") + Text("2.10"));
  ASSERT_EQ(OpenDrive('Z'), 0);
  EXPECT_FALSE(pass_through::Inquiry(inquiry));
  CloseDrive();
}

}  // namespace
