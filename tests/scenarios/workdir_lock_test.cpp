// One copy of the tool per counter, in whole sessions on Windows XP: a copy
// that finds the working directory's lock or the lock beside a linked
// counter held shows its box and ends before it reads or sends anything; a
// lock that cannot be created leaves GetInfo alone and stops program runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "production/record_reader.h"
#include "sim/host_files.h"
#include "tests/scenarios/session.h"

namespace {

using scenario::Box;
using scenario::Session;

const std::string kIsp = "click 1031\nclick 3\nclick 8\n";
const Box kAnotherUpdater{"app", "updater", "stop",
                          "Error!!! Another updater is using [SERIAL.TXT], program terminate"};

// What a copy that met the lock did: the one box, and nothing else.
void ExpectEndedUntouched(const Session& session) {
  EXPECT_EQ(session.Boxes(), std::vector<Box>{kAnotherUpdater});
  EXPECT_EQ(session.Calls("DeviceIoControl").size(), 0u);
  EXPECT_EQ(session.Calls("CreateFileA").size(), 0u);
  for (const auto& open : session.FileCalls("CreateFileA")) {
    const std::string path = open.value("path", "");
    EXPECT_TRUE(path.ends_with("UPDATER.LCK") || path.ends_with("SERIAL.LCK")) << path;
  }
  for (const char* call : {"WriteFile", "DeleteFileA", "MoveFileExA", "ReadFile"})
    EXPECT_EQ(session.FileCalls(call).size(), 0u) << call;
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ");
  EXPECT_FALSE(std::filesystem::exists(session.Dir() / "HISTORY.CSV"));
}

TEST(WorkdirLock, ASecondCopyInTheFolderShowsItsBoxAndEnds) {
  Session session(scenario::XpDemoWorld());
  sim::HostFiles otherCopy;
  const std::string lock = (session.Dir() / "UPDATER.LCK").string();
  ASSERT_NE(otherCopy.Open(4, lock.c_str(), platform::GENERIC_READ, 0, platform::OPEN_ALWAYS),
            platform::INVALID_HANDLE_VALUE);
  ASSERT_EQ(session.Run(kIsp), 0) << session.Errors();
  ExpectEndedUntouched(session);
  // Once the other copy has ended, this one runs.
  ASSERT_EQ(otherCopy.Close(4), 1);
  ASSERT_EQ(session.Run(kIsp), 0) << session.Errors();
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x11 ");
}

TEST(WorkdirLock, FoldersSharingOneCounterExcludeEachOther) {
  Session shared(scenario::XpDemoWorld());
  Session session(scenario::XpDemoWorld());
  std::filesystem::remove(session.Dir() / "SERIAL.TXT");
  std::filesystem::create_symlink(shared.Dir() / "SERIAL.TXT", session.Dir() / "SERIAL.TXT");
  // The copy in the counter's own folder holds the lock beside it.
  sim::HostFiles otherCopy;
  const std::string lock = (shared.Dir() / "SERIAL.LCK").string();
  ASSERT_NE(otherCopy.Open(4, lock.c_str(), platform::GENERIC_READ, 0, platform::OPEN_ALWAYS),
            platform::INVALID_HANDLE_VALUE);
  ASSERT_EQ(session.Run(kIsp), 0) << session.Errors();
  ExpectEndedUntouched(session);
  EXPECT_TRUE(std::filesystem::is_symlink(session.Dir() / "SERIAL.TXT"));
}

TEST(WorkdirLock, ALockMadeBusyByTheWorldsFileFaults) {
  Session session(scenario::XpDemoWorld(
      scenario::FileFaults({{{"call", "CreateFileA"}, {"path", "UPDATER.LCK"}, {"error", 32}}})));
  ASSERT_EQ(session.Run(kIsp), 0) << session.Errors();
  ExpectEndedUntouched(session);
}

TEST(WorkdirLock, ALockThatCannotBeCreatedStopsOnlyProgramRuns) {
  // Refused at start-up and again when the program run asks for it.
  const nlohmann::json fault = {{"call", "CreateFileA"}, {"path", "UPDATER.LCK"}, {"error", 5}};
  Session session(scenario::XpDemoWorld(scenario::FileFaults({fault, fault})));
  ASSERT_EQ(session.Run("click 5\n" + kIsp), 0) << session.Errors();
  const std::vector<Box> boxes = session.Boxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(),
            (Box{"app", "updater", "stop", "nError!!! Cannot save [SERIAL.TXT], program terminate"}));
  EXPECT_GT(session.Calls("DeviceIoControl").size(), 0u) << "GetInfo asked the reader";
  for (const auto& request : session.Calls("DeviceIoControl")) EXPECT_LT(request.value("inLength", 0), 1000);
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ");

