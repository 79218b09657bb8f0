// A simulated machine built from a world, installed as the kernel with its
// trace on, and the device link's globals at their start values. Every test
// ends with no handle open and no violation recorded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/update_config.h"
#include "devicelink/nt_driver.h"
#include "devicelink/pass_through.h"
#include "devicelink/settings.h"
#include "discovery/device_table.h"
#include "platform/kernel.h"
#include "sim/machine.h"
#include "sim/reader.h"

namespace testsupport {

class LinkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    DriveHandle = 0;
    NtDriverHandle = 0;
    UpdateConfig = UpdateConfigType{};
    ResetOperatorSettings();
    SetDriverFileName("HXPORT.SYS");
  }

  void TearDown() override {
    if (machine_ != nullptr) {
      EXPECT_EQ(machine_->OpenHandleCount(), 0);
      EXPECT_EQ(machine_->Violations(), std::vector<std::string>{});
    }
    platform::InstallKernel(nullptr);
  }

  void Load(const std::string& world) {
    std::string error;
    machine_ = sim::Machine::FromWorld(nlohmann::json::parse(world), error);
    ASSERT_NE(machine_, nullptr) << error;
    platform::InstallKernel(machine_.get());
    machine_->EnableTrace(true);
    OsKind = DetectOsKind();
    ClearDeviceTable();
  }

  // The selected record, in use, on the given drive letter.
  void SelectReaderOn(char letter) {
    DeviceTable.records[0].inUse = 1;
    DeviceTable.records[0].slotCount = 1;
    DeviceTable.records[0].driveLetters[0] = letter;
    DeviceTable.selected = 0;
    DeviceTable.count = 1;
  }

  // The trace's events of one kernel call, in order.
  std::vector<nlohmann::json> Calls(const std::string& call) const {
    std::vector<nlohmann::json> found;
    for (const std::string& line : machine_->Trace()) {
      nlohmann::json event = nlohmann::json::parse(line);
      if (event.value("call", "") == call) found.push_back(event);
    }
    return found;
  }

  sim::Machine& Machine() { return *machine_; }
  sim::Reader& ReaderAt(std::size_t index) { return *machine_->Readers()[index]; }

 private:
  std::unique_ptr<sim::Machine> machine_;
};

inline std::string Zeros(std::size_t count) {
  return std::string(2 * count, '0');
}

}  // namespace testsupport
