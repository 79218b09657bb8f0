// The tool's own regular-file check, on a kernel that opens whatever it is
// asked to, as Windows opens a device (CON, a named pipe) by its name: the
// simulated machine refuses folders and pipes by itself, so only a kernel
// that does not shows that the tool refuses them first.
#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/support/fake_kernel.h"
#include "tests/support/forwarding_kernel.h"

namespace {

namespace fs = std::filesystem;

class OpensAnything final : public testsupport::ForwardingKernel {
 public:
  OpensAnything(platform::KernelServices& inner, std::string file) : ForwardingKernel(inner), file_(file) {}
  std::map<std::string, DWORD> attributes;
  int opens = 0;

  HANDLE CreateFileA(const char*, DWORD access, DWORD share, void* security, DWORD creation, DWORD flags,
                     HANDLE templateFile) override {
    ++opens;
    // Every name opens, and reads as the one regular file.
    return ForwardingKernel::CreateFileA(file_.c_str(), access, share, security, creation, flags,
                                         templateFile);
  }
  DWORD GetFileAttributesA(const char* path) override {
    const auto found = attributes.find(path);
    return found != attributes.end() ? found->second : ForwardingKernel::GetFileAttributesA(path);
  }

 private:
  std::string file_;
};

TEST(FileIo, OnlyARegularFileIsOpenedAndRead) {
  const fs::path dir = fs::temp_directory_path() / ("file-io-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string file = (dir / "DEVICE.TXT").string();
  std::ofstream(file, std::ios::binary) << "VID = \"F1A5\";\r\n";
  testsupport::FakeKernel fake;
  OpensAnything kernel(fake, file);
  kernel.attributes = {
      {"FOLDER", platform::FILE_ATTRIBUTE_DIRECTORY},
      {"CON", platform::FILE_ATTRIBUTE_DEVICE},
      {"\\\\.\\pipe\\counter", platform::FILE_ATTRIBUTE_DEVICE | platform::FILE_ATTRIBUTE_ARCHIVE},
      {"MISSING", platform::INVALID_FILE_ATTRIBUTES},
      {"PLAIN", platform::FILE_ATTRIBUTE_ARCHIVE},
      {"READONLY", platform::FILE_ATTRIBUTE_ARCHIVE | platform::FILE_ATTRIBUTE_READONLY},
  };
  platform::InstallKernel(&kernel);
  for (const char* refused : {"FOLDER", "CON", "\\\\.\\pipe\\counter", "MISSING"}) {
    SCOPED_TRACE(refused);
    kernel.opens = 0;
    EXPECT_FALSE(platform::IsRegularFile(refused));
    EXPECT_EQ(platform::OpenFileToRead(refused), platform::INVALID_HANDLE_VALUE);
    std::string text = "kept";
    EXPECT_FALSE(platform::ReadTextFile(refused, text));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(kernel.opens, 0) << "refused before it is opened";
  }
  for (const char* read : {"PLAIN", "READONLY"}) {
    SCOPED_TRACE(read);
    std::string text;
    EXPECT_TRUE(platform::IsRegularFile(read));
    EXPECT_TRUE(platform::ReadTextFile(read, text));
    EXPECT_EQ(text, "VID = \"F1A5\";\n");
  }
  platform::InstallKernel(nullptr);
  fs::remove_all(dir);
}

}  // namespace
