// The serial pool's lock between stations, and its ledger lines. The
// stations are two simulated machines on one host folder, as two PCs on one
// file server: the simulated machine keeps the share modes across them.
#include "production/serial_pool.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "production/station_name.h"
#include "sim/machine.h"
#include "tests/support/forwarding_kernel.h"
#include "tests/update/update_fixture.h"

namespace {

using SerialPoolTest = UpdateFilesTest;

// A second station that, while the first is in the middle of its lease
// (opening the ledger), opens POOL.LCK exactly as the first one did.
class SecondStation final : public testsupport::ForwardingKernel {
 public:
  SecondStation(platform::KernelServices& first, platform::KernelServices& second)
      : ForwardingKernel(first), second_(second) {}

  HANDLE CreateFileA(const char* path, DWORD access, DWORD share, void* security, DWORD creation, DWORD flags,
                     HANDLE templateFile) override {
    const std::string name = path;
    if (name.find("POOL.LCK") != std::string::npos) {
      lock_ = {name, access, share, creation, flags};
    } else if (name.find("POOL.CSV") != std::string::npos && !probed) {
      probed = true;
      const HANDLE other = second_.CreateFileA(lock_.path.c_str(), lock_.access, lock_.share, nullptr,
                                               lock_.creation, lock_.flags, 0);
      secondGotIn = other != platform::INVALID_HANDLE_VALUE;
      secondError = second_.GetLastError();
      if (secondGotIn) second_.CloseHandle(other);
    }
    return ForwardingKernel::CreateFileA(path, access, share, security, creation, flags, templateFile);
  }

  bool probed = false;
  bool secondGotIn = false;
  DWORD secondError = 0;

 private:
  struct Open {
    std::string path;
    DWORD access = 0, share = 0, creation = 0, flags = 0;
  };
  platform::KernelServices& second_;
  Open lock_;
};

std::unique_ptr<sim::Machine> StationMachine() {
  std::string error;
  return sim::Machine::FromWorld(nlohmann::json::parse(R"({"shares": {"\\\\SERVER\\LINE": "pool"}})"), error);
}

TEST_F(SerialPoolTest, WhileAStationLeasesNoOtherStationHoldsThePool) {
  std::filesystem::create_directory("pool");
  WriteText("pool/POOL.TXT", "0x1 0x2 0x100 0x1ff ");
  const auto first = StationMachine();
  const auto second = StationMachine();
  ASSERT_NE(first, nullptr);
  SecondStation seam(*first, *second);
  platform::InstallKernel(&seam);
  UpdateConfig.SerialPoolActive = 1;
  std::snprintf(UpdateConfig.SerialPool, sizeof UpdateConfig.SerialPool, "\\\\SERVER\\LINE");
  UpdateConfig.SerialBlock = 16;
  std::snprintf(UpdateConfig.StationName, sizeof UpdateConfig.StationName, "S01");
  ResetSerialPool();

  const StepResult leased = LeaseBlockWhenNeeded();
  ASSERT_TRUE(leased.ok) << leased.message;
  ASSERT_TRUE(seam.probed);
  EXPECT_FALSE(seam.secondGotIn);
  EXPECT_EQ(seam.secondError, static_cast<platform::DWORD>(platform::ERROR_SHARING_VIOLATION));
  EXPECT_EQ(ReadText("SERIAL.TXT"), "0x1 0x2 0x100 0x10f ");
  EXPECT_EQ(ReadText("pool/POOL.TXT"), "0x1 0x2 0x110 0x1ff ");
  // Released: the other station's lease goes on after this one's block.
  platform::InstallKernel(second.get());
  std::snprintf(UpdateConfig.StationName, sizeof UpdateConfig.StationName, "S02");
  std::filesystem::remove("SERIAL.TXT");
  ResetSerialPool();
  ASSERT_TRUE(LeaseBlockWhenNeeded().ok);
  EXPECT_EQ(ReadText("SERIAL.TXT"), "0x1 0x2 0x110 0x11f ");
  const std::string ledger = ReadText("pool/POOL.CSV");
  EXPECT_EQ(ledger.substr(0, 32), "time,station,CEM,PC,first,last\r\n");
  EXPECT_NE(ledger.find(",S01,0x01,0x02,0x0100,0x010f\r\n"), std::string::npos);
  EXPECT_NE(ledger.find(",S02,0x01,0x02,0x0110,0x011f\r\n"), std::string::npos);
}

TEST(PoolLedgerLine, OnlyAWholeLineInTheLedgersOwnFormIsABlock) {
  PoolBlock block;
  ASSERT_TRUE(ParsePoolLedgerLine("2026-03-14 08:12:40,S02,0x12,0x34,0x0164,0x01c7", block));
  EXPECT_EQ(PoolLedgerLine(block), "2026-03-14 08:12:40,S02,0x12,0x34,0x0164,0x01c7\r\n");
  EXPECT_EQ(block.first, 0x164u);
  EXPECT_EQ(block.last, 0x1c7u);
  // The header, lines a crash cut short, a block that ends before it starts.
  for (const char* line :
       {"time,station,CEM,PC,first,last", "2026-03-14 08:12:40,S02,0x12,0x34,0x0164,0x01",
        "2026-03-14 08:12:40,S02,0x12,0x34,0x0164", "2026-03-14 08:12,S02,0x12,0x34,0x0164,0x01c7",
        "2026-03-14 08:12:40,,0x12,0x34,0x0164,0x01c7", "2026-03-14 08:12:40,S02,0x12,0x34,0x01c7,0x0164",
        "2026-03-14 08:12:40,S02,0x12,0x34,0x0164,0x01C7,x"}) {
    EXPECT_FALSE(ParsePoolLedgerLine(line, block)) << line;
  }
}

}  // namespace
