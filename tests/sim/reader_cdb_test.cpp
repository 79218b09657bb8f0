// The reader's strict reading of command blocks and their data phases.
#include "sim/reader_cdb.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The shared tables below run once for each of these paths, so a case belongs in them only if it
// gives the same outcome on all three. Blocks that differ by path belong in
// EachPathHasItsOwnJumpAndStatusRead.
constexpr CdbPath kPaths[] = {CdbPath::kPassThrough, CdbPath::kUsb20PortDriver, CdbPath::kAspi};

// Classifies the block on `path` with a data phase of `length` zero bytes.
bool Classify(CdbPath path, unsigned lun, const Bytes& cdb, DataDirection direction, std::uint32_t length,
              CdbRequest& request, std::string& violation) {
  // Zeros keep the content of the data phase from deciding the outcome: pass-through refuses an
  // image followed by bytes other than 0. A test about that content has to call ClassifyCdb
  // itself.
  const Bytes data(length, 0);
  return ClassifyCdb(path, lun, cdb.data(), cdb.size(), direction, data.data(), length, request, violation);
}

// One block with the data phase that belongs to it. The length is the number of bytes moved, and
// the reader requires it to match the command exactly.
struct Accepted {
  const char* name;
  unsigned lun;
  Bytes cdb;
  DataDirection direction;
  std::uint32_t length;
  ReaderCommand command;
};

// Byte 4 of the INQUIRY gives its data length: 0x24 is 36 for the 12-byte form and 0x28 is 40 for
// the 6-byte form. The unit number sits in the top three bits of byte 1, so lun 2 gives 2 << 5 =
// 0x40. The other commands have fixed lengths, 512 bytes for FF 13 and FF 03 and 528 for 06 05.
TEST(ReaderCdb, AcceptsEachCommandWithItsDataPhase) {
  const std::vector<Accepted> cases = {
      {"INQUIRY 12-byte",
       0,
       {0x12, 0, 0, 0, 0x24, 0, 0, 0, 0, 0, 0, 0},
       DataDirection::kIn,
       36,
       ReaderCommand::kInquiry},
      {"INQUIRY 12-byte lun 2",
       2,
       {0x12, 0x40, 0, 0, 0x24, 0, 0, 0, 0, 0, 0, 0},
       DataDirection::kIn,
       36,
       ReaderCommand::kInquiry},
      {"INQUIRY 6-byte", 0, {0x12, 0, 0, 0, 0x28, 0}, DataDirection::kIn, 40, ReaderCommand::kInquiry},
      {"FF 13",
       0,
       {0xFF, 0x13, 0x00, 0x07, 0xFF, 0x00, 0, 0, 1, 0, 0, 0},
       DataDirection::kIn,
       512,
       ReaderCommand::kReadInfo},
      {"FF 03",
       0,
       {0xFF, 0x03, 0x00, 0x07, 0xFF, 0x00, 0, 0, 1, 0, 0, 0},
       DataDirection::kIn,
       512,
       ReaderCommand::kReadInfo},
      {"06 05",
       0,
       {0x06, 0x05, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0},
       DataDirection::kIn,
       528,
       ReaderCommand::kReadInfo},
  };
  for (const CdbPath path : kPaths) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // Declared inside the loop so that a command or message from an earlier case cannot satisfy
      // the checks of this one.
      CdbRequest request;
      std::string violation;
      // A refusal ends the test here and prints the reader's reason, since the fields of a refused
      // request say nothing about the block.
      ASSERT_TRUE(Classify(path, c.lun, c.cdb, c.direction, c.length, request, violation)) << violation;
      EXPECT_EQ(request.command, c.command);
    }
  }
}

// Here phase is the number of bytes sent, a multiple of 512, while imageLength is the exact length
// that the block carries in bytes 4 and 5.
struct Transfer {
  Bytes cdb;
  std::uint32_t phase;
  ReaderCommand command;
  std::uint32_t imageLength;
  std::uint8_t mode;
};

