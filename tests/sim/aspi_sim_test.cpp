// The simulated WNASPI32 on its own: presence and entry points, the support
// answer, the strict request-block checks, completion on a thread of its own
// that calls the posting routine, and waits that the clock alone decides.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devicelink/aspi.h"
#include "platform/address32.h"
#include "platform/bytes.h"
#include "platform/kernel.h"
#include "sim/aspi.h"
#include "sim/machine.h"
#include "sim/reader.h"

namespace {

using platform::DWORD;
using SupportInfo = DWORD (*)();
using SendCommand = DWORD (*)(void*);

// What the posting routine saw; written on the completion thread.
std::atomic<bool> posted{false};
// Neither this nor postedBlock is atomic. They may be read only after posted has been seen true
// with acquire order, which pairs with the release store in Posted.
std::uint64_t postedOn = 0;
void* postedBlock = nullptr;

// Runs on the completion thread. The flag is stored last, so whoever sees it set also sees the two
// values written before it.
void Posted(void* srb) {
  postedOn = std::hash<std::thread::id>{}(std::this_thread::get_id());
  postedBlock = srb;
  posted.store(true, std::memory_order_release);
}

// Holds one simulated machine and drives its library in two ways: Load fetches the raw entry
// points for hand-built request blocks, while StartTool hands loading over to the tool's own ASPI
// code. In both, time passes only through Sleep, and the trace records what happened.
class AspiSim : public ::testing::Test {
 protected:
  // The library is freed while its machine still exists, and the kernel is then uninstalled
  // because the machine dies with the fixture. module_ is 0 when a test has already freed the
  // library, which prevents a second free.
  void TearDown() override {
    if (machine_ != nullptr && module_ != 0) machine_->FreeLibrary(module_);
    platform::InstallKernel(nullptr);
  }

  // Loads the world and the library; false when the library does not load.
  bool Load(const std::string& world) {
    std::string error;
    machine_ = sim::Machine::FromWorld(nlohmann::json::parse(world), error);
    EXPECT_NE(machine_, nullptr) << error;
    // EXPECT_NE reports the failure but does not leave the function, so this return keeps the null
    // pointer from being used.
    if (machine_ == nullptr) return false;
    platform::InstallKernel(machine_.get());
    // Calls reads this trace and would find nothing without it.
    machine_->EnableTrace(true);
    module_ = machine_->LoadLibraryA("WNASPI32");
    // Leaves support_ and send_ as they were, so a test that loads several worlds must clear them
    // itself.
    if (module_ == 0) return false;
    // Either pointer is null when the world's library does not export that name.
    support_ = reinterpret_cast<SupportInfo>(machine_->GetProcAddress(module_, "GetASPI32SupportInfo"));
    send_ = reinterpret_cast<SendCommand>(machine_->GetProcAddress(module_, "SendASPI32Command"));
    return true;
  }

  // A request block as the tool sends it: INQUIRY at (0, target) into `data`.
  std::vector<std::uint8_t> Inquiry(std::uint8_t target, std::uint8_t* data) const {
    // The simulated library checks the block strictly, so each byte not set below must stay 0.
    // Both the block and the 40 bytes at data must stay alive until the request has completed.
    std::vector<std::uint8_t> srb(256, 0);
    srb[0] = 0x02;
    // Posting (0x01) together with data in (0x08); the refusal table below shows that dropping the
    // first or changing the direction is rejected.
    srb[3] = 0x09;
    srb[8] = target;
    // Must agree with the 0x28 in the CDB, which is the same 40 bytes.
    bytes::PutLe32(srb.data() + 12, 40);
    // The field is four bytes wide, so the pointer is turned into a 32-bit address; the posting
    // routine at offset 24 needs the same.
    bytes::PutLe32(srb.data() + 16, platform::ToAddress32(data));
    srb[20] = 14;
    srb[21] = 6;
    bytes::PutLe32(srb.data() + 24, platform::RoutineAddress32(&Posted));
    // SCSI INQUIRY: opcode 0x12 with the allocation length in the fifth byte. It goes to offset
    // 48, and the sense data follows at 64.
    const std::uint8_t cdb[] = {0x12, 0, 0, 0, 0x28, 0};
    std::memcpy(srb.data() + 48, cdb, sizeof cdb);
    return srb;
  }

