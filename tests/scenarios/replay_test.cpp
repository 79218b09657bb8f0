// A whole session recorded on a simulated machine and replayed from its
// recording alone: the same operator actions see the same transcript, and
// a tool that sends other bytes is stopped at the call that differs.
#include <gtest/gtest.h>

#include <fstream>

#include "devicelink/pass_through.h"
#include "tests/scenarios/session.h"
#include "tests/support/forwarding_kernel.h"

namespace {

using nlohmann::json;
using scenario::Session;

json WorldOf(const std::string& windows, json drivers = json::object(), json extra = json::object()) {
  json world = scenario::World(windows);
  world["readers"] = json::array({scenario::DemoReader()});
  if (!drivers.empty()) world["drivers"] = std::move(drivers);
  world.update(extra);
  return world;
}

const std::string kUpdate = "click 1031\nclick 3\nreplug\nclick 5\nclick 8\n";

struct PathCase {
  const char* path;
  json world;
  std::string script;
};

// HXPORT.SYS serves readers that still show the factory INQUIRY identity;
// DEVICE.TXT's identity A is made that one.
json OwnDriverWorld() {
  json world = WorldOf("2000", {{"hxport", true}});
  world["readers"][0].erase("inquiry");
  return world;
}

// Start, ISP, re-plug, GetInfo on each of the five paths.
std::vector<PathCase> Paths() {
  return {
      {"pass-through", WorldOf("xp"), kUpdate},
      {"own driver", OwnDriverWorld(),
       "click 1035\nclick 1031\nclick 3\nreplug\nclick 1035\nclick 5\nclick 8\n"},
      {"port driver", WorldOf("98", {{"qndkpdrv", true}}), kUpdate},
      {"USB 2.0 port driver", WorldOf("98", {{"qn20disk", true}}), "select 1027 QN20DISK.PDR\n" + kUpdate},
      {"ASPI", WorldOf("me"), kUpdate},
  };
}

TEST(Replay, EachPathPlaysBackToTheSameTranscript) {
  for (const PathCase& c : Paths()) {
    SCOPED_TRACE(c.path);
    const bool ownDriver = c.world["windows"] == "2000";
    Session recorded(c.world.dump());
    if (ownDriver) scenario::RecogniseOwnDriverReader(recorded);
    const std::string serial = recorded.ReadFile("SERIAL.TXT");
    ASSERT_EQ(recorded.Run(c.script), 0) << recorded.Errors();
    ASSERT_TRUE(recorded.Violations().empty());
    ASSERT_NE(recorded.ReadFile("SERIAL.TXT"), serial) << "the reader was programmed";

    // A fresh working directory with the same files as the recorded one had.
    Session replayed(c.world.dump());
    if (ownDriver) scenario::RecogniseOwnDriverReader(replayed);
    ASSERT_EQ(replayed.Replay(recorded.Dir() / "trace.jsonl", c.script), 0) << replayed.Errors();
    EXPECT_EQ(replayed.Errors(), "");
    EXPECT_EQ(replayed.Events(), recorded.Events());
    EXPECT_EQ(replayed.ReadFile("SERIAL.TXT"), recorded.ReadFile("SERIAL.TXT"));
  }
}

// Changes one byte of the request blocks the tool sends: the first
// DeviceIoControl whose block is longer than `at`.
class OneByteOff final : public testsupport::ForwardingKernel {
 public:
  OneByteOff(platform::KernelServices& inner, std::size_t at) : ForwardingKernel(inner), at_(at) {}
  BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                       DWORD* returned, void* overlapped) override {
    if (!done_ && in != nullptr && inSize > at_) {
      static_cast<std::uint8_t*>(in)[at_] ^= 0x01;
      done_ = true;
    }
    return ForwardingKernel::DeviceIoControl(device, code, in, inSize, out, outSize, returned, overlapped);
  }

 private:
  std::size_t at_;
  bool done_ = false;
};

TEST(Replay, StopsAtTheFirstCallThatDiffers) {
  const json world = WorldOf("xp");
  Session recorded(world.dump());
  ASSERT_EQ(recorded.Run(kUpdate), 0) << recorded.Errors();

  // The first request is an INQUIRY: its operation code 0x12 becomes 0x13.
  std::unique_ptr<OneByteOff> seam;
  Session offByOne(world.dump());
  EXPECT_EQ(offByOne.Replay(recorded.Dir() / "trace.jsonl", kUpdate,
                            [&seam](platform::KernelServices& replay) {
                              seam = std::make_unique<OneByteOff>(replay, pass_through::kCdb);
                              return seam.get();
                            }),
            launcher::kExitDiverged);
  EXPECT_EQ(offByOne.Errors(),
            "updater-sim: the replay differs from the recording at call 116\n"
            "  recorded: DeviceIoControl handle=348 code=315396 inLength=44 outLength=116 in=44 bytes\n"
            "  actual:   DeviceIoControl handle=348 code=315396 inLength=44 outLength=116 in=44 bytes\n"
            "  first difference: in byte 28: 0x13, recorded 0x12\n");

  // The recording stops before the re-plug; the tool goes on to GetInfo.
  std::ifstream whole(recorded.Dir() / "trace.jsonl");
  std::ofstream cut(offByOne.Dir() / "cut.jsonl");
  for (std::string line; std::getline(whole, line) && line.find("replug") == std::string::npos;)
    cut << line << "\n";
  cut.close();
  Session cutShort(world.dump());
  EXPECT_EQ(cutShort.Replay(offByOne.Dir() / "cut.jsonl", kUpdate), launcher::kExitDiverged);
  EXPECT_EQ(cutShort.Errors(),
            "updater-sim: the replay differs from the recording at call 192\n"
            "  recorded: the recording ends\n"
            "  actual:   GetLogicalDrives\n");
}

}  // namespace
