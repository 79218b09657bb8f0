// A whole session recorded on a simulated machine and replayed from its
// recording alone: the same operator actions see the same transcript, and
// a tool that sends other bytes is stopped at the call that differs.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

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
// What a replay of kUpdate's recording reports when the tool ends after the
// start-up: the ISP's first call was never made.
const std::string kEarlyEnd =
    "updater-sim: the replay differs from the recording at call 193\n"
    "  recorded: GetLocalDate\n"
    "  actual:   the session ends\n";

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
            "updater-sim: the replay differs from the recording at call 149\n"
            "  recorded: DeviceIoControl handle=352 code=315396 inLength=44 outLength=116 in=44 bytes\n"
            "  actual:   DeviceIoControl handle=352 code=315396 inLength=44 outLength=116 in=44 bytes\n"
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
            "updater-sim: the replay differs from the recording at call 219\n"
            "  recorded: the recording ends\n"
            "  actual:   GetLogicalDrives\n");
}

// A difference in the middle of the ISP: the run goes on against failed
// answers, and must write nothing more to the working directory (no FAIL
// line without a date in the record).
TEST(Replay, NothingIsWrittenAfterTheFirstDifference) {
  const json world = WorldOf("xp");
  Session recorded(world.dump());
  ASSERT_EQ(recorded.Run(kUpdate), 0) << recorded.Errors();
  std::vector<std::string> lines;
  std::ifstream whole(recorded.Dir() / "trace.jsonl");
  for (std::string line; std::getline(whole, line);) lines.push_back(line);
  // The ISP's last request before the re-plug, its operation code changed.
  std::size_t last = 0;
  for (std::size_t i = 0; i < lines.size() && lines[i].find("replug") == std::string::npos; ++i)
    if (lines[i].find("\"DeviceIoControl\"") != std::string::npos) last = i;
  json line = json::parse(lines[last]);
  std::string in = line["in"];
  in[2 * pass_through::kCdb] ^= 0x01;
  line["in"] = in;
  lines[last] = line.dump();
  Session replayed(world.dump());
  std::ofstream edited(replayed.Dir() / "edited.jsonl");
  for (const std::string& text : lines) edited << text << "\n";
  edited.close();
  EXPECT_EQ(replayed.Replay(replayed.Dir() / "edited.jsonl", kUpdate), launcher::kExitDiverged);
  EXPECT_EQ(replayed.ReadFile("HISTORY.CSV"), "");
  EXPECT_EQ(replayed.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ");
}

// A tool that ends before the recording does: the script stops after the
// start-up, the recording goes on to the ISP.
TEST(Replay, ASessionThatEndsEarlyIsReportedAsTheSessionEnding) {
  const json world = WorldOf("xp");
  Session recorded(world.dump());
  ASSERT_EQ(recorded.Run(kUpdate), 0) << recorded.Errors();
  Session replayed(world.dump());
  EXPECT_EQ(replayed.Replay(recorded.Dir() / "trace.jsonl", "click 1031\nclick 8\n"),
            launcher::kExitDiverged);
  EXPECT_EQ(replayed.Errors(), kEarlyEnd);
}

// A recording edited by hand: each field of the wrong type is refused with
// status 2, by line and field, before the tool runs; so is a directory.
TEST(Replay, ARecordingWithAFieldOfTheWrongTypeIsRefused) {
  const json world = WorldOf("xp");
  Session recorded(world.dump());
  ASSERT_EQ(recorded.Run(kUpdate), 0) << recorded.Errors();
  std::vector<std::string> lines;
  std::ifstream whole(recorded.Dir() / "trace.jsonl");
  for (std::string line; std::getline(whole, line);) lines.push_back(line);
  // The first DeviceIoControl: its line number and the line.
  std::size_t ioctl = 0;
  while (lines[ioctl].find("\"DeviceIoControl\"") == std::string::npos) ++ioctl;
  struct Case {
    const char* field;
    json value;
  } cases[] = {
      {"n", "x"}, {"in", 5}, {"handle", -1}, {"result", "TRUE"}, {"out", "0g"}, {"buffers", json::object()},
  };
  Session replayed(world.dump());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    json line = json::parse(lines[ioctl]);
    ASSERT_TRUE(line.contains(c.field)) << line.dump();
    line[c.field] = c.value;
    std::vector<std::string> edited = lines;
    edited[ioctl] = line.dump();
    std::ofstream out(replayed.Dir() / "edited.jsonl", std::ios::trunc);
    for (const std::string& text : edited) out << text << "\n";
    out.close();
    const std::string file = (replayed.Dir() / "edited.jsonl").string();
    EXPECT_EQ(replayed.Replay(file, kUpdate), launcher::kExitUsage);
    EXPECT_EQ(replayed.Errors(), "updater-sim: " + file + ": line " + std::to_string(ioctl + 1) +
                                     ": the field \"" + c.field + "\" has the wrong type\n");
    EXPECT_EQ(replayed.Events(), std::vector<json>{}) << "nothing ran";
  }
  std::filesystem::create_directory(replayed.Dir() / "adir");
  const std::string dir = (replayed.Dir() / "adir").string();
  EXPECT_EQ(replayed.Replay(dir, kUpdate), launcher::kExitUsage);
  EXPECT_EQ(replayed.Errors(), "updater-sim: the recording '" + dir + "' is a directory\n");
}