  // Sends the block and polls, as the tool does, until the posting routine ran.
  DWORD SendAndWait(std::vector<std::uint8_t>& srb) {
    // Cleared before sending, or the flag of an earlier request would end the wait at once.
    posted.store(false);
    const DWORD result = send_(srb.data());
    // Only an accepted request gets a posting call; after a refusal this loop would never end.
    if (result == 0) {
      while (!posted.load(std::memory_order_acquire)) machine_->Sleep(10);
    }
    // Tells whether the request was accepted, not how it went. The outcome is in the block: status
    // at 1, host status at 22, target status at 23.
    return result;
  }

  // The world loaded, and the library loaded by the tool's own ASPI code.
  void StartTool(const std::string& world) {
    ASSERT_TRUE(Load(world));
    // Load is used here to install the machine and to prove that the library loads; its handle is
    // given back so that the tool's own code holds the only one.
    machine_->FreeLibrary(module_);
    module_ = 0;
    // Pointers kept from an earlier machine must not be used again, so this comes before LoadAspi.
    aspi::ForgetEntryPoints();
    ASSERT_EQ(aspi::LoadAspi(), 0);
    // Drops the loading calls, so that a trace compared later begins with the first request.
    machine_->ClearTrace();
  }

  // The trace's calls in order, each sleep with its length: "Sleep 10".
  std::vector<std::string> Calls() const {
    // Sleeps carry their length because the tests tell the 10 ms polls from the 100 ms ones by it.
    std::vector<std::string> calls;
    for (const std::string& line : machine_->Trace()) {
      const nlohmann::json event = nlohmann::json::parse(line);
      std::string call = event.value("call", "");
      if (call == "Sleep") call += " " + std::to_string(event["ms"].get<int>());
      calls.push_back(call);
    }
    return calls;
  }

  std::unique_ptr<sim::Machine> machine_;
  platform::HMODULE module_ = 0;
  SupportInfo support_ = nullptr;
  SendCommand send_ = nullptr;
};

// Windows Me has the library unless the world takes it away, Windows 98 only when the world adds
// it, and an exports list narrows down which entry points can be found.
TEST_F(AspiSim, TheLibraryIsTheSystemsOnWindowsMe) {
  struct Case {
    const char* world;
    bool loads;
    bool supportInfo;
    bool sendCommand;
  } cases[] = {
      {R"({"windows": "me"})", true, true, true},
      {R"({"windows": "98"})", false, false, false},
      {R"({"windows": "98", "aspi": true})", true, true, true},
      {R"({"windows": "me", "aspi": false})", false, false, false},
      {R"({"windows": "me", "aspi": {"exports": ["SendASPI32Command"]}})", true, false, true},
      {R"({"windows": "me", "aspi": {"exports": ["GetASPI32SupportInfo"]}})", true, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Load(c.world), c.loads) << c.world;
    EXPECT_EQ(support_ != nullptr, c.supportInfo) << c.world;
    EXPECT_EQ(send_ != nullptr, c.sendCommand) << c.world;
    if (module_ != 0) machine_->FreeLibrary(module_);
    module_ = 0;
    // Load leaves these alone when it fails, so without the reset a world with no library would
    // appear to have the previous world's entry points.
    support_ = nullptr;
    send_ = nullptr;
  }
}

// The low byte is the number of host adapters and the high byte the status. 5 + 4 slots make 9
// targets, one more than an adapter holds, hence 0x0102; a status of 232 is 0xE8 and gives 0xE800
// with no adapters.
TEST_F(AspiSim, SupportInfoAnswersAdaptersAndStatus) {
  struct Case {
    const char* world;
    DWORD answer;
  } cases[] = {
      {R"({"windows": "me", "readers": [{}]})", 0x0101},
      // Nine slots take two host adapters of eight targets.
      {R"({"windows": "me", "readers": [{"slots": 5}, {"slots": 4}]})", 0x0102},
      {R"({"windows": "me", "aspi": {"adapters": 0, "support_status": 232}})", 0xE800},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Load(c.world));
    EXPECT_EQ(support_(), c.answer) << c.world;
    machine_->FreeLibrary(module_);
    module_ = 0;
  }
}

