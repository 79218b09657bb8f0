// The update tests run in a working directory of their own, where they write
// the image files and SERIAL.TXT, with the image, the counter and the
// configuration reset.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "config/update_config.h"
#include "production/serial_counter.h"
#include "tests/support/fake_kernel.h"
#include "update/firmware_image.h"

using Bytes = std::vector<std::uint8_t>;

class UpdateFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "update_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
    UpdateConfig = UpdateConfigType{};
    FirmwareImage = FirmwareImageType{};
    SerialCounter = SerialCounterType{};
    SerialSavePending = false;
    // The files go through the kernel services; a test with a simulated
    // machine installs that instead.
    platform::InstallKernel(&kernel_);
  }
  void TearDown() override {
    platform::InstallKernel(nullptr);
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

  static void WriteFile(const std::string& name, const Bytes& data) {
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  static void WriteText(const std::string& name, std::string_view text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  static std::string ReadText(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  testsupport::FakeKernel kernel_;

  template <std::size_t N>
  static void SetName(char (&field)[N], const char* name) {
    std::memset(field, 0, N);
    std::strncpy(field, name, N - 1);
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path dir_;
};

// Puts `image` into FirmwareImage as LoadRomCode would.
inline void LoadImage(const Bytes& image) {
  FirmwareImage = FirmwareImageType{};
  std::copy(image.begin(), image.end(), FirmwareImage.bytes);
  FirmwareImage.length = static_cast<std::uint32_t>(image.size());
}

inline Bytes LoadedImage() {
  return Bytes(FirmwareImage.bytes, FirmwareImage.bytes + FirmwareImage.length);
}
