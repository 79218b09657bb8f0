// The Memory Stick interface: the jump block switches between the 32K code
// and the 4K loader, which programs and verifies the Memory Stick flash.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/reader.h"

namespace sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fills a fixed field with spaces, then copies at most N characters over it. No terminator is
// stored, and longer text is cut at N.
template <std::size_t N>
std::array<char, N> Text(const char* text) {
  std::array<char, N> out;
  out.fill(' ');
  for (std::size_t i = 0; i < N && text[i] != 0; ++i) out[i] = text[i];
  return out;
}

// The four leading bytes are the pattern and the other 508 must stay zero: the reader compares the
// whole block, as the "tail byte" case below shows.
Bytes JumpBlock() {
  Bytes block(512, 0);
  block[0] = 0x4D;
  block[1] = 0x53;
  block[2] = 0x4A;
  block[3] = 0x50;
  return block;
}

Bytes MsImage(std::size_t length) {
  Bytes image(length);
  // Multiplying by 31 alone would repeat every 256 bytes. Mixing in the high part of the index
  // makes the pages differ: byte 0 is 0, while byte 256 is 1.
  for (std::size_t i = 0; i < length; ++i) image[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 8));
  return image;
}

// Information block bytes 188..195: the revision's characters in swapped pairs.
Bytes ShownRevision(const char* revision) {
  Bytes shown(8);
  // k ^ 1 swaps the two places of each pair, so "verM1.3a" is shown as "evMr.1a3".
  for (int k = 0; k < 8; ++k) shown[k ^ 1] = static_cast<std::uint8_t>(revision[k]);
  return shown;
}

// Sets the two revisions that decide what the jump block can do: msRevision belongs to the 32K
// code, loaderRevision to the 4K loader. Both are padded to eight characters.
ReaderConfig MsConfig(const char* msRevision, const char* loaderRevision) {
  ReaderConfig config;
  config.revisions.hardware = {0x47, 0x35, 0x43};
  config.revisions.msFw = Text<8>(msRevision);
  config.msLoaderRevision = Text<8>(loaderRevision);
  return config;
}

Bytes RevisionBytes(Reader& reader) {
  Bytes block(512, 0);
  // EXPECT does not end the test, so after a failed read the comparison in the caller still runs
  // and may report a second failure.
  EXPECT_TRUE(reader.ReadInfoBlock(block.data()).Good());
  return Bytes(block.begin() + 188, block.begin() + 196);
}

std::uint8_t Status(Reader& reader) {
  // 0xEE is none of the statuses expected in these tests, so a read that leaves the byte untouched
  // shows up.
  std::uint8_t status = 0xEE;
  EXPECT_TRUE(reader.GetIspStatus(status).Good());
  return status;
}

TEST(ReaderMs, ProgramsAndVerifiesTheMemoryStickFlashAndJumpsBack) {
  Reader reader(MsConfig("verM1.3a", "verI2.01"));
  const Bytes jump = JumpBlock();
  const Bytes image = MsImage(32768);
  EXPECT_EQ(RevisionBytes(reader), ShownRevision("verM1.3a"));

  // The same block at the same address serves both directions: here it leads from the normal mode
  // into the loader, and near the end of the test it leads back.
  ASSERT_TRUE(reader.WriteBlock(0x0007FF00, 1, jump.data()).Good());
  EXPECT_EQ(Status(reader), 0x9C);
  EXPECT_EQ(reader.Mode(), ReaderMode::kMsLoader);
  // While the loader runs, the information block shows the loader's revision in place of that of
  // the 32K code.
  EXPECT_EQ(RevisionBytes(reader), ShownRevision("verI2.01"));

  ASSERT_TRUE(reader.TransferImage(image.data(), 32768, 0).Good());
  EXPECT_EQ(Status(reader), 0xA5);
  EXPECT_EQ(reader.MsFlash(), image);
  // The main flash is separate: programming the Memory Stick flash leaves all of its 65536 bytes
  // zero.
  EXPECT_EQ(reader.Flash(), Bytes(65536, 0));
  ASSERT_TRUE(reader.TransferImage(image.data(), 32768, 1).Good());
  // This loader answers 0xA5 for a matching verify as well as for a finished program, and 0x33 for
  // a difference.
  EXPECT_EQ(Status(reader), 0xA5);
  Bytes other(image);
  other[100] ^= 0x80;
  ASSERT_TRUE(reader.TransferImage(other.data(), 32768, 1).Good());
  EXPECT_EQ(Status(reader), 0x33);

  ASSERT_TRUE(reader.WriteBlock(0x0007FF00, 1, jump.data()).Good());
  EXPECT_EQ(Status(reader), 0x9C);
  EXPECT_EQ(reader.Mode(), ReaderMode::kNormal);
  EXPECT_EQ(RevisionBytes(reader), ShownRevision("verM1.3a"));
  // Only the program transfer is counted; the two verify transfers are not.
  EXPECT_EQ(reader.State().msProgramWrites, 1u);
  EXPECT_TRUE(reader.Violations().empty());
}