  // Refused at start-up only: the run takes the lock when it needs it.
  Session later(scenario::XpDemoWorld(scenario::FileFaults({fault})));
  ASSERT_EQ(later.Run(kIsp), 0) << later.Errors();
  EXPECT_EQ(later.ReadFile("SERIAL.TXT"), "0x1 0x2 0x11 ");
}

// A lock file that cannot keep a second copy out (a folder, a device, a
// pipe, a link to nothing), or that is another of the tool's files (it would
// hold that file against the tool itself): the session shows one box that
// names the lock and ends before GetInfo, with every file as it was.
TEST(WorkdirLock, ALockFileThatIsNoneEndsTheSessionWithItsName) {
  namespace fs = std::filesystem;
  const std::string record = std::string(kRecordHeader) + "\r\n";
  const auto notALock = [](const std::string& lock) {
    return Box{"app", "updater", "stop", "Error!!! [" + lock + "] is not a lock file, program terminate"};
  };
  const auto sameFile = [](const std::string& lock, const std::string& other) {
    return Box{"app", "updater", "stop",
               "Error!!! [" + lock + "] is the same file as [" + other + "], program terminate"};
  };
  struct Case {
    const char* attack;
    std::function<void(const fs::path&)> make;
    Box box;
  } cases[] = {
      {"UPDATER.LCK a folder", [](const fs::path& dir) { fs::create_directory(dir / "UPDATER.LCK"); },
       notALock("UPDATER.LCK")},
      {"SERIAL.LCK a folder", [](const fs::path& dir) { fs::create_directory(dir / "SERIAL.LCK"); },
       notALock("SERIAL.LCK")},
      {"UPDATER.LCK a pipe", [](const fs::path& dir) { ::mkfifo((dir / "UPDATER.LCK").c_str(), 0644); },
       notALock("UPDATER.LCK")},
      {"SERIAL.LCK a device",
       [](const fs::path& dir) { fs::create_symlink("/dev/null", dir / "SERIAL.LCK"); },
       notALock("SERIAL.LCK")},
      {"UPDATER.LCK a link to nothing",
       [](const fs::path& dir) { fs::create_symlink("gone/UPDATER.LCK", dir / "UPDATER.LCK"); },
       notALock("UPDATER.LCK")},
      {"SERIAL.LCK a link to the record",
       [&](const fs::path& dir) {
         std::ofstream(dir / "HISTORY.CSV", std::ios::binary) << record;
         fs::create_symlink("HISTORY.CSV", dir / "SERIAL.LCK");
       },
       sameFile("SERIAL.LCK", "HISTORY.CSV")},
      {"the record a link to UPDATER.LCK",
       [](const fs::path& dir) {
         std::ofstream(dir / "UPDATER.LCK").close();
         fs::create_symlink("UPDATER.LCK", dir / "HISTORY.CSV");
       },
       sameFile("UPDATER.LCK", "HISTORY.CSV")},
      {"UPDATER.LCK a hard link to the counter",
       [](const fs::path& dir) { fs::create_hard_link(dir / "SERIAL.TXT", dir / "UPDATER.LCK"); },
       sameFile("UPDATER.LCK", "SERIAL.TXT")},
      {"SERIAL.LCK a hard link to DEVICE.TXT",
       [](const fs::path& dir) { fs::create_hard_link(dir / "DEVICE.TXT", dir / "SERIAL.LCK"); },
       sameFile("SERIAL.LCK", "DEVICE.TXT")},
      {"SERIAL.LCK a hard link to an image",
       [](const fs::path& dir) { fs::create_hard_link(dir / "FC4.BIN", dir / "SERIAL.LCK"); },
       sameFile("SERIAL.LCK", "FC4.BIN")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attack);
    Session session(scenario::XpDemoWorld());
    c.make(session.Dir());
    const std::string device = session.ReadFile("DEVICE.TXT");
    const std::string image = session.ReadFile("FC4.BIN");
    const bool hadRecord = fs::exists(session.Dir() / "HISTORY.CSV");
    const std::string recordBefore = hadRecord ? session.ReadFile("HISTORY.CSV") : std::string();
    ASSERT_EQ(session.Run(kIsp), 0) << session.Errors();
    EXPECT_EQ(session.Boxes(), std::vector<Box>{c.box});
    EXPECT_EQ(session.Calls("DeviceIoControl").size(), 0u) << "no GetInfo";
    for (const char* call : {"WriteFile", "DeleteFileA", "MoveFileExA"})
      EXPECT_EQ(session.FileCalls(call).size(), 0u) << call;
    EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ");
    EXPECT_EQ(session.ReadFile("DEVICE.TXT"), device);
    EXPECT_EQ(session.ReadFile("FC4.BIN"), image);
    EXPECT_EQ(hadRecord ? session.ReadFile("HISTORY.CSV") : std::string(), recordBefore);
  }
}

}  // namespace