// Bytes 4 and 5 hold the image length, low byte first, and byte 6 the number of 512-byte blocks,
// rounded up. For 40 9C the length is 0x9C40 = 40000, which needs 79 blocks (0x4F), so the phase
// is 79 * 512 = 40448 bytes. Lengths 512 and 513 stand on either side of a block boundary and take
// 1 and 2 blocks.
TEST(ReaderCdb, TransferPhaseIsTheImageRoundedUpToBlocks) {
  const std::vector<Transfer> cases = {
      {{0x06, 0xB1, 0, 0x11, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0}, 512, ReaderCommand::kTransferProgram, 1, 0},
      {{0x06, 0xB1, 0, 0, 0x00, 0x02, 0x01, 0, 0, 0, 0, 0}, 512, ReaderCommand::kTransferProgram, 512, 0},
      {{0x06, 0xB2, 1, 0, 0x01, 0x02, 0x02, 0, 0, 0, 0, 0}, 1024, ReaderCommand::kTransferVerify, 513, 1},
      {{0x06, 0xB2, 1, 0, 0x58, 0x02, 0x02, 0, 0, 0, 0, 0}, 1024, ReaderCommand::kTransferVerify, 600, 1},
      {{0x06, 0xB2, 2, 0, 0x40, 0x9C, 0x4F, 0, 0, 0, 0, 0}, 40448, ReaderCommand::kTransferVerify, 40000, 2},
      {{0x06, 0xB1, 0, 0, 0xFF, 0xFF, 0x80, 0, 0, 0, 0, 0}, 65536, ReaderCommand::kTransferProgram, 65535, 0},
  };
  for (const CdbPath path : kPaths) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.imageLength);
      CdbRequest request;
      std::string violation;
      ASSERT_TRUE(Classify(path, 0, c.cdb, DataDirection::kOut, c.phase, request, violation)) << violation;
      EXPECT_EQ(request.command, c.command);
      // The request reports the exact image length and not the rounded phase, so whoever uses it
      // can tell the image from the padding.
      EXPECT_EQ(request.imageLength, c.imageLength);
      EXPECT_EQ(request.mode, c.mode);
      // Byte 3 is passed on as it stands. The first case carries 0x11 there, so a field that was
      // simply left at 0 would fail.
      EXPECT_EQ(request.romSelect, c.cdb[3]);
    }
  }
}

// Unlike Accepted it has no name, because the expected message already begins with the block and
// so identifies the case.
struct Refused {
  unsigned lun;
  Bytes cdb;
  DataDirection direction;
  std::uint32_t length;
  const char* violation;
};