TEST(ReaderMs, SinglePassRevisionsStayInTheLoaderUntilReplug) {
  struct Case {
    const char* msRevision;
    const char* loaderRevision;
    unsigned mode;
  };
  // A 32K code without a verify command, and a loader whose revision does not begin with "ver".
  for (const Case& c : std::vector<Case>{
           {"verM1.2b", "verI1.00", 0}, {"verM1.1a", "ISP4K-01", 0}, {"verM1.3a", "ISP4K-01", 1}}) {
    SCOPED_TRACE(std::string(c.msRevision) + " " + c.loaderRevision);
    ReaderConfig config = MsConfig(c.msRevision, c.loaderRevision);
    const Bytes image = MsImage(20000);
    // A verify writes nothing, so in that case the flash must hold the image beforehand for the
    // status to be 0xA5.
    if (c.mode != 0) config.msFlashImage = image;
    Reader reader(config);
    const Bytes jump = JumpBlock();
    EXPECT_EQ(RevisionBytes(reader), ShownRevision(c.msRevision));
    ASSERT_TRUE(reader.WriteBlock(0x0007FF00, 1, jump.data()).Good());
    EXPECT_EQ(Status(reader), 0x9C);
    EXPECT_EQ(RevisionBytes(reader), ShownRevision(c.loaderRevision));
    ASSERT_TRUE(reader.TransferImage(image.data(), 20000, c.mode).Good());
    EXPECT_EQ(Status(reader), 0xA5);
    EXPECT_EQ(reader.Mode(), ReaderMode::kMsLoader);

    // Re-plugging restarts the 32K code without a jump block and keeps the contents of the Memory
    // Stick flash.
    reader.Replug();
    EXPECT_EQ(reader.Mode(), ReaderMode::kNormal);
    EXPECT_EQ(RevisionBytes(reader), ShownRevision(c.msRevision));
    Bytes expected(image);
    // The image covers the first 20000 bytes; the remaining 12768 are expected to be zero.
    expected.resize(32768, 0);
    EXPECT_EQ(reader.MsFlash(), expected);
    EXPECT_EQ(reader.Identity().serial, config.identity.serial);
  }
}

