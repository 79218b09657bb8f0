// The simulated machine keeps Windows' share modes between opens of one
// file: in one machine, between two machines and between two processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/kernel.h"
#include "sim/host_files.h"
#include "sim/machine.h"

namespace {

using platform::BOOL;
using platform::DWORD;
using platform::HANDLE;
using platform::INVALID_HANDLE_VALUE;

constexpr DWORD kRead = platform::GENERIC_READ;
constexpr DWORD kWrite = platform::GENERIC_WRITE;
constexpr DWORD kShareRead = platform::FILE_SHARE_READ;
constexpr DWORD kShareBoth = platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE;
constexpr DWORD kShareAll = kShareBoth | platform::FILE_SHARE_DELETE;

// Gives each test a file of its own with known contents. The process id and test name in the
// directory keep tests that run side by side from meeting each other's share modes.
class ShareModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("share_mode_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left, so the file starts with
    // exactly the bytes written below.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "UPDATER.LCK").string();
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a test opens it.
    std::ofstream(path_) << "kept";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Reads through a plain host stream instead of the simulated calls, so the bytes can be checked
  // even while a simulated open shares nothing.
  std::string Contents() const {
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path dir_;
  std::string path_;
};

// What a delete or a rename does to a file another handle holds: each row
// names the held file "UPDATER.LCK" and a second file "OTHER" beside it.
enum class NameCall { kDelete, kMoveFrom, kMoveExFrom, kMoveExOnto };

BOOL CallOnName(sim::Machine& machine, NameCall call, const std::string& held, const std::string& other) {
  switch (call) {
    case NameCall::kDelete:
      return machine.DeleteFileA(held.c_str());
    case NameCall::kMoveFrom:
      return machine.MoveFileA(held.c_str(), (other + ".NEW").c_str());
    case NameCall::kMoveExFrom:
      return machine.MoveFileExA(held.c_str(), other.c_str(), platform::MOVEFILE_REPLACE_EXISTING);
    case NameCall::kMoveExOnto:
      return machine.MoveFileExA(other.c_str(), held.c_str(), platform::MOVEFILE_REPLACE_EXISTING);
  }
  return 0;
}

// The check runs both ways: the first open's share mode must cover the second's access, and the
// second's share mode must cover the first's access. With a writer sharing reading, a second
// reader that shares just reading passes the first half and fails the other; sharing both lets it
// in.
TEST_F(ShareModeTest, AnOpenIsRefusedWhereTheOtherOpensShareModeKeepsItOut) {
  struct Case {
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool opens;
  };
  const Case cases[] = {
      {kRead, 0, kRead, kShareBoth, false},            // nothing shared
      {kRead | kWrite, 0, kRead, kShareBoth, false},   // the lock file's own open
      {kRead, kShareRead, kRead, kShareRead, true},    // two readers
      {kRead, kShareRead, kWrite, kShareBoth, false},  // the first shares no writing
      {kWrite, kShareRead, kRead, kShareRead, false},  // the second would not share the first's writing
      {kWrite, kShareRead, kRead, kShareBoth, true},   // a reader beside a writer that shares reading
      {kRead, kShareBoth, kWrite, kShareBoth, true},   // everything shared
      {kRead, kShareBoth, kRead, 0, false},            // the second refuses the first's reading
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.firstAccess) + "/" + std::to_string(c.firstShare) + " then " +
                 std::to_string(c.secondAccess) + "/" + std::to_string(c.secondShare));
    // Two separate objects, so the refusal cannot come from one object's own list of handles. Both
    // go out of scope at the end of each turn, and the next case relies on their opens ending
    // there.
    sim::HostFiles one;
    sim::HostFiles other;
    // The caller picks the handle number, and Open returns it on success. ASSERT is needed because
    // the second open proves nothing unless the first one holds the file.
    ASSERT_EQ(one.Open(4, path_.c_str(), c.firstAccess, c.firstShare, platform::OPEN_EXISTING), HANDLE{4});
    const HANDLE second =
        other.Open(8, path_.c_str(), c.secondAccess, c.secondShare, platform::OPEN_EXISTING);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.opens);
    if (!c.opens) {
      EXPECT_EQ(other.LastError(), DWORD(platform::ERROR_SHARING_VIOLATION));
    }
  }
}

