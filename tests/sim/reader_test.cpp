// The simulated reader driven through its command blocks and the port
// driver's requests: identity, the ISP loader, re-plug onto new firmware,
// faults along a whole program-and-verify run, device time.
#include "sim/reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Cdb = std::array<std::uint8_t, 12>;

// Byte 4 is the allocation length: 0x24 asks for the 36 bytes that the tests receive.
constexpr Cdb kInquiry = {0x12, 0, 0, 0, 0x24, 0, 0, 0, 0, 0, 0, 0};
constexpr Cdb kReadInfo06 = {0x06, 0x05, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0};
// Bytes 2 to 5 hold the address 0x0007FF00, high byte first.
constexpr Cdb kReadInfoFF = {0xFF, 0x13, 0x00, 0x07, 0xFF, 0x00, 0, 0, 1, 0, 0, 0};
constexpr Cdb kEnterIsp = {0x06, 0xBF, 0, 0, 0x08, 0x08, 0, 0, 0, 0, 0, 0};
constexpr Cdb kGetStatus = {0x06, 0xB0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0};

// Pads with spaces up to N and stores no terminator, so Text<8>("NEWVEND") ends in one space.
template <std::size_t N>
std::array<char, N> Text(const char* text) {
  std::array<char, N> out;
  out.fill(' ');
  for (std::size_t i = 0; i < N && text[i] != 0; ++i) out[i] = text[i];
  return out;
}

// The 06 B1/B2 block for an image of up to 65535 bytes, as the tool fills it.
Cdb TransferCdb(std::uint32_t length, std::uint8_t mode, std::uint8_t romSelect = 0) {
  // Rounds up to whole 512-byte blocks: 1000 bytes need 2 and 40000 need 79.
  const std::uint32_t blocks = (length + 511) / 512;
  // The length goes in low byte first, so 1000 becomes E8 03 followed by the block count 02. A
  // length of 65536 would leave both length bytes zero, which is why the full-size image is sent
  // through the port driver request.
  return {0x06,
          static_cast<std::uint8_t>(mode == 0 ? 0xB1 : 0xB2),
          mode,
          romSelect,
          static_cast<std::uint8_t>(length),
          static_cast<std::uint8_t>(length >> 8),
          static_cast<std::uint8_t>(blocks),
          0,
          0,
          0,
          0,
          0};
}

// The data phase must fill whole blocks, so the image is extended with zeros: 1000 bytes become
// 1024, while an image that is already a multiple of 512 keeps its size.
Bytes Padded(const Bytes& image) {
  Bytes phase(image);
  phase.resize((image.size() + 511) / 512 * 512, 0);
  return phase;
}