TEST(ReaderMs, OnlyTheExactJumpBlockSwitches) {
  struct Case {
    const char* name;
    std::uint32_t address;
    std::uint32_t count;
    std::size_t changedByte;  // 512 = none
  };
  // Each case breaks one condition of the jump: a pattern byte, the last zero byte, the address,
  // or a block count other than one.
  const std::vector<Case> cases = {
      {"pattern byte", 0x0007FF00, 1, 2}, {"tail byte", 0x0007FF00, 1, 511}, {"address", 0x0007FE00, 1, 512},
      {"two blocks", 0x0007FF00, 2, 512}, {"no block", 0x0007FF00, 0, 512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reader reader(MsConfig("verM1.3a", "verI2.01"));
    Bytes data = JumpBlock();
    // Two blocks of data are supplied throughout, so that the case with a count of 2 has 1024
    // bytes behind its pointer.
    data.resize(1024, 0);
    if (c.changedByte < 512) data[c.changedByte] ^= 0x01;
    EXPECT_EQ(reader.WriteBlock(c.address, c.count, data.data()).outcome, CommandOutcome::kCheckCondition);
    EXPECT_EQ(reader.Mode(), ReaderMode::kNormal);
    EXPECT_EQ(Status(reader), 0x00);
  }
}

TEST(ReaderMs, TheTwoLoadersDoNotMix) {
  Reader reader(MsConfig("verM1.3a", "verI2.01"));
  const Bytes jump = JumpBlock();
  ASSERT_TRUE(reader.EnterIsp().Good());
  EXPECT_EQ(reader.WriteBlock(0x0007FF00, 1, jump.data()).outcome, CommandOutcome::kCheckCondition);
  EXPECT_EQ(reader.Mode(), ReaderMode::kIspLoader);
  // The jump block was refused and the ISP loader is still running, so only a re-plug brings back
  // the mode in which the jump can be tried.
  reader.Replug();

  ASSERT_TRUE(reader.WriteBlock(0x0007FF00, 1, jump.data()).Good());
  EXPECT_EQ(reader.EnterIsp().outcome, CommandOutcome::kCheckCondition);
  EXPECT_EQ(reader.Mode(), ReaderMode::kMsLoader);
  // This is one byte more than the flash holds. The transfer is refused as a whole, and nothing of
  // it is written.
  const Bytes tooLong = MsImage(32769);
  EXPECT_EQ(reader.TransferImage(tooLong.data(), 32769, 0).outcome, CommandOutcome::kCheckCondition);
  EXPECT_EQ(reader.MsFlash(), Bytes(32768, 0));
}

// A count of 1 limits the fault to the first matching command, so the same command can be repeated
// afterwards to show the normal result.
FaultRule Rule(ReaderCommand command, FaultKind kind, std::uint8_t byte = 0) {
  FaultRule rule;
  rule.command = command;
  rule.kind = kind;
  rule.byte = byte;
  rule.count = 1;
  return rule;
}

TEST(ReaderMs, FaultsReachTheMemoryStickLoader) {
  const Bytes jump = JumpBlock();
  const Bytes image = MsImage(4096);
  {
    ReaderConfig config = MsConfig("verM1.3a", "verI2.01");
    config.faults = {Rule(ReaderCommand::kWriteBlock, FaultKind::kJumpFails)};
    Reader reader(config);
    ASSERT_TRUE(reader.WriteBlock(0x0007FF00, 1, jump.data()).Good());
    // The write itself ends good; only the status and the mode reveal that the jump did not
    // happen.
    EXPECT_EQ(Status(reader), 0x00);
    EXPECT_EQ(reader.Mode(), ReaderMode::kNormal);
  }
  {
    ReaderConfig config = MsConfig("verM1.3a", "verI2.01");
    config.faults = {Rule(ReaderCommand::kWriteBlock, FaultKind::kJumpStatus, 0x9D)};
    Reader reader(config);
    ASSERT_TRUE(reader.WriteBlock(0x0007FF00, 1, jump.data()).Good());
    // The loader has started but answers the rule's byte instead of 0x9C, so the status alone does
    // not tell which mode is active.
    EXPECT_EQ(Status(reader), 0x9D);
    EXPECT_EQ(reader.Mode(), ReaderMode::kMsLoader);
  }
  {
    ReaderConfig config = MsConfig("verM1.3a", "verI2.01");
    config.faults = {Rule(ReaderCommand::kTransferProgram, FaultKind::kDropWrite)};
    Reader reader(config);
    ASSERT_TRUE(reader.WriteBlock(0x0007FF00, 1, jump.data()).Good());
    ASSERT_TRUE(reader.TransferImage(image.data(), 4096, 0).Good());
    EXPECT_EQ(Status(reader), 0xA5);
    EXPECT_EQ(reader.MsFlash(), Bytes(32768, 0));
    // The write was dropped: the verify catches it, and the next write lands.
    ASSERT_TRUE(reader.TransferImage(image.data(), 4096, 1).Good());
    EXPECT_EQ(Status(reader), 0x33);
    ASSERT_TRUE(reader.TransferImage(image.data(), 4096, 0).Good());
    EXPECT_EQ(Status(reader), 0xA5);
    ASSERT_TRUE(reader.TransferImage(image.data(), 4096, 1).Good());
    EXPECT_EQ(Status(reader), 0xA5);
  }
  {
    ReaderConfig config = MsConfig("verM1.3a", "verI2.01");
    config.msFlashImage = image;
    // The flash already matches the image, so the first 0x33 comes from the fault alone, and the
    // second verify, past the rule's count, answers 0xA5.
    config.faults = {Rule(ReaderCommand::kTransferVerify, FaultKind::kVerifyDiffers)};
    Reader reader(config);
    ASSERT_TRUE(reader.WriteBlock(0x0007FF00, 1, jump.data()).Good());
    ASSERT_TRUE(reader.TransferImage(image.data(), 4096, 1).Good());
    EXPECT_EQ(Status(reader), 0x33);
    ASSERT_TRUE(reader.TransferImage(image.data(), 4096, 1).Good());
    EXPECT_EQ(Status(reader), 0xA5);
  }
}

}  // namespace
}  // namespace sim
