// The configuration tests run in a working directory of their own, where
// they write DEVICE.TXT, with the recorder watching the operator's boxes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "config/update_config.h"
#include "tests/support/fake_kernel.h"
#include "tests/support/ui_fixture.h"

// Writes DEVICE.TXT in the current directory.
inline void WriteDeviceFile(std::string_view text) {
  std::ofstream("DEVICE.TXT", std::ios::binary) << text;
}

// A field as the whole run of its bytes.
template <std::size_t N>
std::string Bytes(const char (&field)[N]) {
  return std::string(field, N);
}

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "config_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
    UpdateConfig = UpdateConfigType{};
    platform::InstallKernel(&kernel_);
  }
  void TearDown() override {
    platform::InstallKernel(nullptr);
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

  testsupport::UiFixture ui_;
  testsupport::FakeKernel kernel_;

 private:
  std::filesystem::path previous_;
  std::filesystem::path dir_;
};

// Every key, each in a valid form.
inline constexpr std::string_view kFullDeviceFile =
    "VID = \"12aB\";\n"
    "PID = \"6823\";\n"
    "String_Manufacture = \"Generic Maker\";\n"
    "String_Product = \"USB Reader\";\n"
    "ZR~@$^_Str_Serial = \"000000000001\";\n"
    "Inquiry_Manufacture = \"Generic\";\n"
    "Inquiry_Product = \"Card Reader\";\n"
    "Inquiry_Version = \"1.00\";\n"
    "ISP_ROMCODE = \"ROM.BIN\";\n"
    "MS_ISP_ROMCODE = \"MSROM.BIN\";\n"
    "BmpMap_file = \"MAP.BIN\";\n"
    "FA_Inquiry_Manufacture = \"VENDA\";\n"
    "FA_Inquiry_Product = \"Reader A\";\n"
    "FA_Inquiry_Version = \"2.00\";\n"
    "FB_Inquiry_Manufacture = \"VENDORBB\";\n"
    "FB_Inquiry_Product = \"Multi Card Rdr B\";\n"
    "FB_Inquiry_Version = \"3.10\";\n"
    "Device_setting = \"0x01,0x80,0x7E\";\n"
    "ROM_setting = \"0x5A\";\n";