Bytes PseudoRandomImage(std::size_t length, std::uint32_t seed) {
  Bytes image(length);
  for (auto& b : image) {
    // The unsigned product wraps at 32 bits by definition, so the same seed gives the same image
    // on each run. The byte is taken from bits 16 to 23, because the low bits of such a generator
    // repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  return image;
}

std::string Hex(std::uint8_t b) {
  // Two digits and the terminator; a std::uint8_t never needs more.
  char text[3];
  std::snprintf(text, sizeof text, "%02x", b);
  return text;
}

// Sends one command block as the USB 2.0 port driver would.
struct Host {
  static constexpr CdbPath kPath = CdbPath::kUsb20PortDriver;
  // The host only refers to the reader, which must outlive it.
  Reader& reader;

  // The size of data sets the length of the data phase, so callers size the buffer to the reply
  // they expect. The lun argument does not change the command block; a caller that wants it there
  // as well has to set byte 1 itself.
  CommandResult In(const Cdb& cdb, Bytes& data, unsigned lun = 0) {
    return reader.ExecuteCdb(kPath, lun, cdb.data(), cdb.size(), DataDirection::kIn, data.data(),
                             static_cast<std::uint32_t>(data.size()));
  }
  CommandResult EnterIsp() {
    return reader.ExecuteCdb(kPath, 0, kEnterIsp.data(), kEnterIsp.size(), DataDirection::kNone, nullptr, 0);
  }
  CommandResult Status(std::uint8_t& status) {
    // The reply is 28 bytes long and the status is its first byte. The caller's variable is
    // assigned only after a good result, so after a failure it keeps its earlier value.
    Bytes reply(28, 0xEE);
    const CommandResult result = In(kGetStatus, reply);
    if (result.Good()) status = reply[0];
    return result;
  }
  CommandResult Transfer(const Bytes& image, std::uint8_t mode, std::uint8_t romSelect = 0) {
    // The padded copy goes out as data, while the command block still carries the length without
    // padding. The reader therefore knows where the image ends inside its last block.
    Bytes phase = Padded(image);
    const Cdb cdb = TransferCdb(static_cast<std::uint32_t>(image.size()), mode, romSelect);
    return reader.ExecuteCdb(kPath, 0, cdb.data(), cdb.size(), DataDirection::kOut, phase.data(),
                             static_cast<std::uint32_t>(phase.size()));
  }
};

// Gives the fields values that differ from one another, so that a field copied to the wrong place
// in a reply shows up in the comparison.
ReaderConfig TestConfig() {
  ReaderConfig config;
  config.identity.inquiryVendor = Text<8>("VENDOR01");
  config.identity.inquiryProduct = Text<16>("MULTI READER");
  config.identity.inquiryRevision = Text<4>("1.00");
  config.identity.manufacturer = Text<24>("OLD MAKER");
  config.identity.product = Text<16>("OLD PRODUCT");
  config.identity.serial = Text<12>("000000000777");
  config.identity.vid = 0x1122;
  config.identity.pid = 0x3344;
  config.revisions.usbFw = {0x01, 0x23, 0x04, 0x05, 0x06, 0x07, 0x07, 0x09};
  config.revisions.usbFwBase = {0x01, 0x02, 0x56, 0x0F};
  config.revisions.hardware = {0x47, 0x35, 0x43};
  config.revisions.msFw = Text<8>("verM1.3a");
  config.revisions.usb20Fw = {0x02, 0x10, 0x00, 0x06, 0x01, 0x1F, 0x07, 0x00};
  config.revisions.aux = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
  config.slotCount = 3;
  // This is the offset inside a firmware image at which the reader looks for the identity after a
  // re-plug; the tests that personalise an image use the same 0x200.
  config.descriptorBase = 0x0200;
  return config;
}

// The information block written out here by its byte table, apart from the reader's own code.
Bytes ExpectedInfoBlock(const ReaderConfig& c, const ReaderIdentity& id, const char* msRevision) {
  // Bytes that are not filled below are expected to be zero, including the gaps between the
  // fields.
  Bytes b(528, 0);
  // A USB device descriptor of 18 bytes, with its two-byte fields low byte first: vid 0x1122
  // appears as 22 11. The device release comes from the first two firmware bytes in reverse order,
  // so 01 23 also reads as 0x0123.
  const Bytes descriptor = {18,
                            1,
                            0x00,
                            0x02,
                            0,
                            0,
                            0,
                            64,
                            static_cast<std::uint8_t>(id.vid),
                            static_cast<std::uint8_t>(id.vid >> 8),
                            static_cast<std::uint8_t>(id.pid),
                            static_cast<std::uint8_t>(id.pid >> 8),
                            c.revisions.usbFw[1],
                            c.revisions.usbFw[0],
                            1,
                            2,
                            3,
                            1};
  std::copy(descriptor.begin(), descriptor.end(), b.begin());
  std::copy(id.manufacturer.begin(), id.manufacturer.end(), b.begin() + 46);
  std::copy(id.product.begin(), id.product.end(), b.begin() + 72);
  // The serial number takes every second byte from 98 to 120, and the bytes between stay zero, as
  // in a USB string of 16-bit characters.
  for (int k = 0; k < 12; ++k) b[98 + 2 * k] = static_cast<std::uint8_t>(id.serial[k]);
  std::copy(c.revisions.usbFw.begin(), c.revisions.usbFw.end(), b.begin() + 148);
  std::copy(id.inquiryProduct.begin(), id.inquiryProduct.end(), b.begin() + 156);
  std::copy(id.inquiryVendor.begin(), id.inquiryVendor.end(), b.begin() + 176);
  std::copy(id.inquiryRevision.begin(), id.inquiryRevision.end(), b.begin() + 184);
  // The characters of each pair change places: 'v' goes to byte 189 and 'e' to byte 188.
  for (int k = 0; k < 8; ++k) b[188 + (k ^ 1)] = static_cast<std::uint8_t>(msRevision[k]);
  std::copy(c.revisions.aux.begin(), c.revisions.aux.end(), b.begin() + 204);
  std::copy(c.revisions.usbFwBase.begin(), c.revisions.usbFwBase.end(), b.begin() + 378);
  std::copy(c.revisions.hardware.begin(), c.revisions.hardware.end(), b.begin() + 382);
  // These are the last eight bytes of the 528, so the forms that return 512 bytes do not contain
  // them.
  std::copy(c.revisions.usb20Fw.begin(), c.revisions.usb20Fw.end(), b.begin() + 520);
  return b;
}

Bytes ExpectedInquiry(const ReaderIdentity& id) {
  Bytes b(36, 0);
  b[1] = 0x80;
  b[2] = 0x02;
  b[3] = 0x02;
  // The additional length counts the bytes after this one: 36 - 5 = 31.
  b[4] = 31;
  std::copy(id.inquiryVendor.begin(), id.inquiryVendor.end(), b.begin() + 8);
  std::copy(id.inquiryProduct.begin(), id.inquiryProduct.end(), b.begin() + 16);
  std::copy(id.inquiryRevision.begin(), id.inquiryRevision.end(), b.begin() + 32);
  return b;
}

// Asks for the same identity through each path and compares the replies with blocks built by the
// helpers above. The buffers start as 0xEE, so a zero that the reader failed to write is noticed
// too.
TEST(Reader, AnswersItsIdentityInEveryForm) {
  const ReaderConfig config = TestConfig();
  Reader reader(config);
  Host host{reader};
  const Bytes info = ExpectedInfoBlock(config, config.identity, "verM1.3a");

  Bytes block06(528, 0xEE);
  ASSERT_TRUE(host.In(kReadInfo06, block06).Good());
  EXPECT_EQ(block06, info);

  Bytes blockFF(512, 0xEE);
  // The request goes to lun 2 and still returns the first 512 bytes of the same block: the
  // identity belongs to the reader, not to a slot.
  ASSERT_TRUE(host.In(kReadInfoFF, blockFF, 2).Good());
  EXPECT_EQ(blockFF, Bytes(info.begin(), info.begin() + 512));

  Bytes blockPort(512, 0xEE);
  ASSERT_TRUE(reader.ReadInfoBlock(blockPort.data()).Good());
  EXPECT_EQ(blockPort, blockFF);

  Bytes inquiry(36, 0xEE);
  ASSERT_TRUE(host.In(kInquiry, inquiry).Good());
  EXPECT_EQ(inquiry, ExpectedInquiry(config.identity));

  // The ASPI path takes a six-byte command and here asks for 0x28 = 40 bytes. The reply is the
  // usual 36 bytes followed by zeros.
  const std::array<std::uint8_t, 6> aspiInquiry = {0x12, 0, 0, 0, 0x28, 0};
  Bytes inquiry40(40, 0xEE);
  ASSERT_TRUE(
      reader.ExecuteCdb(CdbPath::kAspi, 0, aspiInquiry.data(), 6, DataDirection::kIn, inquiry40.data(), 40)
          .Good());
  Bytes expected40 = ExpectedInquiry(config.identity);
  expected40.resize(40, 0);
  EXPECT_EQ(inquiry40, expected40);

  std::uint8_t slots = 0;
  ASSERT_TRUE(reader.GetSlotCount(slots).Good());
  EXPECT_EQ(slots, 3);
  Bytes revision(8, 0);
  ASSERT_TRUE(reader.GetFirmwareRevision(revision.data()).Good());
  EXPECT_EQ(revision, Bytes(config.revisions.usb20Fw.begin(), config.revisions.usb20Fw.end()));
  EXPECT_TRUE(reader.Violations().empty());
}

TEST(Reader, AnswersEachSlotAndRefusesALunBeyondThem) {
  Reader reader(TestConfig());
  Host host{reader};
  for (unsigned lun = 0; lun < 3; ++lun) {
    Cdb inquiry = kInquiry;
    // The lun also stands in the top three bits of byte 1, so lun 2 gives 0x40. It is set to match
    // the lun passed to the call.
    inquiry[1] = static_cast<std::uint8_t>(lun << 5);
    Bytes data(36, 0);
    EXPECT_TRUE(host.In(inquiry, data, lun).Good()) << lun;
  }
  Cdb inquiry = kInquiry;
  inquiry[1] = 3 << 5;
  Bytes data(36, 0xEE);
  const CommandResult result = host.In(inquiry, data, 3);
  EXPECT_EQ(result.outcome, CommandOutcome::kCheckCondition);
  // With three slots, lun 3 does not exist. The command is well formed, so the reader refuses it
  // without recording a violation and leaves the buffer untouched.
  EXPECT_FALSE(result.violation);
  EXPECT_EQ(data, Bytes(36, 0xEE));
}

TEST(Reader, ProgramsAndVerifiesThroughCommandBlocks) {
  Reader reader(TestConfig());
  Host host{reader};
  const Bytes image = PseudoRandomImage(40000, 7);
  std::uint8_t status = 0;

  ASSERT_TRUE(host.EnterIsp().Good());
  ASSERT_TRUE(host.Status(status).Good());
  EXPECT_EQ(status, 0x9C);
  EXPECT_EQ(reader.Mode(), ReaderMode::kIspLoader);

  // The ROM select code travels in byte 3 of the command block and is kept in the reader's state.
  ASSERT_TRUE(host.Transfer(image, 0, 0x5C).Good());
  ASSERT_TRUE(host.Status(status).Good());
  EXPECT_EQ(status, 0xA5);
  EXPECT_EQ(reader.State().romSelectCode, 0x5C);
  Bytes expectedFlash(image);
  // Programming 40000 bytes leaves the rest of the 64K flash zero.
  expectedFlash.resize(65536, 0);
  EXPECT_EQ(reader.Flash(), expectedFlash);

  ASSERT_TRUE(host.Transfer(image, 1).Good());
  ASSERT_TRUE(host.Status(status).Good());
  // This loader answers 0x5A for a matching verify, so a match can be told from the 0xA5 of a
  // finished program.
  EXPECT_EQ(status, 0x5A);

  Bytes other(image);
  // The change is a single bit in the last byte of the image, so the verify has to compare right
  // up to the given length to find it.
  other[39999] ^= 1;
  ASSERT_TRUE(host.Transfer(other, 1).Good());
  ASSERT_TRUE(host.Status(status).Good());
  EXPECT_EQ(status, 0x33);
  EXPECT_TRUE(reader.Violations().empty());
}

// The port driver request passes the length as a full number, so this run can fill all 65536 bytes
// of the flash.
TEST(Reader, ProgramsAndVerifiesThroughThePortDriverRequests) {
  Reader reader(TestConfig());
  const Bytes image = PseudoRandomImage(65536, 9);
  std::uint8_t status = 0;
  ASSERT_TRUE(reader.EnterIsp().Good());
  ASSERT_TRUE(reader.GetIspStatus(status).Good());
  EXPECT_EQ(status, 0x9C);
  ASSERT_TRUE(reader.TransferImage(image.data(), 65536, 0).Good());
  ASSERT_TRUE(reader.GetIspStatus(status).Good());
  EXPECT_EQ(status, 0xA5);
  EXPECT_EQ(reader.Flash(), image);
  ASSERT_TRUE(reader.TransferImage(image.data(), 65536, 1).Good());
  ASSERT_TRUE(reader.GetIspStatus(status).Good());
  EXPECT_EQ(status, 0x5A);
  // The verify does not count as a write.
  EXPECT_EQ(reader.State().programWrites, 1u);
}

TEST(Reader, LoaderRefusesIdentityUntilReplugAndNormalFirmwareRefusesImages) {
  Reader reader(TestConfig());
  Host host{reader};
  const Bytes image = PseudoRandomImage(1000, 3);
  // Without entering the loader first, an image is refused and the flash stays empty.
  EXPECT_EQ(host.Transfer(image, 0).outcome, CommandOutcome::kCheckCondition);
  EXPECT_EQ(reader.Flash(), Bytes(65536, 0));

  ASSERT_TRUE(host.EnterIsp().Good());
  Bytes info(528, 0xEE);
  Bytes inquiry(36, 0xEE);
  Bytes block(512, 0xEE);
  std::uint8_t slots = 0xEE;
  Bytes revision(8, 0xEE);
  EXPECT_EQ(host.In(kReadInfo06, info).outcome, CommandOutcome::kCheckCondition);
  EXPECT_EQ(host.In(kInquiry, inquiry).outcome, CommandOutcome::kCheckCondition);
  EXPECT_EQ(reader.ReadInfoBlock(block.data()).outcome, CommandOutcome::kCheckCondition);
  EXPECT_EQ(reader.GetSlotCount(slots).outcome, CommandOutcome::kCheckCondition);
  EXPECT_EQ(reader.GetFirmwareRevision(revision.data()).outcome, CommandOutcome::kCheckCondition);
  // A refused command must not write to the caller's buffer, so the 0xEE filling is still there.
  EXPECT_EQ(info, Bytes(528, 0xEE));
  EXPECT_EQ(slots, 0xEE);

  reader.Replug();
  EXPECT_EQ(reader.Mode(), ReaderMode::kNormal);
  std::uint8_t status = 0xEE;
  ASSERT_TRUE(host.Status(status).Good());
  // The re-plug also clears the 0x9C left by the jump.
  EXPECT_EQ(status, 0x00);
  ASSERT_TRUE(host.In(kReadInfo06, info).Good());
  EXPECT_EQ(info, ExpectedInfoBlock(reader.Config(), reader.Config().identity, "verM1.3a"));
}

TEST(Reader, RecordsAViolationAndLeavesTheLoaderUntouched) {
  Reader reader(TestConfig());
  Host host{reader};
  ASSERT_TRUE(host.EnterIsp().Good());
  Bytes image = PseudoRandomImage(1000, 5);
  // The block announces 1000 bytes in 2 blocks, which calls for a data phase of 1024. The call
  // below sends only 1000, bypassing Host::Transfer because that would pad the image.
  const Cdb cdb = TransferCdb(1000, 0);
  const CommandResult result =
      reader.ExecuteCdb(Host::kPath, 0, cdb.data(), cdb.size(), DataDirection::kOut, image.data(), 1000);
  EXPECT_EQ(result.outcome, CommandOutcome::kCheckCondition);
  EXPECT_TRUE(result.violation);
  // The entry holds the command block in hexadecimal, the direction and length that were sent, and
  // then the rule that was broken.
  EXPECT_EQ(reader.Violations(),
            std::vector<std::string>{"06 B1 00 00 E8 03 02 00 00 00 00 00 out 1000: data "
                                     "phase must be out 1024 bytes"});
  EXPECT_EQ(reader.Flash(), Bytes(65536, 0));
  std::uint8_t status = 0;
  ASSERT_TRUE(host.Status(status).Good());
  // The status is still the one from the jump: the malformed command changed neither the flash nor
  // the loader's answer.
  EXPECT_EQ(status, 0x9C);
  ASSERT_EQ(reader.Log().size(), 3u);
  // The malformed command is logged between the other two as kUnknown, with its raw bytes kept so
  // that it can still be identified.
  EXPECT_EQ(reader.Log()[1].command, ReaderCommand::kUnknown);
  EXPECT_EQ(reader.Log()[1].cdb, Bytes(cdb.begin(), cdb.end()));
}

TEST(Reader, LogsEveryCommandItSaw) {
  Reader reader(TestConfig());
  Host host{reader};
  std::uint8_t status = 0;
  host.EnterIsp();
  host.Status(status);
  // The temporary image lives until the end of this statement, which is long enough for the
  // transfer.
  reader.TransferImage(PseudoRandomImage(100, 1).data(), 100, 0);
  ASSERT_EQ(reader.Log().size(), 3u);
  const auto& log = reader.Log();
  EXPECT_EQ(log[0].command, ReaderCommand::kEnterIsp);
  EXPECT_EQ(log[0].form, CommandForm::kCdb);
  EXPECT_EQ(log[0].cdb, Bytes(kEnterIsp.begin(), kEnterIsp.end()));
  // The log shows the mode after the command: the reader was in normal mode when this one arrived.
  EXPECT_EQ(log[0].mode, ReaderMode::kIspLoader);
  EXPECT_EQ(log[1].command, ReaderCommand::kGetStatus);
  EXPECT_EQ(log[1].dataLength, 28u);
  EXPECT_EQ(log[1].status, 0x9C);
  EXPECT_EQ(log[2].command, ReaderCommand::kTransferProgram);
  EXPECT_EQ(log[2].form, CommandForm::kPortRequest);
  // A port request is logged with the image's own length; there is no padding to 512 as in the
  // command block form.
  EXPECT_EQ(log[2].dataLength, 100u);
  // The entry already shows the status left by the transfer, although no status read followed it.
  EXPECT_EQ(log[2].status, 0xA5);
  EXPECT_EQ(reader.State().commandCounts[static_cast<std::size_t>(ReaderCommand::kGetStatus)], 1u);
}

// Writes the identity items into an image's descriptor area as the tool personalises it.
void Personalise(Bytes& image, std::size_t base, const char* serial) {
  const std::string manufacturer = "NEW MAKER CORPORATION   ";  // 24
  const std::string product = "FAST READER 2000 SERIES ";       // 24, the reader shows 16
  // The manufacturer, product and serial number lie 18 bytes lower than in the information block,
  // where the device descriptor comes first: 46 - 18 = 0x1C.
  std::copy(manufacturer.begin(), manufacturer.end(), image.begin() + base + 0x1C);
  std::copy(product.begin(), product.end(), image.begin() + base + 0x36);
  // Only every second byte is written. The bytes between must already be zero, which they are in
  // the images used here.
  for (int k = 0; k < 12; ++k) image[base + 0x50 + 2 * k] = static_cast<std::uint8_t>(serial[k]);
  // Both numbers are stored low byte first, so 2C 1B is vid 0x1B2C and 4E 3D is pid 0x3D4E.
  image[base + 0x8A] = 0x2C;
  image[base + 0x8B] = 0x1B;
  image[base + 0x8C] = 0x4E;
  image[base + 0x8D] = 0x3D;
  const std::string vendor = "NEWVEND ";
  const std::string inquiryProduct = "NEW CARD READER ";
  std::copy(vendor.begin(), vendor.end(), image.begin() + base + 0x9C);
  std::copy(inquiryProduct.begin(), inquiryProduct.end(), image.begin() + base + 0xA4);
}

TEST(Reader, ReplugAfterProgrammingPresentsTheImagesIdentity) {
  const ReaderConfig config = TestConfig();
  Reader reader(config);
  Host host{reader};
  Bytes image(30000, 0);
  // The bytes below the descriptor base get a varying pattern, so an identity read from the start
  // of the image would not match the expected one.
  for (std::size_t i = 0; i < 0x200; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 1);
  Personalise(image, 0x200, "124B17340056");
  std::uint8_t status = 0;
  ASSERT_TRUE(host.EnterIsp().Good());
  ASSERT_TRUE(host.Transfer(image, 0).Good());
  ASSERT_TRUE(host.Status(status).Good());
  ASSERT_EQ(status, 0xA5);

  reader.Replug();
  ReaderIdentity expected = config.identity;
  expected.manufacturer = Text<24>("NEW MAKER CORPORATION");
  // Only the first 16 of the 24 characters fit the reader's field, so " SERIES " is cut off.
  expected.product = Text<16>("FAST READER 2000");
  expected.serial = Text<12>("124B17340056");
  expected.vid = 0x1B2C;
  expected.pid = 0x3D4E;
  expected.inquiryVendor = Text<8>("NEWVEND");
  expected.inquiryProduct = Text<16>("NEW CARD READER");
  // The INQUIRY revision was not written into the image: the old one stays.
  Bytes info(528, 0);
  ASSERT_TRUE(host.In(kReadInfo06, info).Good());
  EXPECT_EQ(info, ExpectedInfoBlock(config, expected, "verM1.3a"));
  Bytes inquiry(36, 0);
  ASSERT_TRUE(host.In(kInquiry, inquiry).Good());
  EXPECT_EQ(inquiry, ExpectedInquiry(expected));

  // A second re-plug without programming keeps the new identity.
  reader.Replug();
  ASSERT_TRUE(host.In(kReadInfo06, info).Good());
  EXPECT_EQ(info, ExpectedInfoBlock(config, expected, "verM1.3a"));
}

TEST(Reader, ReplugWithoutProgrammingKeepsTheOldIdentity) {
  const ReaderConfig config = TestConfig();
  Reader reader(config);
  Host host{reader};
  Bytes image(30000, 0);
  Personalise(image, 0x200, "124B17340056");
  ASSERT_TRUE(host.EnterIsp().Good());
  // Mode 1 only compares. The personalised image is sent but never stored, so the re-plug finds no
  // new identity to take over.
  ASSERT_TRUE(host.Transfer(image, 1).Good());
  reader.Replug();
  EXPECT_EQ(reader.Identity().serial, config.identity.serial);
  EXPECT_EQ(reader.Identity().vid, config.identity.vid);
}

// One program-and-verify run as the tool makes it: enter the loader, expect
// 0x9C, then up to three program-and-verify attempts. It stops at the first
// command that does not end good and at the first unexpected status.
struct Link {
  // Three calls are all that a run needs, so the same sequence can be driven by command blocks or
  // by port driver requests.
  std::function<CommandResult()> enter;
  std::function<CommandResult(std::uint8_t&)> status;
  std::function<CommandResult(const Bytes&, std::uint8_t)> transfer;
};

// Returns the run as text, with one entry per command joined by "; ". The entry is added before
// the result is judged, so the command that stopped the run is the last one in the trace.
std::string RunSequence(const Link& link, const Bytes& image) {
  std::string trace;
  auto add = [&](const std::string& entry) { trace += (trace.empty() ? "" : "; ") + entry; };
  auto step = [&](const char* name, const CommandResult& result) {
    add(std::string(name) + " " + OutcomeName(result.outcome));
    return result.Good();
  };
  // A status read shows the byte it answered, or how it failed.
  auto status = [&](std::uint8_t& value) {
    const CommandResult result = link.status(value);
    add(std::string("status ") + (result.Good() ? Hex(value) : OutcomeName(result.outcome)));
    return result.Good();
  };
  std::uint8_t value = 0;
  // The order of the conditions matters: value is looked at only after a good status read, since a
  // failed one may leave it unchanged.
  if (!step("enter", link.enter()) || !status(value) || value != 0x9C) return trace;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!step("program", link.transfer(image, 0)) || !status(value) || value != 0xA5) return trace;
    // Only 0x33, a difference, leads to another attempt, which programs again before it verifies.
    // A match with 0x5A leaves here as well, as do failures, so the trace alone tells them apart.
    if (!step("verify", link.transfer(image, 1)) || !status(value) || value != 0x33) return trace;
  }
  return trace;
}