// Covers the order of work inside a create: the share check has to come before the truncation that
// CREATE_ALWAYS asks for.
TEST_F(ShareModeTest, ARefusedCreateTouchesNothingAndTheFileOpensOnceClosed) {
  sim::Machine holder;
  sim::Machine second;
  // OPEN_ALWAYS opens an existing file as it is, so "kept" survives this call and is still there
  // to be checked.
  const HANDLE held = holder.CreateFileA(path_.c_str(), kRead, 0, nullptr, platform::OPEN_ALWAYS,
                                         platform::FILE_ATTRIBUTE_NORMAL, 0);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // CREATE_ALWAYS would empty the file: refused, it keeps its bytes.
  EXPECT_EQ(second.CreateFileA(path_.c_str(), kWrite, 0, nullptr, platform::CREATE_ALWAYS,
                               platform::FILE_ATTRIBUTE_NORMAL, 0),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(second.GetLastError(), DWORD(platform::ERROR_SHARING_VIOLATION));
  EXPECT_EQ(Contents(), "kept");
  // The same machine's second open meets the same share mode.
  EXPECT_EQ(holder.CreateFileA(path_.c_str(), kRead, kShareBoth, nullptr, platform::OPEN_EXISTING,
                               platform::FILE_ATTRIBUTE_NORMAL, 0),
            INVALID_HANDLE_VALUE);
  ASSERT_NE(holder.CloseHandle(held), 0);
  // The same request as the refused one, so the holder's close is the sole reason it now succeeds
  // and empties the file.
  const HANDLE now = second.CreateFileA(path_.c_str(), kWrite, 0, nullptr, platform::CREATE_ALWAYS,
                                        platform::FILE_ATTRIBUTE_NORMAL, 0);
  ASSERT_NE(now, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Contents(), "");
  EXPECT_NE(second.CloseHandle(now), 0);
}

TEST_F(ShareModeTest, ANameHeldWithoutSharedDeleteIsNeitherDeletedNorRenamedOnEveryKind) {
  struct Case {
    NameCall call;
    DWORD share;
    bool goes;
  };
  const Case cases[] = {
      {NameCall::kDelete, 0, false},
      {NameCall::kDelete, kShareBoth, false},
      {NameCall::kDelete, kShareAll, true},
      {NameCall::kMoveFrom, kShareBoth, false},
      {NameCall::kMoveFrom, kShareAll, true},
      {NameCall::kMoveExFrom, 0, false},
      {NameCall::kMoveExOnto, 0, false},
      {NameCall::kMoveExOnto, kShareBoth, false},
      {NameCall::kMoveExOnto, kShareAll, true},
  };
  const std::string other = (dir_ / "OTHER").string();
  for (const char* windows : {"98", "2000", "xp"}) {
    for (const Case& c : cases) {
      // MoveFileExA is not there on the Windows 95 family at all.
      if (std::string(windows) == "98" &&
          (c.call == NameCall::kMoveExFrom || c.call == NameCall::kMoveExOnto))
        continue;
      SCOPED_TRACE(std::string(windows) + " call " + std::to_string(static_cast<int>(c.call)) + " share " +
                   std::to_string(c.share));
      std::filesystem::remove(dir_ / "OTHER.NEW");
      std::ofstream(path_) << "kept";
      std::ofstream(other) << "other";
      std::string error;
      auto holder = sim::Machine::FromWorld({{"windows", windows}}, error);
      auto caller = sim::Machine::FromWorld({{"windows", windows}}, error);
      ASSERT_TRUE(holder && caller) << error;
      const HANDLE held = holder->CreateFileA(path_.c_str(), kRead | kWrite, c.share, nullptr,
                                              platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, 0);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
      // The holder's own machine is refused as another process is.
      for (sim::Machine* machine : {holder.get(), caller.get()}) {
        if (!c.goes) {
          EXPECT_EQ(CallOnName(*machine, c.call, path_, other), 0);
          EXPECT_EQ(machine->GetLastError(), DWORD(platform::ERROR_SHARING_VIOLATION));
          EXPECT_EQ(Contents(), "kept");
        }
      }
      if (c.goes) {
        EXPECT_NE(CallOnName(*caller, c.call, path_, other), 0);
      }
      EXPECT_NE(holder->CloseHandle(held), 0);
      if (!c.goes) {
        EXPECT_NE(CallOnName(*caller, c.call, path_, other), 0) << "once closed";
      }
    }
  }
}

TEST_F(ShareModeTest, AMissingFolderIsPathNotFoundAndAMissingFileInAFolderFileNotFound) {
  sim::Machine machine;
  machine.Files().MapShare("P:", dir_.string());
  std::filesystem::create_directories(dir_ / "LINE");
  struct Case {
    std::string path;
    DWORD error;
  };
  const Case cases[] = {
      {"P:\\LINE\\POOL.TXT", platform::ERROR_FILE_NOT_FOUND},
      {"P:\\NOLINE\\POOL.TXT", platform::ERROR_PATH_NOT_FOUND},
      {"P:\\NOLINE\\DEEPER\\POOL.TXT", platform::ERROR_PATH_NOT_FOUND},
      {"P:\\UPDATER.LCK\\POOL.TXT", platform::ERROR_PATH_NOT_FOUND},  // a file is no folder
      {"Q:\\LINE\\POOL.TXT", platform::ERROR_PATH_NOT_FOUND},         // no such drive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const char* path = c.path.c_str();
    EXPECT_EQ(machine.CreateFileA(path, kRead, kShareBoth, nullptr, platform::OPEN_EXISTING,
                                  platform::FILE_ATTRIBUTE_NORMAL, 0),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(machine.GetLastError(), c.error) << "CreateFileA OPEN_EXISTING";
    if (c.error == platform::ERROR_PATH_NOT_FOUND) {
      EXPECT_EQ(machine.CreateFileA(path, kRead | kWrite, 0, nullptr, platform::OPEN_ALWAYS,
                                    platform::FILE_ATTRIBUTE_NORMAL, 0),
                INVALID_HANDLE_VALUE);
      EXPECT_EQ(machine.GetLastError(), c.error) << "CreateFileA OPEN_ALWAYS";
      EXPECT_EQ(machine.MoveFileExA(path_.c_str(), path, platform::MOVEFILE_REPLACE_EXISTING), 0);
      EXPECT_EQ(machine.GetLastError(), c.error) << "MoveFileExA onto it";
    }
    EXPECT_EQ(machine.GetFileAttributesA(path), platform::INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(machine.GetLastError(), c.error) << "GetFileAttributesA";
    EXPECT_EQ(machine.DeleteFileA(path), 0);
    EXPECT_EQ(machine.GetLastError(), c.error) << "DeleteFileA";
    EXPECT_EQ(machine.MoveFileA(path, (dir_ / "MOVED").string().c_str()), 0);
    EXPECT_EQ(machine.GetLastError(), c.error) << "MoveFileA from it";
  }
  EXPECT_EQ(Contents(), "kept");
}

// Between tries at a file that another station holds, the holder goes on in
// real time: a sleep that follows its refusal takes real time even on the
// virtual clock, and only that sleep.
TEST_F(ShareModeTest, ASleepAfterAHoldersRefusalTakesRealTime) {
  enum class Before { kHoldersRefusal, kPlannedRefusal, kRefusalThenAnotherCall };
  struct Case {
    Before before;
    bool real;
  };
  const Case cases[] = {
      {Before::kHoldersRefusal, true},
      {Before::kPlannedRefusal, false},
      {Before::kRefusalThenAnotherCall, false},
  };
  constexpr DWORD kSleepMs = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.before));
    sim::Machine holder;
    sim::Machine waiter;
    const HANDLE held = holder.CreateFileA(path_.c_str(), kRead | kWrite, 0, nullptr, platform::OPEN_EXISTING,
                                           platform::FILE_ATTRIBUTE_NORMAL, 0);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::string tried = path_;
    if (c.before == Before::kPlannedRefusal) {
      tried = (dir_ / "FREE.LCK").string();
      waiter.Files().FailNext("CreateFileA", "FREE.LCK", platform::ERROR_SHARING_VIOLATION);
    }
    EXPECT_EQ(waiter.CreateFileA(tried.c_str(), kRead | kWrite, 0, nullptr, platform::OPEN_ALWAYS,
                                 platform::FILE_ATTRIBUTE_NORMAL, 0),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(waiter.GetLastError(), DWORD(platform::ERROR_SHARING_VIOLATION));
    if (c.before == Before::kRefusalThenAnotherCall) {
      EXPECT_NE(waiter.GetFileAttributesA(path_.c_str()), platform::INVALID_FILE_ATTRIBUTES);
    }
    const auto start = std::chrono::steady_clock::now();
    waiter.Sleep(kSleepMs);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    if (c.real) {
      EXPECT_GE(took, kSleepMs);
    } else {
      EXPECT_LT(took, kSleepMs / 3);
    }
    EXPECT_EQ(waiter.Clock().Micros(), kSleepMs * 1000u);
    EXPECT_NE(holder.CloseHandle(held), 0);
  }
}

TEST_F(ShareModeTest, AnotherProcesssOpenIsKeptOutUntilItEnds) {
  int toParent[2];
  int toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sim::HostFiles files;
    const bool opened = files.Open(4, path_.c_str(), kRead | kWrite, 0, platform::OPEN_ALWAYS) == 4;
    const char said = opened ? 'y' : 'n';
    (void)!::write(toParent[1], &said, 1);
    char go = 0;
    (void)!::read(toChild[0], &go, 1);
    ::_exit(0);  // a process that ends leaves its share modes behind it
  }
  char said = 0;
  ASSERT_EQ(::read(toParent[0], &said, 1), 1);
  ASSERT_EQ(said, 'y');
  sim::HostFiles files;
  EXPECT_EQ(files.Open(4, path_.c_str(), kRead, kShareBoth, platform::OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(files.LastError(), DWORD(platform::ERROR_SHARING_VIOLATION));
  EXPECT_EQ(files.Delete(path_.c_str()), 0);
  EXPECT_EQ(files.LastError(), DWORD(platform::ERROR_SHARING_VIOLATION));
  const std::string other = (dir_ / "OTHER").string();
  std::ofstream(other) << "other";
  EXPECT_EQ(files.MoveEx(other.c_str(), path_.c_str(), platform::MOVEFILE_REPLACE_EXISTING), 0);
  EXPECT_EQ(files.LastError(), DWORD(platform::ERROR_SHARING_VIOLATION));
  (void)!::write(toChild[1], "g", 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(files.Open(4, path_.c_str(), kRead, 0, platform::OPEN_EXISTING), HANDLE{4});
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);
}

}  // namespace
