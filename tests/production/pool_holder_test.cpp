// Who holds the serial pool, a wait counted on the clock, and a lease that
// reads only the ledger's tail. The stations are simulated machines on one
// host folder, as PCs on one file server.
#include "production/pool_holder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "production/run_guards.h"
#include "production/serial_pool.h"
#include "sim/machine.h"
#include "tests/support/forwarding_kernel.h"
#include "tests/update/update_fixture.h"

namespace {

using PoolHolderTest = UpdateFilesTest;

const std::string kHeader = "time,station,CEM,PC,first,last\r\n";

std::unique_ptr<sim::Machine> StationMachine() {
  std::string error;
  return sim::Machine::FromWorld(nlohmann::json::parse(R"({"shares": {"\\\\SERVER\\LINE": "pool"}})"), error);
}

void StationS01() {
  UpdateConfig.SerialPoolActive = 1;
  std::snprintf(UpdateConfig.SerialPool, sizeof UpdateConfig.SerialPool, "\\\\SERVER\\LINE");
  UpdateConfig.SerialBlock = 16;
  std::snprintf(UpdateConfig.StationName, sizeof UpdateConfig.StationName, "S01");
  ResetStationState();
}

std::string HostText(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A station whose first try at POOL.LCK takes 9.5 s before the server's
// refusal comes back (an open that waits for the server), and that reads
// POOL.WHO as it stands when its ledger is opened.
class SlowFirstTry final : public testsupport::ForwardingKernel {
 public:
  explicit SlowFirstTry(sim::Machine& machine) : ForwardingKernel(machine), machine_(machine) {}

  HANDLE CreateFileA(const char* path, DWORD access, DWORD share, void* security, DWORD creation, DWORD flags,
                     HANDLE templateFile) override {
    const std::string name = path;
    if (name.ends_with("POOL.LCK") && !slowed_) {
      slowed_ = true;
      machine_.Clock().Passed(9'500'000);
    }
    if (name.ends_with("POOL.CSV")) holderDuringLease = HostText("pool/POOL.WHO");
    return ForwardingKernel::CreateFileA(path, access, share, security, creation, flags, templateFile);
  }

  std::string holderDuringLease;

 private:
  sim::Machine& machine_;
  bool slowed_ = false;
};

struct WaitHeard {
  std::uint32_t waitedMs;
  std::string holder;
  bool over;
};

TEST(PoolHolderText, OnlyAWholeLineOfThreeFieldsNamesAHolder) {
  PoolHolder holder;
  ASSERT_TRUE(ParsePoolHolder("S03,PC-03,2027-01-03 10:42:05\r\n", holder));
  EXPECT_EQ(PoolHolderText(holder), "S03,PC-03,2027-01-03 10:42:05\r\n");
  EXPECT_EQ(HolderSince(holder), "S03 since 10:42:05");
  for (const char* text : {"", "S03,PC-03,2027-01-03 10:42:05", "S03,PC-03,2027-01-03 10:4\r\n",
                           ",PC-03,2027-01-03 10:42:05\r\n", "S03 PC-03 2027-01-03 10:42:05\r\n"}) {
    EXPECT_FALSE(ParsePoolHolder(text, holder)) << text;
  }
}

// Another station holds the pool and POOL.WHO names it; this station's first
// try blocks for 9.5 s. The wait ends 10 s after it began, not 10 s of
// sleeps later, and its text and its box name the holder.
TEST_F(PoolHolderTest, AWaitCountsEveryTrysTimeAndNamesTheHolder) {
  std::filesystem::create_directory("pool");
  WriteText("pool/POOL.TXT", "0x1 0x2 0x100 0x1ff ");
  WriteText("pool/POOL.WHO", "S03,PC-03,2027-01-03 10:42:05\r\n");
  const auto holder = StationMachine();
  const platform::HANDLE held =
      holder->CreateFileA("\\\\SERVER\\LINE\\POOL.LCK", platform::GENERIC_READ | platform::GENERIC_WRITE, 0,
                          nullptr, platform::OPEN_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL, 0);
  ASSERT_NE(held, platform::INVALID_HANDLE_VALUE);
  const auto station = StationMachine();
  station->EnableTrace(true);
  SlowFirstTry slow(*station);
  platform::InstallKernel(&slow);
  StationS01();
  std::vector<WaitHeard> heard;
  SetSerialPoolWaitListener([&](std::uint32_t waitedMs, const std::string& by, bool over) {
    heard.push_back({waitedMs, by, over});
  });

  const std::uint64_t before = station->Clock().Micros();
  const StepResult leased = LeaseBlockWhenNeeded();
  const std::uint64_t took = station->Clock().Micros() - before;
  SetSerialPoolWaitListener(nullptr);

  EXPECT_EQ(leased.message,
            "Error!!! Serial pool [\\\\SERVER\\LINE] is held by station S03 on PC-03 since 10:42:05, "
            "program terminate");
  EXPECT_GE(took, 10'000'000u);
  EXPECT_LT(took, 10'200'000u);
  ASSERT_GE(heard.size(), 2u);
  EXPECT_GE(heard.front().waitedMs, 9500u);
  EXPECT_EQ(PoolWaitText(static_cast<int>(heard.front().waitedMs / 1000) + 1, heard.front().holder),
            "waiting for the serial pool, held by S03 since 10:42:05: 10 s");
  EXPECT_TRUE(heard.back().over);
  EXPECT_FALSE(heard.front().over);
  // Tens of milliseconds between tries, each its own.
  for (const std::string& line : station->Trace()) {
    const nlohmann::json event = nlohmann::json::parse(line);
    if (event.value("call", "") != "Sleep") continue;
    EXPECT_GE(event["ms"].get<unsigned>(), kPoolRetryMinMs);
    EXPECT_LT(event["ms"].get<unsigned>(), kPoolRetryMinMs + kPoolRetrySpreadMs);
  }
  EXPECT_FALSE(std::filesystem::exists("SERIAL.TXT"));
  holder->CloseHandle(held);
}

// A POOL.WHO that is there when the lock is taken was left by a holder that
// stopped mid-lease: the lease goes on and says so; while it holds the lock
// POOL.WHO names this station, and it is gone after.
TEST_F(PoolHolderTest, AHolderLeftBehindIsToldAndEachLeaseNamesItsOwn) {
  std::filesystem::create_directory("pool");
  WriteText("pool/POOL.TXT", "0x1 0x2 0x100 0x1ff ");
  WriteText("pool/POOL.WHO", "S02,PC-02,2027-01-03 10:40:00\r\n");
  const auto station = StationMachine();
  SlowFirstTry seam(*station);
  platform::InstallKernel(&seam);
  StationS01();

  const StepResult leased = LeaseBlockWhenNeeded();
  ASSERT_TRUE(leased.ok) << leased.message;
  EXPECT_EQ(leased.notice,
            "Note: station S02 on PC-02 stopped in the middle of a lease of serial pool [\\\\SERVER\\LINE] "
            "taken at 2027-01-03 10:40:00");
  PoolHolder during;
  ASSERT_TRUE(ParsePoolHolder(seam.holderDuringLease, during)) << seam.holderDuringLease;
  EXPECT_EQ(during.station, "S01");
  EXPECT_EQ(during.computer, "UPDATER-PC");
  EXPECT_FALSE(std::filesystem::exists("pool/POOL.WHO"));
  EXPECT_EQ(ReadText("SERIAL.TXT"), "0x1 0x2 0x100 0x10f ");

  // The next lease finds none left and tells nothing.
  WriteText("SERIAL.TXT", "0x1 0x2 0x110 0x10f ");
  ResetSerialPool();
  const StepResult next = LeaseBlockWhenNeeded();
  ASSERT_TRUE(next.ok) << next.message;
  EXPECT_EQ(next.notice, "");
  EXPECT_FALSE(std::filesystem::exists("pool/POOL.WHO"));
}

// The calls a lease makes from POOL.LCK's open to its close, and the bytes
// it reads of the ledger.
struct LeaseCost {
  std::size_t calls = 0;
  std::size_t ledgerBytes = 0;
};

LeaseCost CostOfLease(sim::Machine& machine) {
  LeaseCost cost;
  unsigned lock = 0;
  unsigned ledger = 0;
  for (const std::string& line : machine.Trace()) {
    const nlohmann::json event = nlohmann::json::parse(line);
    if (!event.value("file", false)) continue;
    const std::string path = event.value("path", "");
    const bool opened = event["call"] == "CreateFileA" && event["result"].is_number();
    if (opened && path.ends_with("POOL.LCK")) lock = event["result"];
    if (lock == 0) continue;
    ++cost.calls;
    if (opened && path.ends_with("POOL.CSV")) ledger = event["result"];
    if (event["call"] == "ReadFile" && event.value("handle", 0u) == ledger)
      cost.ledgerBytes += event.value("read", 0u);
    if (event["call"] == "CloseHandle" && event.value("handle", 0u) == lock) lock = 0;
  }
  return cost;
}

// A lease costs the same calls with 20,000 ledger lines as with one, reads
// at most the ledger's last kilobyte, and still goes on after a block whose
// lease was cut off before POOL.TXT caught up; a last line a crash cut short
// keeps the new line off it.
TEST_F(PoolHolderTest, ALeaseReadsOnlyTheLedgersTail) {
  std::string longLedger = kHeader;
  for (unsigned i = 0; i < 20000; ++i) longLedger += "2027-01-02 09:00:00,S02,0x09,0x09,0x0100,0x010f\r\n";
  struct Case {
    std::string ledger;
    std::string prefix;  // what the lease writes before its line
  } cases[] = {
      {kHeader + "2027-01-02 09:00:00,S02,0x01,0x02,0x0100,0x010f\r\n", ""},
      {longLedger + "2027-01-02 09:00:00,S02,0x01,0x02,0x0100,0x010f\r\n", ""},
      {longLedger + "2027-01-02 09:00:00,S02,0x01,0x02,0x0100,0x010f\r\n2027-01-02 09:0", "\r\n"},
  };
  std::vector<LeaseCost> costs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ledger.size());
    std::filesystem::remove_all("pool");
    std::filesystem::remove("SERIAL.TXT");
    std::filesystem::create_directory("pool");
    // POOL.TXT behind the ledger: the last lease was cut off before its replace.
    WriteText("pool/POOL.TXT", "0x1 0x2 0x100 0x1ff ");
    WriteText("pool/POOL.CSV", c.ledger);
    const auto station = StationMachine();
    station->EnableTrace(true);
    platform::InstallKernel(station.get());
    StationS01();
    const StepResult leased = LeaseBlockWhenNeeded();
    ASSERT_TRUE(leased.ok) << leased.message;
    EXPECT_EQ(ReadText("SERIAL.TXT"), "0x1 0x2 0x110 0x11f ");
    EXPECT_EQ(ReadText("pool/POOL.TXT"), "0x1 0x2 0x120 0x1ff ");
    const std::string ledger = ReadText("pool/POOL.CSV");
    EXPECT_EQ(ledger.substr(0, c.ledger.size() + c.prefix.size()), c.ledger + c.prefix);
    EXPECT_EQ(ledger.substr(c.ledger.size() + c.prefix.size() + 19), ",S01,0x01,0x02,0x0110,0x011f\r\n");
    costs.push_back(CostOfLease(*station));
    EXPECT_LE(costs.back().ledgerBytes, kLedgerTailBytes);
    platform::InstallKernel(nullptr);
  }
  EXPECT_EQ(costs[1].calls, costs[0].calls + 1);  // the seek back from the end
  EXPECT_EQ(costs[2].calls, costs[1].calls);

  // A line a spreadsheet wrote in the tail stops the lease, which takes nothing.
  const std::string spoilt = longLedger + "\"2027-01-02 09:00\",S02,0x01,0x02,0x0100,0x010f\r\n";
  WriteText("pool/POOL.CSV", spoilt);
  std::filesystem::remove("SERIAL.TXT");
  const auto station = StationMachine();
  platform::InstallKernel(station.get());
  StationS01();
  EXPECT_EQ(LeaseBlockWhenNeeded().message,
            "Error!!! Serial pool [\\\\SERVER\\LINE] is damaged, program terminate");
  EXPECT_EQ(ReadText("pool/POOL.CSV"), spoilt);
  EXPECT_FALSE(std::filesystem::exists("SERIAL.TXT"));
  platform::InstallKernel(nullptr);
}

}  // namespace
