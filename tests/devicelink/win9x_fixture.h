// The link fixture for the Windows 98 and ME transports: the port-driver
// handle closed and the ASPI library forgotten at the start, and at the end
// of every test no handle open, no library loaded and no violation.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "devicelink/aspi.h"
#include "devicelink/info_block.h"
#include "devicelink/port_driver.h"
#include "platform/address32.h"
#include "sim/machine.h"
#include "tests/devicelink/link_fixture.h"
#include "tests/support/ui_fixture.h"
#include "update/firmware_image.h"

namespace testsupport {

class Win9xFixture : public LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    PortDriverHandle = 0;
    aspi::ForgetEntryPoints();
    FirmwareImage = FirmwareImageType{};
    ResetInfoBlock();
  }

  void TearDown() override {
    EXPECT_EQ(PortDriverHandle, 0u);
    EXPECT_EQ(Machine().LoadedLibraryCount(), 0);
    LinkFixture::TearDown();
  }

  // The input bytes of every DeviceIoControl, in order.
  std::vector<std::string> Requests() const {
    std::vector<std::string> in;
    for (const nlohmann::json& event : Calls("DeviceIoControl")) in.push_back(event["in"]);
    return in;
  }

  std::vector<std::string> Events() const { return ui_.Events(); }

 private:
  UiFixture ui_;
};

// Lower-case hex of a 32-bit value, least significant byte first.
inline std::string Le32(std::uint32_t value) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                             static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return sim::HexBytes(b, sizeof b);
}

// Hex written in groups for reading: "0b000000 00000000" is "0b00000000000000".
inline std::string Bytes(std::string spaced) {
  std::erase(spaced, ' ');
  return spaced;
}

inline std::string AddressOf(const void* buffer) {
  return Le32(platform::ToAddress32(buffer));
}

// The message box the application shows with the exclamation icon.
inline std::string ExclamationBox(const std::string& quotedText) {
  return std::string("{\"event\":\"msgbox\",\"owner\":\"app\",\"caption\":\"") + kTestAppName +
         "\",\"icon\":\"exclamation\",\"text\":" + quotedText + "}";
}

}  // namespace testsupport