// The bytes behind an address field are compared too: where the port
// drivers and ASPI carry the image. A recording whose first such buffer
// differs in one byte stops the replay there.
TEST(Replay, ComparesTheBufferBehindAnAddressField) {
  const std::map<std::string, std::string> reports = {
      {"port driver",
       "updater-sim: the replay differs from the recording at call 148\n"
       "  recorded: DeviceIoControl handle=352 code=65 inLength=16 outLength=8 in=16 bytes\n"
       "  actual:   DeviceIoControl handle=352 code=65 inLength=16 outLength=8 in=16 bytes\n"
       "  first difference: byte 0 of the buffer at in byte 12: 0x00, recorded 0x01\n"},
      {"ASPI",
       "updater-sim: the replay differs from the recording at call 151\n"
       "  recorded: SendASPI32Command in=256 bytes\n"
       "  actual:   SendASPI32Command in=256 bytes\n"
       "  first difference: byte 0 of the buffer at in byte 16: 0x00, recorded 0x01\n"},
  };
  for (const PathCase& c : Paths()) {
    const auto report = reports.find(c.path);
    if (report == reports.end()) continue;
    SCOPED_TRACE(c.path);
    Session recorded(c.world.dump());
    ASSERT_EQ(recorded.Run(c.script), 0) << recorded.Errors();
    std::vector<std::string> lines;
    std::ifstream whole(recorded.Dir() / "trace.jsonl");
    for (std::string line; std::getline(whole, line);) lines.push_back(line);
    std::size_t at = 0;
    json line;
    for (; at < lines.size(); ++at) {
      line = json::parse(lines[at]);
      if (line.contains("buffers") && !line["buffers"].empty() && line["buffers"][0].contains("in") &&
          !line["buffers"][0]["in"].get<std::string>().empty())
        break;
    }
    ASSERT_LT(at, lines.size()) << "a request with a buffer";
    std::string in = line["buffers"][0]["in"];
    in[1] = in[1] == '0' ? '1' : '0';
    line["buffers"][0]["in"] = in;
    lines[at] = line.dump();
    Session replayed(c.world.dump());
    std::ofstream edited(replayed.Dir() / "edited.jsonl");
    for (const std::string& text : lines) edited << text << "\n";
    edited.close();
    EXPECT_EQ(replayed.Replay(replayed.Dir() / "edited.jsonl", c.script), launcher::kExitDiverged);
    EXPECT_EQ(replayed.Errors(), report->second);
  }
}

}  // namespace