// The functions hold a reference to the host, so the link must not be used after the host is gone.
Link CdbLink(Host& host) {
  return {[&host] { return host.EnterIsp(); }, [&host](std::uint8_t& s) { return host.Status(s); },
          [&host](const Bytes& image, std::uint8_t mode) { return host.Transfer(image, mode); }};
}

Link PortLink(Reader& reader) {
  return {[&reader] { return reader.EnterIsp(); },
          [&reader](std::uint8_t& s) { return reader.GetIspStatus(s); },
          [&reader](const Bytes& image, std::uint8_t mode) {
            // The image is passed without padding, since this request carries its exact length.
            return reader.TransferImage(image.data(), static_cast<std::uint32_t>(image.size()), mode);
          }};
}

// Here count comes before skip. With both left at 0, the fault hits every occurrence of the
// command.
FaultRule Rule(ReaderCommand command, FaultKind kind, std::uint32_t count = 0, std::uint32_t skip = 0,
               std::uint8_t byte = 0) {
  FaultRule rule;
  rule.command = command;
  rule.kind = kind;
  rule.count = count;
  rule.skip = skip;
  rule.byte = byte;
  return rule;
}

struct FaultCase {
  const char* name;
  std::vector<FaultRule> faults;
  std::string trace;
  // Whether the flash ends up equal to the image is stated separately, because the trace does not
  // settle it: a forced verify difference leaves a correctly written flash behind.
  bool flashHoldsImage;
};