TEST_F(AspiSim, ARequestCompletesOnAThreadOfItsOwnAndCallsThePostingRoutine) {
  ASSERT_TRUE(Load(R"({"windows": "me", "readers": [{"slots": 2, "inquiry": {"vendor": "ACME"}}]})"));
  std::uint8_t data[40];
  // A filler that the reply cannot be confused with: the last four bytes read 00000000 below only
  // if the library really wrote them.
  std::memset(data, 0xEE, sizeof data);
  std::vector<std::uint8_t> srb = Inquiry(1, data);
  EXPECT_EQ(SendAndWait(srb), 0u);
  // Comparing thread hashes shows that the routine did not run inside Sleep on the calling thread.
  EXPECT_NE(postedOn, std::hash<std::thread::id>{}(std::this_thread::get_id()));
  EXPECT_EQ(postedBlock, srb.data());
  EXPECT_EQ(srb[1], 0x01);  // SS_COMP
  EXPECT_EQ(srb[22], 0);
  EXPECT_EQ(srb[23], 0);
  // Vendor, product and revision take 8, 16 and 4 characters from offset 8, each padded with
  // blanks: 28 in all.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data) + 8, 28), "ACME    USB Reader      01.A");
  EXPECT_EQ(sim::HexBytes(data + 36, 4), "00000000");
  // The two slots of the reader sit at targets 0 and 1, so a request to target 1 reaches the
  // reader as LUN 1.
  EXPECT_EQ(machine_->Readers()[0]->Log().back().lun, 1u);
  EXPECT_TRUE(machine_->Violations().empty());
}

// The order of the cases matters. Each fault counts 1 and is used up by one INQUIRY: the first two
// requests meet the faults, the one to target 3 finds no reader, and the last succeeds at target
// 0.
TEST_F(AspiSim, FailedRequestsCompleteWithTheirStatus) {
  ASSERT_TRUE(
      Load(R"({"windows": "me", "readers": [{"faults": [{"command": "inquiry", "kind": "check_condition",
                       "count": 1}, {"command": "inquiry", "kind": "transport_failure", "count": 1}]}]})"));
  struct Case {
    std::uint8_t target;
    std::uint8_t status;
    std::uint8_t haStat;
    std::uint8_t targStat;
    std::uint8_t senseKey;
  } cases[] = {
      {0, 0x04, 0x00, 0x02, 0x05},  // check condition, sense data in the block
      {0, 0x04, 0x13, 0x00, 0x00},  // the transfer broke off
      {3, 0x04, 0x11, 0x00, 0x00},  // nothing at that target
      {0, 0x01, 0x00, 0x00, 0x00},
  };
  for (const Case& c : cases) {
    std::uint8_t data[40] = {};
    std::vector<std::uint8_t> srb = Inquiry(c.target, data);
    // Even a request that is going to fail is accepted with 0; the failure shows only in the
    // completed block.
    ASSERT_EQ(SendAndWait(srb), 0u);
    EXPECT_EQ(srb[1], c.status);
    EXPECT_EQ(srb[22], c.haStat);
    EXPECT_EQ(srb[23], c.targStat);
    // The third byte of the sense data is the sense key. The first is 0x70, a current error, only
    // when sense data was stored.
    EXPECT_EQ(srb[64 + 2], c.senseKey);
    EXPECT_EQ(srb[64], c.senseKey != 0 ? 0x70 : 0);
  }
}

