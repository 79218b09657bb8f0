// The simulated machine's own behaviour: the world's version and date, the
// virtual clock, handle accounting and the trace.
#include "sim/machine.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/kernel.h"

namespace {

// The smallest device that lets a handle be opened. It writes through returned without a check;
// the null pointer passed in the handle test doesn't get here, because the closed handle is
// refused first.
class NullDevice : public sim::Device {
 public:
  sim::BOOL Control(sim::Machine&, const sim::OpenFile&, sim::DWORD, void*, sim::DWORD, void*, sim::DWORD,
                    sim::DWORD* returned) override {
    *returned = 0;
    return 1;
  }
};

// Reports a refused world and goes on, returning null; an ASSERT can't be used in a function that
// returns a value.
std::unique_ptr<sim::Machine> World(const char* json) {
  std::string error;
  auto machine = sim::Machine::FromWorld(nlohmann::json::parse(json), error);
  EXPECT_TRUE(machine != nullptr) << error;
  return machine;
}

// The numbers follow GetVersion: major version in the low byte, minor in the next, build in the
// high word, and the top bit set for the Windows 95 family. For xp, 0x0A280105 reads as 5.1, build
// 0x0A28 = 2600. A number in the world is passed through unchanged: 305419896 is 0x12345678.
TEST(Machine, WorldChoosesVersionAndDate) {
  struct Case {
    const char* world;
    sim::DWORD version;
  } cases[] = {
      {R"({"windows":"95"})", 0xC3B60004u},   {R"({"windows":"98"})", 0xC0000A04u},
      {R"({"windows":"me"})", 0xC0005A04u},   {R"({"windows":"2000"})", 0x08930005u},
      {R"({"windows":"xp"})", 0x0A280105u},   {R"({"windows":"nt4"})", 0x05650004u},
      {R"({"windows":"2003"})", 0x0ECE0205u}, {R"({"windows":305419896})", 0x12345678u},
  };
  for (const auto& c : cases) EXPECT_EQ(World(c.world)->GetVersion(), c.version) << c.world;
  auto dated = World(R"({"date":"2031-12-16"})");
  platform::LocalDate d = dated->GetLocalDate();
  EXPECT_EQ(d.year, 2031);
  EXPECT_EQ(d.month, 12);
  EXPECT_EQ(d.day, 16);
  const platform::LocalDate leap = World(R"({"date":"2024-02-29"})")->GetLocalDate();
  // Month and day in one comparison: 2 * 100 + 29 = 229, so a leap day is kept and doesn't roll
  // over to 1 March.
  EXPECT_EQ(leap.month * 100 + leap.day, 229);
}

TEST(Machine, InvalidWorldsAreRefusedWithAMessage) {
  const char* const kPaceError =
      "time_pace: expected the seconds of the day that pass in one second of the clock, above 0 up to 100000";
  const char* const kDateError =
      "date: expected a day of the calendar as \"YYYY-MM-DD\" (1980 to 2099) or \"today\"";
  struct Case {
    const char* world;
    const char* error;
  } cases[] = {
      {R"([])", "the world must be a JSON object"},
      {R"({"windows":"vista"})",
       "windows: expected one of 95, 98, me, 2000, xp, nt4, 2003 or a GetVersion number"},
      {R"({"date":"2024-13-01"})", kDateError},
      {R"({"date":"2023-02-29"})", kDateError},
      {R"({"date":"2024-04-31"})", kDateError},
      {R"({"date":"1979-12-31"})", kDateError},
      {R"({"real_time":1})", "real_time: expected true or false"},
      {R"({"window":"2000"})", "window: unknown field"},
      {R"({"smb_protocol":"SMB9"})", "smb_protocol: expected \"NT1\", \"SMB2\" or \"SMB3\""},
      {R"({"shares":{"P:":"smb://127.0.0.1:445/"}})",
       "shares.P:: expected an SMB share as smb://user:password@host:port/SHARE"},
      {R"({"time_pace":0})", kPaceError},
      {R"({"time_pace":"fast"})", kPaceError},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(sim::Machine::FromWorld(nlohmann::json::parse(c.world), error), nullptr);
    EXPECT_EQ(error, c.error);
  }
}

TEST(Machine, SleepCostsNothingOnTheVirtualClock) {
  sim::Machine machine;
  // Sleep takes milliseconds and the clock counts microseconds: 3000 + 100 ms are 3100000.
  machine.Sleep(3000);
  machine.Sleep(100);
  EXPECT_EQ(machine.Clock().Micros(), 3100000u);
}

// A station's working day in a few seconds: its time of day runs at the
// world's pace over the clock.
TEST(Machine, TheTimeOfDayRunsAtTheWorldsPace) {
  auto machine = World(R"({"time":"07:30:00","time_pace":60})");
  machine->Sleep(90 * 1000);
  const platform::LocalTime now = machine->GetLocalTime();
  EXPECT_EQ(now.hour * 10000 + now.minute * 100 + now.second, 90000);
  EXPECT_EQ(machine->Clock().Micros(), 90000000u) << "the clock itself keeps its own pace";
}

// A front end hears of a real-time wait while it lasts and when it ends;
// short waits and the virtual clock stay silent.
// A device's real time, as a request that waits on the reader spends it.
TEST(Machine, ALongRealWaitIsReportedWhileItLasts) {
  sim::Machine machine;
  std::vector<std::pair<std::uint64_t, bool>> reports;
  // The listener gets the microseconds waited so far and whether the wait is over.
  machine.Clock().SetWaitListener(
      [&reports](std::uint64_t waited, bool over) { reports.emplace_back(waited, over); });
  machine.Sleep(3000);
  EXPECT_TRUE(reports.empty()) << "the virtual clock waits for nothing";
  machine.Clock().SetReal(true);
  machine.Clock().Advance(50000);
  EXPECT_TRUE(reports.empty()) << "a wait shorter than a report";
  // Sleep and Advance both move the clock, but only waits made through Advance are reported, even
  // in real time.
  machine.Sleep(350);
  EXPECT_TRUE(reports.empty()) << "the tool's own sleep is no request that waits";
  machine.Clock().Advance(350000);
  // In 350 ms, reports fall due at about 100, 200 and 300 ms, and one more closes the wait. The
  // bound is 3 rather than 4 because a busy host can delay them.
  ASSERT_GE(reports.size(), 3u);
  // The closing report gives the nominal length of the wait, not the time measured, so it can be
  // compared exactly.
  EXPECT_EQ(reports.back(), std::make_pair(std::uint64_t{350000}, true));
  for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
    EXPECT_FALSE(reports[i].second);
    EXPECT_LT(reports[i].first, 350000u);
    if (i > 0) {
      // Only a lower bound on the spacing: a late wake-up can widen the gap between two reports.
      EXPECT_GE(reports[i].first, reports[i - 1].first + 100000u) << "a report every tenth of a second";
    }
  }
  // Virtual and real time add up on one clock: 3000000 + 50000 + 350000 + 350000.
  EXPECT_EQ(machine.Clock().Micros(), 3750000u);
}