TEST(Reader, ProgramAndVerifyRunUnderEachFault) {
  using C = ReaderCommand;
  using K = FaultKind;
  const std::string good = "enter good; status 9c; program good; status a5; verify good; status 5a";
  const std::string oneRetry =
      "enter good; status 9c; program good; status a5; verify good; status 33; program good; status a5; "
      "verify good; status 5a";
  const std::string threeFailures =
      "enter good; status 9c; program good; status a5; verify good; status 33; program good; status a5; "
      "verify good; status 33; program good; status a5; verify good; status 33";
  // Faults in a status read or a verify leave an earlier write in place. The rule with count 1 and
  // skip 1 replaces only the second status, so the run stops at 00 although the image was written.
  // With count 0 and skip 2, the first two status reads pass and the third hangs.
  const std::vector<FaultCase> cases = {
      {"no fault", {}, good, true},
      {"enter transport failure",
       {Rule(C::kEnterIsp, K::kTransportFailure)},
       "enter transport failure",
       false},
      {"enter check condition", {Rule(C::kEnterIsp, K::kCheckCondition)}, "enter check condition", false},
      {"enter hang", {Rule(C::kEnterIsp, K::kHang)}, "enter hang", false},
      {"jump fails", {Rule(C::kEnterIsp, K::kJumpFails)}, "enter good; status 00", false},
      {"jump answers another status",
       {Rule(C::kEnterIsp, K::kJumpStatus, 0, 0, 0x9D)},
       "enter good; status 9d",
       false},
      {"status unreadable",
       {Rule(C::kGetStatus, K::kTransportFailure)},
       "enter good; status transport failure",
       false},
      {"status answers a given byte after the jump",
       {Rule(C::kGetStatus, K::kAnswer, 1, 1, 0x00)},
       "enter good; status 9c; program good; status 00",
       true},
      {"third status read hangs",
       {Rule(C::kGetStatus, K::kHang, 0, 2)},
       "enter good; status 9c; program good; status a5; verify good; status hang",
       true},
      {"program transfer fails",
       {Rule(C::kTransferProgram, K::kCheckCondition)},
       "enter good; status 9c; program check condition",
       false},
      {"program transfer hangs",
       {Rule(C::kTransferProgram, K::kHang)},
       "enter good; status 9c; program hang",
       false},
      {"verify transfer fails",
       {Rule(C::kTransferVerify, K::kTransportFailure)},
       "enter good; status 9c; program good; status a5; verify transport failure",
       true},
      {"verify differs twice then matches",
       {Rule(C::kTransferVerify, K::kVerifyDiffers, 2)},
       "enter good; status 9c; program good; status a5; verify good; status 33; program good; status a5; "
       "verify good; status 33; program good; status a5; verify good; status 5a",
       true},
      {"verify differs always", {Rule(C::kTransferVerify, K::kVerifyDiffers)}, threeFailures, true},
      {"dropped write caught by verify, then a real write",
       {Rule(C::kTransferProgram, K::kDropWrite, 1)},
       oneRetry,
       true},
      {"every write dropped", {Rule(C::kTransferProgram, K::kDropWrite)}, threeFailures, false},
  };
  const Bytes image = PseudoRandomImage(20000, 11);
  // Each case must give the same trace and the same flash on both paths.
  for (const bool port : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (port ? " (port driver)" : " (command blocks)"));
      ReaderConfig config = TestConfig();
      config.faults = c.faults;
      // Every run gets a new reader, because a run uses up the rules' counts and changes the
      // flash.
      Reader reader(config);
      Host host{reader};
      const std::string trace = RunSequence(port ? PortLink(reader) : CdbLink(host), image);
      EXPECT_EQ(trace, c.trace);
      Bytes imageFlash(image);
      imageFlash.resize(65536, 0);
      EXPECT_EQ(reader.Flash() == imageFlash, c.flashHoldsImage);
      // An injected fault is not a mistake of the host, so none may appear as a violation.
      EXPECT_TRUE(reader.Violations().empty());
    }
  }
}