// Each case takes a good block and spoils one byte. An unknown command gives 0x80, a missing
// adapter 0x81 and the rest 0xE0. The two pointer cases change the top byte of a little-endian
// address, so it no longer leads to the buffer or the routine.
TEST_F(AspiSim, ABlockThatBreaksTheLayoutIsRefusedAtOnce) {
  std::uint8_t data[40] = {};
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint8_t value;
    DWORD result;
  } cases[] = {
      {"SRB_Cmd", 0, 0x01, 0x80},         {"SRB_Status", 1, 0x01, 0xE0},
      {"SRB_HaId", 2, 0x01, 0x81},        {"no posting", 3, 0x08, 0xE0},
      {"data out", 3, 0x11, 0xE0},        {"SRB_Hdr_Rsvd", 5, 0x01, 0xE0},
      {"SRB_Target 8", 8, 0x08, 0xE0},    {"SRB_Lun", 9, 0x01, 0xE0},
      {"SRB_Rsvd1", 11, 0x01, 0xE0},      {"SRB_SenseLen", 20, 18, 0xE0},
      {"SRB_CDBLen", 21, 12, 0xE0},       {"SRB_HaStat", 22, 0x01, 0xE0},
      {"SRB_Rsvd2", 30, 0x01, 0xE0},      {"CDB after its length", 54, 1, 0xE0},
      {"sense area", 64, 0x01, 0xE0},     {"last byte", 255, 0x01, 0xE0},
      {"SRB_BufPointer", 19, 0x7F, 0xE0}, {"SRB_PostProc", 27, 0x7F, 0xE0},
  };
  for (const Case& c : cases) {
    // A new world for each case keeps the violation count at exactly one and the reader's log
    // empty.
    ASSERT_TRUE(Load(R"({"windows": "me", "readers": [{}]})"));
    std::vector<std::uint8_t> srb = Inquiry(0, data);
    srb[c.offset] = c.value;
    // Sent directly, since a refused block is never posted and there is nothing to wait for.
    EXPECT_EQ(send_(srb.data()), c.result) << c.what;
    EXPECT_EQ(machine_->Violations().size(), 1u) << c.what;
    EXPECT_TRUE(machine_->Readers()[0]->Log().empty()) << c.what;
    machine_->FreeLibrary(module_);
    module_ = 0;
  }
}

// The numbers in "refuse" count requests from 0, so 1 hits the second. Busy is an answer the tool
// has to cope with, not a breach of the rules, hence no violations at the end.
TEST_F(AspiSim, TheWorldCanRefuseRequestsAsBusy) {
  ASSERT_TRUE(Load(R"({"windows": "me", "readers": [{}], "aspi": {"refuse": [1]}})"));
  std::uint8_t data[40] = {};
  std::vector<std::uint8_t> first = Inquiry(0, data);
  EXPECT_EQ(SendAndWait(first), 0u);
  std::vector<std::uint8_t> second = Inquiry(0, data);
  EXPECT_EQ(send_(second.data()), 0xE5u);
  // Nothing is pending: a sleep returns at once and completes nothing.
  machine_->Sleep(10);
  // The refused block keeps status 0, and the sleep is the last trace entry: no completion
  // followed it.
  EXPECT_EQ(second[1], 0);
  EXPECT_EQ(Calls().back(), "Sleep 10");
  std::vector<std::uint8_t> third = Inquiry(0, data);
  EXPECT_EQ(SendAndWait(third), 0u);
  EXPECT_TRUE(machine_->Violations().empty());
}

// Once the world lists targets, only the listed ones exist: reader 1 answers at adapter 1, target
// 4, and reader 0 can no longer be reached.
TEST_F(AspiSim, TargetsCanBePlacedByTheWorld) {
  ASSERT_TRUE(Load(R"({"windows": "me", "readers": [{}, {"inquiry": {"vendor": "SECOND"}}],
                       "aspi": {"adapters": 2, "targets": [{"adapter": 1, "target": 4, "reader": 1}]}})"));
  EXPECT_EQ(support_(), 0x0102u);
  std::uint8_t data[40] = {};
  std::vector<std::uint8_t> srb = Inquiry(4, data);
  // Inquiry leaves the adapter number at 0, so it is set by hand here.
  srb[2] = 1;
  ASSERT_EQ(SendAndWait(srb), 0u);
  EXPECT_EQ(srb[1], 0x01);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data) + 8, 8), "SECOND  ");
  // Reader 0 has no target of its own now.
  std::vector<std::uint8_t> other = Inquiry(0, data);
  ASSERT_EQ(SendAndWait(other), 0u);
  EXPECT_EQ(other[22], 0x11);
}

