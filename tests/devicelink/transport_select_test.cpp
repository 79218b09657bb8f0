// Which transport serves for each Windows kind and driver setting, and the
// command-level driver operations of the Windows 2000 and XP kinds.
#include "devicelink/transport_select.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tests/devicelink/link_fixture.h"
#include "tests/support/ui_fixture.h"

namespace {

TEST(SelectTransport, EveryRowOfTheTable) {
  using K = TransportKind;
  // Kind 1 looks only at the USB 2.0 setting, kinds 2 and 3 only at the self setting, and kind 4
  // at neither. An empty optional means that no transport serves that Windows.
  struct Case {
    int os;
    int self;
    int usb20;
    std::optional<TransportKind> kind;
  } cases[] = {
      {1, 0, 1, K::Usb20PortDriver},
      {1, 1, 1, K::Usb20PortDriver},
      {1, 0, 0, K::PortDriver},
      {1, 1, 0, K::PortDriver},
      {2, 1, 0, K::PortDriver},
      {2, 1, 1, K::PortDriver},
      {2, 0, 0, K::Aspi},
      {2, 0, 1, K::Aspi},
      {3, 1, 0, K::OwnDriverNt},
      {3, 1, 1, K::OwnDriverNt},
      {3, 0, 0, K::PassThrough},
      {3, 0, 1, K::PassThrough},
      {4, 0, 0, K::PassThrough},
      {4, 1, 0, K::PassThrough},
      {4, 1, 1, K::PassThrough},
      {0, 0, 0, std::nullopt},
      {0, 1, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("OsKind " + std::to_string(c.os) + " self " + std::to_string(c.self) + " usb20 " +
                 std::to_string(c.usb20));
    OsKind = c.os;
    SelfDriverSelected = c.self;
    Usb20DriverSelected = c.usb20;
    EXPECT_EQ(SelectTransport(), c.kind);
    DeviceLink* link = CurrentLink();
    if (c.kind) {
      ASSERT_NE(link, nullptr);
      EXPECT_EQ(link->Kind(), *c.kind);
      // Both lookups must give the same object, not merely one of the same kind.
      EXPECT_EQ(&LinkOf(*c.kind), link);
    } else {
      EXPECT_EQ(link, nullptr);
    }
  }
  // These globals outlive the test. The reset clears the two driver settings, and OsKind is put
  // back by hand.
  OsKind = 0;
  ResetOperatorSettings();
}

class DriverOperationsTest : public testsupport::LinkFixture {
 protected:
  // It records the messages shown to the user, which the failing open below is checked against.
  testsupport::UiFixture ui_;
};

TEST_F(DriverOperationsTest, OnlyTheWindows2000DriverIsOpened) {
  // OpenDriver succeeds only on Windows 2000 with the self setting on. It acts as a probe: the
  // handle is closed again at once, so even success leaves nothing open. The other rows return 1
  // without a kernel call, except the missing driver, which costs one failed open and one message.
  struct Case {
    const char* world;
    int self;
    int result;
    std::vector<std::string> calls;  // the kernel calls OpenDriver makes
    bool failedLine;
  } cases[] = {
      {R"({"windows":"xp","drivers":{"hxport":true}})", 0, 1, {}, false},
      {R"({"windows":"xp","drivers":{"hxport":true}})", 1, 1, {}, false},
      {R"({"windows":"2000","drivers":{"hxport":true}})", 0, 1, {}, false},
      {R"({"windows":"2000","drivers":{"hxport":true}})", 1, 0, {"CreateFileA", "CloseHandle"}, false},
      {R"({"windows":"2000"})", 1, 1, {"CreateFileA"}, true},
      {R"({"windows":"nt4","drivers":{"hxport":true}})", 1, 1, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.world) + " self " + std::to_string(c.self));
    Load(c.world);
    // The recorder serves all rows, so messages from an earlier row would otherwise be counted
    // again.
    ui_.Recorder().ClearEvents();
    SelfDriverSelected = c.self;
    EXPECT_EQ(OpenDriver(), c.result);
    std::vector<std::string> calls;
    // Every traced call is kept in order, not just the expected ones, so an extra kernel call
    // fails the row.
    for (const std::string& line : Machine().Trace()) calls.push_back(nlohmann::json::parse(line)["call"]);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(ui_.Events().size(), c.failedLine ? 1u : 0u);
    EXPECT_EQ(NtDriverHandle, 0u);
    EXPECT_EQ(Machine().OpenHandleCount(), 0);
  }
}

TEST_F(DriverOperationsTest, CloseDriverClosesTheDriveOfBothNtKinds) {
  // With self 0 Windows 2000 uses the pass-through transport and with 1 its own driver;
  // CloseDriver must release the drive handle in both cases.
  for (int self : {0, 1}) {
    Load(R"({"windows":"2000","readers":[{}]})");
    SelfDriverSelected = self;
    ASSERT_EQ(OpenDrive('E'), 0);
    CloseDriver();
    EXPECT_EQ(DriveHandle, 0u);
    EXPECT_EQ(Calls("CloseHandle").size(), 1u);
    CloseDriver();
    // The count stays at 1: the handle was zeroed by the first call, so the second closes nothing.
    EXPECT_EQ(Calls("CloseHandle").size(), 1u);
  }
}

TEST_F(DriverOperationsTest, UnsupportedWindowsHasNothingToClose) {
  // Windows 2003 maps to kind 0, for which no transport exists, so CloseDriver must return without
  // touching the kernel.
  Load(R"({"windows":"2003","readers":[{}]})");
  CloseDriver();
  EXPECT_TRUE(Machine().Trace().empty());
}

}  // namespace
