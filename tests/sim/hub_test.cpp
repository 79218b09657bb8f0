// Readers on one hub share its bus; readers on threads of their own keep
// their own time, so their waits overlap and only the bus makes them queue.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "sim/bus.h"
#include "sim/machine.h"
#include "sim/reader.h"

namespace {

TEST(Bus, TransfersFillTheFreeStretchesInOrder) {
  struct Take {
    std::uint64_t start;
    std::uint64_t micros;
    std::uint64_t end;
  };
  struct Case {
    const char* name;
    std::vector<Take> takes;
  } cases[] = {
      {"alone", {{100, 50, 150}}},
      {"at once", {{0, 100, 100}, {0, 100, 200}, {0, 100, 300}}},
      {"later, after an earlier one", {{0, 100, 100}, {150, 100, 250}}},
      {"into the gap and on past the next", {{0, 100, 100}, {150, 100, 250}, {50, 120, 320}}},
      {"touching stretches are one", {{0, 10, 10}, {10, 10, 20}, {5, 10, 30}}},
  };
  for (const Case& c : cases) {
    sim::Bus bus(sim::kFullSpeedBytesPerSecond);
    for (const Take& t : c.takes) EXPECT_EQ(bus.Take(t.start, t.micros), t.end) << c.name;
  }
  EXPECT_EQ(sim::Bus(sim::kFullSpeedBytesPerSecond).MicrosFor(65536), 53895u);
  EXPECT_EQ(sim::Bus(sim::kHighSpeedBytesPerSecond).MicrosFor(65536), 1231u);
}

std::unique_ptr<sim::Machine> Readers(int count, const char* hub) {
  nlohmann::json world = {{"readers", nlohmann::json::array()}};
  for (int i = 0; i < count; ++i) {
    nlohmann::json reader = {{"device_time", {{"usb", "full"}}}};
    if (hub != nullptr) reader["hub"] = hub;
    world["readers"].push_back(reader);
  }
  std::string error;
  auto machine = sim::Machine::FromWorld(world, error);
  EXPECT_TRUE(machine != nullptr) << error;
  return machine;
}

// Every reader on its own thread: a 100 ms wait of the tool's (where
// `waitFirst`), then one image of 64 KiB at the reader's full speed.
std::uint64_t PressMicros(sim::Machine& machine, bool waitFirst = true) {
  const std::uint64_t before = machine.Clock().Micros();
  std::vector<std::thread> threads;
  for (auto& reader : machine.Readers()) {
    threads.emplace_back([&machine, &reader, waitFirst] {
      if (waitFirst) machine.Sleep(100);
      sim::CommandResult transfer;
      transfer.deviceMicros = 53895;
      transfer.bus = reader->Hub();
      if (transfer.bus != nullptr) transfer.busMicros = transfer.bus->MicrosFor(65536);
      machine.DeviceWait(transfer);
    });
  }
  for (auto& thread : threads) thread.join();
  return machine.Clock().Micros() - before;
}

TEST(Hub, ReadersOnOneHubShareItsBusAndOverlapTheirWaits) {
  struct Case {
    int readers;
    const char* hub;
    std::uint64_t micros;
  } cases[] = {
      {1, "H1", 100000 + 53895},
      {8, "H1", 100000 + 8 * 53895},
      {8, nullptr, 100000 + 53895},
  };
  for (const Case& c : cases) {
    auto machine = Readers(c.readers, c.hub);
    EXPECT_EQ(PressMicros(*machine), c.micros) << c.readers << (c.hub != nullptr ? " on a hub" : " apart");
    // A second press starts where the first ended, on a bus that forgot it.
    EXPECT_EQ(PressMicros(*machine), c.micros);
    // Threads whose first wait is the bus's start their lanes there too.
    EXPECT_EQ(PressMicros(*machine, false), c.micros - 100000);
  }
}

TEST(Hub, OneHubRunsAtOneSpeed) {
  std::string error;
  const auto world = nlohmann::json::parse(
      R"({"readers":[{"hub":"H1","device_time":{"usb":"full"}},{"hub":"H1","device_time":{"usb":"high"}}]})");
  EXPECT_EQ(sim::Machine::FromWorld(world, error), nullptr);
  EXPECT_EQ(error, "readers[1].hub: the readers of one hub have one device_time speed");
}

}  // namespace