TEST(Reader, DeviceTimeFollowsTheBandwidthAndLatency) {
  ReaderConfig config = TestConfig();
  {
    // The configuration sets no device time at this point, so commands report zero microseconds.
    Reader timeless(config);
    Host host{timeless};
    EXPECT_EQ(host.EnterIsp().deviceMicros, 0u);
    EXPECT_EQ(host.Transfer(PseudoRandomImage(1000, 2), 0).deviceMicros, 0u);
  }

  // The first value is the bandwidth in bytes per second and the second the latency in
  // microseconds added to a command. Entering the loader moves no data and costs the latency
  // alone.
  config.deviceTime = {kFullSpeedBytesPerSecond, 125};
  // The rule names only the status read, so the two commands before it are timed normally.
  config.faults = {Rule(ReaderCommand::kGetStatus, FaultKind::kHang)};
  Reader reader(config);
  Host host{reader};
  EXPECT_EQ(host.EnterIsp().deviceMicros, 125u);
  // 1024 bytes at 1,216,000 bytes a second take 842.1 us, rounded up.
  EXPECT_EQ(host.Transfer(PseudoRandomImage(1000, 2), 0).deviceMicros, 125u + 843u);
  std::uint8_t status = 0;
  const CommandResult hang = host.Status(status);
  EXPECT_EQ(hang.outcome, CommandOutcome::kHang);
  // A command that hangs reports no time at all, not even the latency.
  EXPECT_EQ(hang.deviceMicros, 0u);
}

}  // namespace
}  // namespace sim