// Each message gives the block in hex, then the direction and length of the data phase, then the
// reason after a colon. In the first case E8 03 is 1000 bytes and byte 6 correctly says 2 blocks,
// so only the phase is wrong: it must be 1024. Bytes 1 and 2 have to agree as well, with B1 for
// mode 0 and B2 for modes 1 and 2.
TEST(ReaderCdb, RefusesAnythingElseAndSaysWhy) {
  const std::vector<Refused> cases = {
      {0,
       {0x06, 0xB1, 0, 0, 0xE8, 0x03, 0x02, 0, 0, 0, 0, 0},
       DataDirection::kOut,
       1000,
       "06 B1 00 00 E8 03 02 00 00 00 00 00 out 1000: data phase must be out 1024 bytes"},
      {0,
       {0x06, 0xB1, 0, 0, 0x01, 0x02, 0x01, 0, 0, 0, 0, 0},
       DataDirection::kOut,
       512,
       "06 B1 00 00 01 02 01 00 00 00 00 00 out 512: byte 6 is 01, but an image of 513 bytes takes 2 blocks"},
      // The 16-bit rounding of a length above 65024 wraps to 0: the image would not be sent.
      {0,
       {0x06, 0xB1, 0, 0, 0xFF, 0xFF, 0x00, 0, 0, 0, 0, 0},
       DataDirection::kOut,
       0,
       "06 B1 00 00 FF FF 00 00 00 00 00 00 out 0: byte 6 is 00, but an image of 65535 bytes takes 128 "
       "blocks"},
      {0,
       {0x06, 0xB1, 1, 0, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0},
       DataDirection::kOut,
       512,
       "06 B1 01 00 01 00 01 00 00 00 00 00 out 512: byte 1 is B1, the reader expects B2"},
      {0,
       {0x06, 0xB2, 0, 0, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0},
       DataDirection::kOut,
       512,
       "06 B2 00 00 01 00 01 00 00 00 00 00 out 512: byte 1 is B2, the reader expects B1"},
      {0,
       {0x06, 0xB1, 0, 0, 0x01, 0x00, 0x01, 0x01, 0, 0, 0, 0},
       DataDirection::kOut,
       512,
       "06 B1 00 00 01 00 01 01 00 00 00 00 out 512: byte 7 is 01, the reader expects 00"},
      {0,
       {0x06, 0xB1, 0, 0, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0},
       DataDirection::kIn,
       512,
       "06 B1 00 00 01 00 01 00 00 00 00 00 in 512: data phase must be out 512 bytes"},
      {0,
       {0x06, 0xB0, 0, 0, 0x00, 0, 0, 0, 0, 0, 0, 0},
       DataDirection::kIn,
       8,
       "06 B0 00 00 00 00 00 00 00 00 00 00 in 8: byte 4 is 00, the reader expects 08"},
      {0,
       {0x06, 0x05, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0},
       DataDirection::kIn,
       512,
       "06 05 00 00 00 00 00 00 80 00 00 00 in 512: data phase must be in 528 bytes"},
      {0,
       {0x06, 0x05, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0},
       DataDirection::kIn,
       528,
       "06 05 00 00 00 00 00 00 01 00 00 00 in 528: byte 8 is 01, the reader expects 80"},
      {0,
       {0xFF, 0x13, 0x00, 0x07, 0xFF, 0x01, 0, 0, 1, 0, 0, 0},
       DataDirection::kIn,
       512,
       "FF 13 00 07 FF 01 00 00 01 00 00 00 in 512: byte 5 is 01, the reader expects 00"},
      {0,
       {0xFF, 0x13, 0x00, 0x07, 0xFF, 0x00, 0, 0, 2, 0, 0, 0},
       DataDirection::kIn,
       512,
       "FF 13 00 07 FF 00 00 00 02 00 00 00 in 512: byte 8 is 02, the reader expects 01"},
      {0,
       {0xFF, 0x13, 0x00, 0x07, 0xFF, 0x00, 0, 0, 1, 0, 0, 0},
       DataDirection::kIn,
       528,
       "FF 13 00 07 FF 00 00 00 01 00 00 00 in 528: data phase must be in 512 bytes"},
      {0,
       {0xFF, 0x23, 0x00, 0x07, 0xFF, 0x00, 0, 0, 1, 0, 0, 0},
       DataDirection::kIn,
       512,
       "FF 23 00 07 FF 00 00 00 01 00 00 00 in 512: unknown command"},
      {1,
       {0x12, 0, 0, 0, 0x24, 0, 0, 0, 0, 0, 0, 0},
       DataDirection::kIn,
       36,
       "12 00 00 00 24 00 00 00 00 00 00 00 in 36: byte 1 is 00, the reader expects 20"},
      {0,
       {0x12, 0, 0, 0, 0x28, 0, 0, 0, 0, 0, 0, 0},
       DataDirection::kIn,
       40,
       "12 00 00 00 28 00 00 00 00 00 00 00 in 40: byte 4 is 28, the reader expects 24"},
      {0,
       {0x12, 0, 0, 0, 0x24, 0},
       DataDirection::kIn,
       36,
       "12 00 00 00 24 00 in 36: byte 4 is 24, the reader expects 28"},
      {0,
       {0x06, 0x05, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0},
       DataDirection::kIn,
       528,
       "06 05 00 00 00 00 00 00 80 00 00 00 00 00 00 00 in 528: command blocks are 12 bytes (the INQUIRY "
       "also 6)"},
      {0,
       {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
       DataDirection::kIn,
       512,
       "28 00 00 00 00 00 00 00 01 00 00 00 in 512: unknown command"},
      {0,
       {0x06, 0x99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       DataDirection::kNone,
       0,
       "06 99 00 00 00 00 00 00 00 00 00 00 none 0: unknown command"},
  };
  for (const CdbPath path : kPaths) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.violation);
      CdbRequest request;
      std::string violation;
      EXPECT_FALSE(Classify(path, c.lun, c.cdb, c.direction, c.length, request, violation));
      // The full text is compared, so any change to the wording or the hex layout of a message has
      // to be made in these tables too.
      EXPECT_EQ(violation, c.violation);
      // A refused block leaves the command unknown even when its first bytes name a real one, such
      // as 06 B1 with a wrong block count. Code that looks only at the command therefore cannot
      // act on a refused block.
      EXPECT_EQ(request.command, ReaderCommand::kUnknown);
    }
  }
}

