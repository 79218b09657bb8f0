// A full 65536-byte image on each transport: the three paths whose transfer
// block carries the length in 16 bits refuse it in the run, before the
// reader is sent into its loader; the two drivers that take the length in
// 32 bits program it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devicelink/port_driver.h"
#include "tests/support/image_fixture.h"
#include "tests/update/engine_fixture.h"
#include "update/firmware_image.h"
#include "update/runs.h"

namespace engine {
namespace {

constexpr std::uint32_t kFullLength = 65536;
const std::string kRule(56, '=');
const std::string kCounter = "0x12 0x34 0x56 ";
const std::string kRefusal = "Error!!! File too large for this driver !!!, 65536";

bool ShortLengthField(TransportKind kind) {
  return kind == TransportKind::PassThrough || kind == TransportKind::Usb20PortDriver ||
         kind == TransportKind::Aspi;
}

class FullImageTest : public EngineTest, public ::testing::WithParamInterface<Transport> {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    image_fixture::ImageRecipe recipe;
    recipe.length = kFullLength;
    std::string error;
    ASSERT_TRUE(image_fixture::WriteImageFiles(".", "BIG.BIN", recipe, error)) << error;
    WriteText("SERIAL.TXT", kCounter);
    Start(GetParam(), {R"({"hw_revision": "47 35 43"})"});
    SetName(UpdateConfig.RomCodeFile, "BIG.BIN");
    SetName(UpdateConfig.AddressFile, "BIG.adr");
    Discover();
    OpenForRun();
    BuildHardwareCode(SelectedRecord().hwRevision);
    before_ = IspCounters;
    Mark();
  }

  std::string RomCodeLine() const {
    return "\n==  ROMCODE = BIG.BIN || VxD DRIVER = " + std::string(GetParam().driverFile) + " \n" + kRule;
  }

  void ExpectNothingSentOrCounted() {
    EXPECT_EQ(Commands(), std::vector<sim::ReaderCommand>{});
    EXPECT_EQ(Reader().Mode(), sim::ReaderMode::kNormal);
    EXPECT_EQ(IspCounters.total, before_.total);
    EXPECT_EQ(IspCounters.success, before_.success);
    EXPECT_EQ(IspCounters.error, before_.error);
    EXPECT_EQ(ReadText("SERIAL.TXT"), kCounter);
    // As after any preparation failure, a driver the command opened stays
    // open until the operator closes the tool.
    ClosePortDriver();
    EXPECT_EQ(World().Machine().OpenHandleCount(), 0);
  }

  IspCountersType before_;
};

TEST_P(FullImageTest, ProgramRunRefusesItWhereTheLengthFieldIsShort) {
  RunProgram();
  if (!ShortLengthField(GetParam().kind)) {
    EXPECT_EQ(ViewOf("box"), std::vector<std::string>{});
    EXPECT_EQ(IspCounters.success, before_.success + 1);
    EXPECT_EQ(Reader().State().programWrites, 1u);
    return;
  }
  EXPECT_EQ(ViewOf("box"), std::vector<std::string>{"box stop: " + kRefusal});
  EXPECT_EQ(ActivityLog, kRule + "\n==  Internal System Program Ver1.60             \n" + kRule +
                             "\n==  CEM= 0x12 || PC= 0x34 || CNT= 0x0056" + RomCodeLine() +
                             "\nSERIAL NUMBER: 128530340056\n" + kRule + "\n" + kRefusal);
  ExpectNothingSentOrCounted();
}

TEST_P(FullImageTest, VerifyRunRefusesItWhereTheLengthFieldIsShort) {
  RunVerify();
  if (!ShortLengthField(GetParam().kind)) {
    EXPECT_NE(Commands(), std::vector<sim::ReaderCommand>{});
    return;
  }
  EXPECT_EQ(ViewOf("box"), std::vector<std::string>{"box stop: " + kRefusal});
  EXPECT_EQ(ActivityLog, kRule + "\n==  Verify Firmware Program Ver1.60             \n" + kRule +
                             RomCodeLine() + "\n" + kRefusal);
  ExpectNothingSentOrCounted();
}

// The largest length a 16-bit field carries goes through on every path.
TEST_P(FullImageTest, OneByteLessIsProgrammedOnEveryPath) {
  image_fixture::ImageRecipe recipe;
  recipe.length = kFullLength - 1;
  std::string error;
  ASSERT_TRUE(image_fixture::WriteImageFiles(".", "BIG.BIN", recipe, error)) << error;
  RunProgram();
  EXPECT_EQ(ViewOf("box"), std::vector<std::string>{});
  EXPECT_EQ(IspCounters.success, before_.success + 1);
  EXPECT_EQ(Reader().State().programWrites, 1u);
}

INSTANTIATE_TEST_SUITE_P(All, FullImageTest, ::testing::ValuesIn(Transports()), TransportName);

}  // namespace
}  // namespace engine