// The trace of one request the tool waits for: sent, `sleeps` polls of
// `pollMs`, completed.
std::vector<std::string> OneWait(int pollMs, int sleeps) {
  // The completion stands after the sleep in which it fell due: OneWait(10, 3) is the send, three
  // times "Sleep 10", then "ASPI completion".
  std::vector<std::string> calls{"SendASPI32Command"};
  calls.insert(calls.end(), sleeps, "Sleep " + std::to_string(pollMs));
  calls.push_back("ASPI completion");
  return calls;
}

// The number of polls is the delay divided by the poll length, rounded up, and at least one: 25 ms
// in steps of 10 take 3, exactly 30 ms also 3, and 20 ms plus 15 ms of device time 4.
TEST_F(AspiSim, TheClockAloneDecidesHowManyPollsTheToolsWaitTakes) {
  struct Case {
    const char* what;
    const char* aspi;
    const char* reader;
    bool isp;  // EnterIsp polls every 100 ms, the 6-byte INQUIRY every 10 ms
    std::vector<std::string> calls;
  } cases[] = {
      {"EnterIsp, 250 ms", R"({"delay_us": 250000})", "{}", true, OneWait(100, 3)},
      {"INQUIRY, 25 ms", R"({"delay_us": 25000})", "{}", false, OneWait(10, 3)},
      {"due on the third poll exactly", R"({"delay_us": 30000})", "{}", false, OneWait(10, 3)},
      {"the default 1 ms", "true", "{}", true, OneWait(100, 1)},
      {"no delay still completes in a sleep", R"({"delay_us": 0})", "{}", false, OneWait(10, 1)},
      {"the reader's device time counts", R"({"delay_us": 20000})",
       R"({"device_time": {"command_latency_us": 15000}})", false, OneWait(10, 4)},
  };
  for (const Case& c : cases) {
    // Repeated because completion runs on a real thread: how the host schedules it must not change
    // the count.
    for (int run = 0; run < 20; ++run) {
      StartTool(std::string(R"({"windows": "me", "readers": [)") + c.reader + R"(], "aspi": )" + c.aspi +
                "}");
      if (c.isp) {
        EXPECT_TRUE(aspi::EnterIsp(0, 0)) << c.what;
      } else {
        aspi::Inquiry(0, 0);
      }
      ASSERT_EQ(Calls(), c.calls) << c.what << ", run " << run;
      EXPECT_TRUE(machine_->Violations().empty()) << c.what;
      // Gives up the library before the next round replaces the machine it came from.
      aspi::UnloadAspi();
    }
  }
}

TEST_F(AspiSim, ARealTimeClockWaitsAsLongAsTheVirtualOneCounts) {
  StartTool(R"({"windows": "me", "readers": [{}], "aspi": {"delay_us": 25000}, "real_time": true})");
  const auto start = std::chrono::steady_clock::now();
  aspi::Inquiry(0, 0);
  // Only a lower bound, since a busy host can stretch the sleeps but not shorten them. The poll
  // count is the same as with the virtual clock.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
  EXPECT_EQ(Calls(), OneWait(10, 3));
  aspi::UnloadAspi();
}

// The tool polls for a request in short sleeps: how long it has waited is
// told after each sleep from a tenth of a second on, and its end once.
TEST_F(AspiSim, ARequestThatWaitsIsReportedToTheClocksListener) {
  // 350 ms polled every 100 ms: after the first three sleeps the request is still waiting, which
  // reports 100000, 200000 and 300000 microseconds; the fourth sleep completes it.
  StartTool(R"({"windows": "me", "readers": [{}], "aspi": {"delay_us": 350000}, "real_time": true})");
  std::vector<std::uint64_t> waited;
  int overs = 0;
  machine_->Clock().SetWaitListener([&](std::uint64_t micros, bool over) {
    if (over) {
      ++overs;
    } else {
      waited.push_back(micros);
    }
  });
  EXPECT_TRUE(aspi::EnterIsp(0, 0));
  machine_->Sleep(100);  // the next wait of the tool: nothing waits any more
  // The listener refers to local variables of this test, so it is removed before they go out of
  // scope.
  machine_->Clock().SetWaitListener(nullptr);
  ASSERT_FALSE(waited.empty());
  EXPECT_EQ(waited.front(), 100000u);
  EXPECT_EQ(waited.back(), 300000u);
  EXPECT_EQ(overs, 1);
  aspi::UnloadAspi();
}