// Where the paths send a block differently, each path's form is the only
// one the reader takes from it.
struct PathCase {
  CdbPath path;
  Bytes cdb;
  DataDirection direction;
  std::uint32_t length;
  const char* violation;  // "" when accepted
};

// The jump carries no data on any path, yet its direction still counts: pass-through and ASPI send
// it as in 0, the USB 2.0 driver as none 0. The status read moves 8 bytes on pass-through and 28
// on the other two.
TEST(ReaderCdb, EachPathHasItsOwnJumpAndStatusRead) {
  using P = CdbPath;
  // The two jump blocks differ only in byte 5. Pass-through sends 00 there, and the other two
  // paths send 08.
  const Bytes jump00 = {0x06, 0xBF, 0, 0, 0x08, 0x00, 0, 0, 0, 0, 0, 0};
  const Bytes jump08 = {0x06, 0xBF, 0, 0, 0x08, 0x08, 0, 0, 0, 0, 0, 0};
  const Bytes status = {0x06, 0xB0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0};
  // The first six rows are the accepted forms, a jump and a status read for each path. The other
  // ten change one thing at a time, so each message can be traced to a single cause.
  const std::vector<PathCase> cases = {
      {P::kPassThrough, jump00, DataDirection::kIn, 0, ""},
      {P::kUsb20PortDriver, jump08, DataDirection::kNone, 0, ""},
      {P::kAspi, jump08, DataDirection::kIn, 0, ""},
      {P::kPassThrough, status, DataDirection::kIn, 8, ""},
      {P::kUsb20PortDriver, status, DataDirection::kIn, 28, ""},
      {P::kAspi, status, DataDirection::kIn, 28, ""},
      {P::kPassThrough, jump08, DataDirection::kIn, 0,
       "06 BF 00 00 08 08 00 00 00 00 00 00 in 0: byte 5 is 08, the reader expects 00"},
      {P::kUsb20PortDriver, jump00, DataDirection::kNone, 0,
       "06 BF 00 00 08 00 00 00 00 00 00 00 none 0: byte 5 is 00, the reader expects 08"},
      {P::kAspi, jump00, DataDirection::kIn, 0,
       "06 BF 00 00 08 00 00 00 00 00 00 00 in 0: byte 5 is 00, the reader expects 08"},
      {P::kUsb20PortDriver, jump08, DataDirection::kIn, 0,
       "06 BF 00 00 08 08 00 00 00 00 00 00 in 0: the command has no data phase (the USB 2.0 port driver "
       "sends none 0)"},
      {P::kAspi, jump08, DataDirection::kNone, 0,
       "06 BF 00 00 08 08 00 00 00 00 00 00 none 0: the command has no data phase (ASPI sends in 0)"},
      {P::kPassThrough, jump00, DataDirection::kIn, 8,
       "06 BF 00 00 08 00 00 00 00 00 00 00 in 8: the command has no data phase (pass-through sends in 0)"},
      {P::kPassThrough, jump00, DataDirection::kOut, 0,
       "06 BF 00 00 08 00 00 00 00 00 00 00 out 0: the command has no data phase (pass-through sends in 0)"},
      {P::kPassThrough, status, DataDirection::kIn, 28,
       "06 B0 00 00 08 00 00 00 00 00 00 00 in 28: data phase must be in 8 bytes"},
      {P::kUsb20PortDriver, status, DataDirection::kIn, 8,
       "06 B0 00 00 08 00 00 00 00 00 00 00 in 8: data phase must be in 28 bytes"},
      {P::kAspi, status, DataDirection::kIn, 8,
       "06 B0 00 00 08 00 00 00 00 00 00 00 in 8: data phase must be in 28 bytes"},
  };
  for (const auto& c : cases) {
    // The path's number is part of the trace because accepted rows have an empty violation and
    // could not be told apart by it.
    SCOPED_TRACE(std::to_string(static_cast<int>(c.path)) + " " + c.violation);
    CdbRequest request;
    std::string violation;
    const bool accepted = Classify(c.path, 0, c.cdb, c.direction, c.length, request, violation);
    // An empty expected text marks a row as accepted, so the table needs no separate flag that
    // could contradict it.
    EXPECT_EQ(accepted, *c.violation == '\0');
    // The message is compared only after a refusal. For an accepted block both sides are empty,
    // whatever the violation string holds.
    EXPECT_EQ(accepted ? "" : violation, c.violation);
  }
}

