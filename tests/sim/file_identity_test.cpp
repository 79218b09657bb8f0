// GetFileInformationByHandle on the simulated machine: every name that
// reaches one host file (a link, a hard link, another folder's spelling, a
// mapped share) gives that file's identity, and a handle with no access
// opens it even while another holds it with no sharing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/kernel.h"
#include "sim/host_files.h"

namespace {

namespace fs = std::filesystem;
using platform::BY_HANDLE_FILE_INFORMATION;
using platform::INVALID_HANDLE_VALUE;

class FileIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("file_identity_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "line");
    std::ofstream(dir_ / "line" / "POOL.CSV") << "time,station,CEM,PC,first,last\r\n";
    std::ofstream(dir_ / "OTHER.CSV") << "other";
    fs::create_symlink(dir_ / "line" / "POOL.CSV", dir_ / "link.csv");
    fs::create_hard_link(dir_ / "line" / "POOL.CSV", dir_ / "hard.csv");
    files_.MapShare("P:", (dir_ / "line").string());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The information of `path` opened with `access`; false when it does not open.
  bool Information(const std::string& path, BY_HANDLE_FILE_INFORMATION& information,
                   platform::DWORD access = 0) {
    const platform::HANDLE handle =
        files_.Open(next_, path.c_str(), access, platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
                    platform::OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) return false;
    next_ += 4;
    const bool told = files_.Information(handle, &information) != 0;
    files_.Close(handle);
    return told;
  }

  fs::path dir_;
  sim::HostFiles files_;
  platform::HANDLE next_ = 0x100;
};

TEST_F(FileIdentityTest, EveryNameOfOneFileGivesItsIdentity) {
  BY_HANDLE_FILE_INFORMATION pool;
  ASSERT_TRUE(Information((dir_ / "line" / "POOL.CSV").string(), pool));
  EXPECT_EQ(pool.nNumberOfLinks, 2u) << "POOL.CSV and hard.csv";
  EXPECT_EQ(pool.nFileSizeLow, 32u);
  EXPECT_EQ(pool.nFileSizeHigh, 0u);
  EXPECT_EQ(pool.dwFileAttributes, platform::FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_GT(pool.ftLastWriteTime.dwHighDateTime, 0x01D00000u) << "after 2015, counted from 1601";
  struct Case {
    std::string path;
    bool same;
  } cases[] = {
      {(dir_ / "link.csv").string(), true},
      {(dir_ / "hard.csv").string(), true},
      {(dir_ / "line" / ".." / "line" / "POOL.CSV").string(), true},
      {"P:\\POOL.CSV", true},
      {(dir_ / "OTHER.CSV").string(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    BY_HANDLE_FILE_INFORMATION other;
    ASSERT_TRUE(Information(c.path, other));
    const bool same = other.dwVolumeSerialNumber == pool.dwVolumeSerialNumber &&
                      other.nFileIndexHigh == pool.nFileIndexHigh &&
                      other.nFileIndexLow == pool.nFileIndexLow;
    EXPECT_EQ(same, c.same);
  }
}

TEST_F(FileIdentityTest, ANoAccessOpenMeetsNoShareMode) {
  const std::string path = (dir_ / "line" / "POOL.CSV").string();
  const platform::HANDLE held =
      files_.Open(1, path.c_str(), platform::GENERIC_READ, 0, platform::OPEN_EXISTING);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION information;
  EXPECT_FALSE(Information(path, information, platform::GENERIC_READ));
  EXPECT_EQ(files_.LastError(), static_cast<platform::DWORD>(platform::ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(Information(path, information));
  EXPECT_EQ(files_.Close(held), 1);
  EXPECT_EQ(files_.Information(held, &information), 0) << "a closed handle";
  EXPECT_EQ(files_.LastError(), static_cast<platform::DWORD>(platform::ERROR_INVALID_HANDLE));
}

}  // namespace