TEST_F(AspiSim, RequestsSentTogetherCompleteInOrderInOneSleep) {
  ASSERT_TRUE(Load(R"({"windows": "me", "readers": [{"slots": 2}]})"));
  std::uint8_t first[40] = {};
  std::uint8_t second[40] = {};
  std::vector<std::uint8_t> a = Inquiry(0, first);
  std::vector<std::uint8_t> b = Inquiry(1, second);
  // One flag serves both requests, so it shows that at least one completed; the order is taken
  // from postedBlock and the trace.
  posted.store(false);
  ASSERT_EQ(send_(a.data()), 0u);
  ASSERT_EQ(send_(b.data()), 0u);
  // Removes the two sends, which leaves the sleep at index 0 and the completions at 1 and 2 for
  // the checks below.
  machine_->ClearTrace();
  machine_->Sleep(10);
  EXPECT_TRUE(posted.load(std::memory_order_acquire));
  EXPECT_EQ(postedBlock, b.data());
  const std::vector<std::string> calls = Calls();
  EXPECT_EQ(calls, (std::vector<std::string>{"Sleep 10", "ASPI completion", "ASPI completion"}));
  EXPECT_EQ(nlohmann::json::parse(machine_->Trace()[1])["target"], 0);
  EXPECT_EQ(nlohmann::json::parse(machine_->Trace()[2])["target"], 1);
}

TEST_F(AspiSim, TheLibraryGoesWithItsMachineEvenWithARequestPending) {
  // The count covers the whole process, so it is compared with its value at the start and not with
  // zero.
  const std::size_t before = sim::AspiLibraryCount();
  ASSERT_TRUE(Load(R"({"windows": "me", "readers": [{}], "aspi": {"delay_us": 50000}})"));
  EXPECT_EQ(sim::AspiLibraryCount(), before + 1);
  std::uint8_t data[40] = {};
  std::vector<std::uint8_t> srb = Inquiry(0, data);
  posted.store(false);
  ASSERT_EQ(send_(srb.data()), 0u);
  machine_->Sleep(10);  // not due yet
  EXPECT_FALSE(posted.load(std::memory_order_acquire));
  // Freed 40 ms before the request is due, then the machine is destroyed. The posting routine must
  // not run and the block must stay at status 0, since its caller may have given up the memory by
  // then.
  machine_->FreeLibrary(module_);
  module_ = 0;
  machine_.reset();
  EXPECT_FALSE(posted.load(std::memory_order_acquire));
  EXPECT_EQ(srb[1], 0);
  EXPECT_EQ(sim::AspiLibraryCount(), before);
  // A machine without the library adds none.
  ASSERT_FALSE(Load(R"({"windows": "98"})"));
  EXPECT_EQ(sim::AspiLibraryCount(), before);
}

// A bad section yields no machine and a message that begins with the path of the field. The world
// has one reader with one slot, so reader 2 and slot 1 do not exist; two entries for reader 0 fall
// on the same default adapter and target and collide.
TEST_F(AspiSim, InvalidAspiSectionsAreRefusedWithAMessage) {
  struct Case {
    const char* aspi;
    const char* error;
  } cases[] = {
      {"3", "aspi: expected true, false or an object"},
      {R"({"exports": ["Other"]})",
       "aspi.exports: expected \"GetASPI32SupportInfo\" and/or \"SendASPI32Command\""},
      {R"({"adapters": 256})", "aspi.adapters: expected a number 0..255"},
      {R"({"targets": [{"reader": 2}]})", "aspi.targets[0].reader: the world has no such reader"},
      {R"({"targets": [{"reader": 0, "slot": 1}]})", "aspi.targets[0].slot: the reader has no such slot"},
      {R"({"targets": [{"reader": 0}, {"reader": 0}]})",
       "aspi.targets[1]: the adapter and target are taken twice"},
      {R"({"delay": 1})", "aspi.delay: unknown field"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(sim::Machine::FromWorld(
                  nlohmann::json::parse(std::string(R"({"windows": "me", "readers": [{}], "aspi": )") +
                                        c.aspi + "}"),
                  error),
              nullptr);
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