TEST(Machine, HandlesAreCountedAndMisuseIsAViolation) {
  sim::Machine machine;
  machine.EnableTrace(true);
  // Registered as E: and opened below as e:, so device names are matched without regard to case.
  machine.AddDevice("\\\\.\\E:", std::make_shared<NullDevice>());
  platform::HANDLE h =
      machine.CreateFileA("\\\\.\\e:", platform::GENERIC_READ, 0, nullptr, platform::OPEN_EXISTING, 0, 0);
  ASSERT_NE(h, platform::INVALID_HANDLE_VALUE);
  // Opening a drive that doesn't exist is an ordinary failure, not a violation, and adds nothing
  // to the handle count.
  EXPECT_EQ(machine.CreateFileA("\\\\.\\F:", 0, 0, nullptr, platform::OPEN_EXISTING, 0, 0),
            platform::INVALID_HANDLE_VALUE);
  EXPECT_EQ(machine.OpenHandleCount(), 1);
  // Bit 4 is E. There is no bit for C, because this machine was built without a world and has only
  // the device added above.
  EXPECT_EQ(machine.GetLogicalDrives(), 1u << 4);
  EXPECT_EQ(machine.CloseHandle(h), 1);
  EXPECT_EQ(machine.OpenHandleCount(), 0);
  EXPECT_TRUE(machine.Violations().empty());
  // A closed handle is dead for good: closing it again or sending a request on it fails and is
  // recorded.
  EXPECT_EQ(machine.CloseHandle(h), 0);
  EXPECT_EQ(machine.DeviceIoControl(h, 1, nullptr, 0, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(machine.Violations(), (std::vector<std::string>{"CloseHandle on a handle that is not open",
                                                            "DeviceIoControl on a handle that is not open"}));
  // The trace keeps the path as the caller wrote it, in lower case. Access 2147483648 is
  // 0x80000000, GENERIC_READ, and creation 3 is OPEN_EXISTING.
  EXPECT_EQ(
      machine.Trace().front(),
      R"({"access":2147483648,"call":"CreateFileA","creation":3,"file":false,"flags":0,"path":"\\\\.\\e:","result":256,"share":0})");
}

TEST(Machine, LibrariesAreCounted) {
  sim::Machine machine;
  machine.AddLibrary("WNASPI32.DLL", sim::Library{});
  EXPECT_EQ(machine.LoadLibraryA("NOSUCH"), 0u);
  // The name matches without case and without the .DLL ending. The failed load before it is not
  // counted and is no violation.
  platform::HMODULE m = machine.LoadLibraryA("wnaspi32");
  ASSERT_NE(m, 0u);
  // The library was added empty, so looking up a function gives null rather than an error.
  EXPECT_EQ(machine.GetProcAddress(m, "GetASPI32SupportInfo"), nullptr);
  EXPECT_EQ(machine.LoadedLibraryCount(), 1);
  EXPECT_EQ(machine.FreeLibrary(m), 1);
  EXPECT_EQ(machine.LoadedLibraryCount(), 0);
  EXPECT_TRUE(machine.Violations().empty());
}

}  // namespace