// No block describes an image of 0 or 65536 bytes: the length field is 16
// bits wide, and 0 in it is no image.
TEST(ReaderCdb, ALengthOfZeroDescribesNoImage) {
  for (const CdbPath path : kPaths) {
    // These are the two block counts a sender might pair with a length field of 0: no blocks, or
    // 0x80 = 128 blocks for the 65536 bytes that do not fit in 16 bits.
    for (const std::uint8_t blocks : {0x00, 0x80}) {
      const Bytes cdb = {0x06, 0xB1, 0, 0, 0x00, 0x00, blocks, 0, 0, 0, 0, 0};
      CdbRequest request;
      std::string violation;
      // The data phase always matches the block count, 0 bytes for 0x00 and 65536 for 0x80, so the
      // empty length field is the only ground left for refusal.
      EXPECT_FALSE(Classify(path, 0, cdb, DataDirection::kOut, blocks * 512u, request, violation));
      EXPECT_EQ(violation, "06 B1 00 00 00 00 " + std::string(blocks == 0 ? "00" : "80") +
                               " 00 00 00 00 00 out " + std::to_string(blocks * 512) +
                               ": bytes 4 and 5 are 00 00: the block describes no image");
    }
  }
}

// Pass-through clears its buffer for every transfer: the bytes after the
// image are zeros there. The other two paths send the image buffer's own bytes.
TEST(ReaderCdb, OnlyPassThroughMustFillAfterTheImageWithZeros) {
  const Bytes cdb = {0x06, 0xB1, 0, 0, 0x58, 0x02, 0x02, 0, 0, 0, 0, 0};  // 600 bytes, 2 blocks
  Bytes phase(1024, 0);
  // The image fills bytes 0 to 599 and the padding bytes 600 to 1023, 424 in all. Marking the very
  // last one catches a check that stops before the end of the phase.
  phase[1023] = 0x01;
  for (const CdbPath path : kPaths) {
    CdbRequest request;
    std::string violation;
    // Goes past the Classify helper, which can only send zeros.
    const bool accepted = ClassifyCdb(path, 0, cdb.data(), cdb.size(), DataDirection::kOut, phase.data(),
                                      static_cast<std::uint32_t>(phase.size()), request, violation);
    // The same bytes go down each path, so the path alone decides the outcome.
    EXPECT_EQ(accepted, path != CdbPath::kPassThrough);
    if (path == CdbPath::kPassThrough) {
      EXPECT_EQ(violation,
                "06 B1 00 00 58 02 02 00 00 00 00 00 out 1024: the 424 bytes after the image are not all 0");
    }
  }
}

}  // namespace
}  // namespace sim
