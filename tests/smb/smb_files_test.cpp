// The simulated machine's file calls on a real SMB server (smbd started by
// tests/smb/smbd.py for each test), in both dialects a line's stations
// speak: the share modes and errors the tool meets must be Windows' own.
// Where no smbd can start here, each test is skipped with the reason.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/kernel.h"
#include "sim/machine.h"

namespace {

using platform::DWORD;
using platform::HANDLE;
using platform::INVALID_HANDLE_VALUE;

// The shorthands keep the case table below readable. kShareBoth means reading and writing only:
// FILE_SHARE_DELETE is in none of them, so no open in these tests shares deletion.
constexpr DWORD kRead = platform::GENERIC_READ;
constexpr DWORD kWrite = platform::GENERIC_WRITE;
constexpr DWORD kShareRead = platform::FILE_SHARE_READ;
constexpr DWORD kShareBoth = platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE;

// smbd.py serve as a child: its first line is the share's address (or why
// no server could start); "kill" and "start" on its stdin crash and restart it.
class Server {
 public:
  // Leaves exactly one of url_ and reason_ filled, and SetUp tells a running server from a skip by
  // whether url_ is empty. Line() blocks here until the helper prints its first line or its end of
  // the pipe closes.
  explicit Server(const std::filesystem::path& folder) {
    int toChild[2];
    int fromChild[2];
    // Returning here leaves pid_ at -1 and both streams null, which the destructor checks for one
    // by one.
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) {
      reason_ = "no pipe";
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(toChild[0], 0);
      ::dup2(fromChild[1], 1);
      // The child must drop its own copy of toChild[1]: while any write end stays open, its stdin
      // never reaches end of file, and the destructor counts on that.
      for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
      const std::string helper = std::string(UPDATER_SOURCE_DIR) + "/tests/smb/smbd.py";
      ::execlp("python3", "python3", helper.c_str(), "serve", folder.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    in_ = ::fdopen(toChild[1], "w");
    out_ = ::fdopen(fromChild[0], "r");
    // If fork or execlp failed, nobody holds the pipe's write end any more, so this reads end of
    // file at once and the reason becomes "smbd.py said nothing".
    const std::string first = Line();
    if (first.compare(0, 6, "smb://") == 0) {
      url_ = first;
    } else {
      reason_ = first.empty() ? "smbd.py said nothing" : first;
    }
  }
  ~Server() {
    // Closing the helper's stdin has to come before waitpid, which blocks until the child exits;
    // end of input is the only notice the child gets from here.
    if (in_ != nullptr) std::fclose(in_);
    if (out_ != nullptr) std::fclose(out_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const std::string& Url() const { return url_; }
  const std::string& Reason() const { return reason_; }
  // Sends one command and returns the one line that answers it. Needs a server that started, since
  // in_ is null after a failed pipe. Without the flush the command would sit in the stdio buffer
  // while Line() waited for a reply.
  std::string Tell(const char* command) {
    std::fprintf(in_, "%s\n", command);
    std::fflush(in_);
    return Line();
  }

 private:
  // Returns the next line without its line ending, or an empty string at end of file, so a helper
  // that has gone reads like a blank line. A single call takes at most 1023 characters.
  std::string Line() {
    char line[1024];
    if (out_ == nullptr || std::fgets(line, sizeof line, out_) == nullptr) return std::string();
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  std::string url_;
  std::string reason_;
};

class SmbFilesTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // The process id and the seed stay the same from test to test within a run, so the tests use
    // this path one after another. The removal has to come first: create_directories returns true
    // only when it made something, and the assertion relies on that.
    dir_ = std::filesystem::temp_directory_path() /
           ("smb_files_" + std::to_string(::getpid()) + "_" +
            std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::remove_all(dir_);
    ASSERT_TRUE(std::filesystem::create_directories(dir_));
    server_ = std::make_unique<Server>(dir_ / "server");
    // Skipping returns from SetUp and the test body is not run, but TearDown still is, so the
    // folder goes away in this case too.
    if (server_->Url().empty()) GTEST_SKIP() << server_->Reason();
    share_ = dir_ / "server" / "share";
    std::filesystem::create_directories(share_ / "POOL");
    // Written through the host's file system, not over SMB. The temporary stream closes at the end
    // of the statement, so the bytes are in place before a station opens the file.
    std::ofstream(share_ / "POOL" / "POOL.LCK") << "kept";
  }
  void TearDown() override {
    // The server goes first: its destructor waits for the helper to exit, so the folder is not
    // deleted under a running one.
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  // A station: a machine of its own, one client of the server.
  std::unique_ptr<sim::Machine> Station() {
    // Each call builds a separate machine whose drive P: is the share, speaking the dialect of the
    // current test parameter.
    std::string error;
    auto machine =
        sim::Machine::FromWorld({{"shares", {{"P:", server_->Url()}}}, {"smb_protocol", GetParam()}}, error);
    // ASSERT_TRUE cannot be used here, as it returns no value from a function that must return
    // one.
    EXPECT_TRUE(machine != nullptr) << error;
    return machine;
  }
  // Reads the file on the host, past the stations and the server, so it checks what really reached
  // the disk. A missing file gives an empty string, as an empty one does.
  std::string Contents(const char* name) const {
    std::ifstream in(share_ / "POOL" / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path dir_;
  std::filesystem::path share_;
  std::unique_ptr<Server> server_;
};

// Through the P: mapping this is share_/POOL/POOL.LCK, the file SetUp fills with "kept".
constexpr const char* kLock = "P:\\POOL\\POOL.LCK";

HANDLE Open(sim::Machine& machine, const char* path, DWORD access, DWORD share, DWORD creation) {
  return machine.CreateFileA(path, access, share, nullptr, creation, platform::FILE_ATTRIBUTE_NORMAL, 0);
}

TEST_P(SmbFilesTest, TheServerKeepsEachStationsShareModeAsWindowsDoes) {
  struct Case {
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool opens;
  };
  // The check runs both ways: each open's access must be allowed by the other's share mode. In the
  // fourth case the first shares reading, which is all the second wants, yet the second shares
  // only reading while the first writes, so it is refused; the fifth changes just the second's
  // share mode and opens.
  const Case cases[] = {
      {kRead | kWrite, 0, kRead, kShareBoth, false},   // the pool's lock
      {kRead, kShareRead, kRead, kShareRead, true},    // two readers
      {kRead, kShareRead, kWrite, kShareBoth, false},  // the first shares no writing
      {kWrite, kShareRead, kRead, kShareRead, false},  // the second would not share the first's writing
      {kWrite, kShareRead, kRead, kShareBoth, true},   // a reader beside a writer that shares reading
      {kRead, kShareBoth, kWrite, kShareBoth, true},   // everything shared
  };
  // Two machines, so that the conflict is between two clients and the server has to settle it.
  // Both serve all the cases, which is why each round closes its handles before the next.
  auto one = Station();
  auto other = Station();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.firstAccess) + "/" + std::to_string(c.firstShare) + " then " +
                 std::to_string(c.secondAccess) + "/" + std::to_string(c.secondShare));
    const HANDLE first = Open(*one, kLock, c.firstAccess, c.firstShare, platform::OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE) << one->GetLastError();
    const HANDLE second = Open(*other, kLock, c.secondAccess, c.secondShare, platform::OPEN_EXISTING);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.opens);
    if (c.opens) {
      EXPECT_NE(other->CloseHandle(second), 0);
    } else {
      EXPECT_EQ(other->GetLastError(), DWORD(platform::ERROR_SHARING_VIOLATION));
    }
    EXPECT_NE(one->CloseHandle(first), 0);
  }
  // Held without sharing: neither emptied, deleted nor renamed over by another station.
  const HANDLE held = Open(*one, kLock, kRead | kWrite, 0, platform::OPEN_ALWAYS);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // CREATE_ALWAYS would empty the file if it got through; the contents are compared after all
  // three attempts.
  EXPECT_EQ(Open(*other, kLock, kWrite, 0, platform::CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(other->GetLastError(), DWORD(platform::ERROR_SHARING_VIOLATION));
  EXPECT_EQ(other->DeleteFileA(kLock), 0);
  EXPECT_EQ(other->GetLastError(), DWORD(platform::ERROR_SHARING_VIOLATION));
  // Made on the host so that the source of the move exists and only the held target can cause the
  // refusal.
  std::ofstream(share_ / "POOL" / "POOL.NEW") << "new";
  EXPECT_EQ(other->MoveFileExA("P:\\POOL\\POOL.NEW", kLock, platform::MOVEFILE_REPLACE_EXISTING), 0);
  EXPECT_EQ(other->GetLastError(), DWORD(platform::ERROR_SHARING_VIOLATION));
  EXPECT_EQ(Contents("POOL.LCK"), "kept");
  EXPECT_NE(one->CloseHandle(held), 0);
  // The same call that failed above now succeeds, which shows that the open handle was what stood
  // in its way.
  EXPECT_NE(other->DeleteFileA(kLock), 0) << "once released";
}

// One station works through a chain in which later steps use what earlier ones left: POOL.NEW is
// created, moved over POOL.TXT, and that file is then emptied.
TEST_P(SmbFilesTest, FilesAreMadeReadReplacedAndMissedAsOnWindows) {
  auto station = Station();
  sim::Machine& m = *station;
  const char* counter = "P:\\POOL\\POOL.TXT";
  const char* temp = "P:\\POOL\\POOL.NEW";
  // CREATE_NEW makes a file once; then it is there.
  HANDLE file = Open(m, temp, kWrite, 0, platform::CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << m.GetLastError();
  DWORD count = 0;
  // The text is 4 + 4 + 6 + 7 = 21 bytes; its terminating zero is not written.
  ASSERT_NE(m.WriteFile(file, "0x1 0x2 0x100 0xffff ", 21, &count, nullptr), 0);
  EXPECT_EQ(count, 21u);
  EXPECT_NE(m.FlushFileBuffers(file), 0);
  EXPECT_NE(m.CloseHandle(file), 0);
  EXPECT_EQ(Open(m, temp, kWrite, 0, platform::CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(m.GetLastError(), DWORD(platform::ERROR_FILE_EXISTS));
  // MoveFileA never replaces; MoveFileExA with MOVEFILE_REPLACE_EXISTING does.
  std::ofstream(share_ / "POOL" / "POOL.TXT") << "old";
  EXPECT_EQ(m.MoveFileA(temp, counter), 0);
  EXPECT_EQ(m.GetLastError(), DWORD(platform::ERROR_ALREADY_EXISTS));
  EXPECT_EQ(Contents("POOL.TXT"), "old");
  ASSERT_NE(
      m.MoveFileExA(temp, counter, platform::MOVEFILE_REPLACE_EXISTING | platform::MOVEFILE_WRITE_THROUGH), 0)
      << m.GetLastError();
  EXPECT_EQ(Contents("POOL.TXT"), "0x1 0x2 0x100 0xffff ");
  // The move must also take the source away. Its folder still exists, hence file not found and not
  // path not found.
  EXPECT_EQ(m.GetFileAttributesA(temp), platform::INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(m.GetLastError(), DWORD(platform::ERROR_FILE_NOT_FOUND));
  // An append as the ledger makes it: opened for both, the pointer at the end.
  file = Open(m, "P:\\POOL\\POOL.CSV", kRead | kWrite, kShareRead, platform::OPEN_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  for (const char* line : {"time,station\r\n", "a,S01\r\n"}) {
    // Seeking to the end returns the new position, which must equal the size: 0 before the first
    // line and 14 before the second.
    EXPECT_EQ(m.SetFilePointer(file, 0, nullptr, platform::FILE_END), m.GetFileSize(file, nullptr));
    ASSERT_NE(m.WriteFile(file, line, static_cast<DWORD>(std::string(line).size()), &count, nullptr), 0);
  }
  EXPECT_EQ(m.GetFileSize(file, nullptr), 21u);
  // The first line is 12 characters plus CR LF, so offset 14 is where the second begins; its 7
  // bytes make up the 21.
  EXPECT_EQ(m.SetFilePointer(file, 14, nullptr, platform::FILE_BEGIN), 14u);
  char tail[16] = {};
  // Asks for 16 bytes where 7 are left: a read that meets the end of the file succeeds and reports
  // the shorter count.
  ASSERT_NE(m.ReadFile(file, tail, sizeof tail, &count, nullptr), 0);
  EXPECT_EQ(std::string(tail, count), "a,S01\r\n");
  EXPECT_NE(m.CloseHandle(file), 0);
  // CREATE_ALWAYS empties what is there.
  file = Open(m, counter, kWrite, 0, platform::CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_NE(m.CloseHandle(file), 0);
  EXPECT_EQ(Contents("POOL.TXT"), "");
  // A folder is no file; a missing folder is not a missing file.
  EXPECT_EQ(Open(m, "P:\\POOL", kRead, kShareBoth, platform::OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(m.GetLastError(), DWORD(platform::ERROR_ACCESS_DENIED));
  EXPECT_EQ(m.GetFileAttributesA("P:\\POOL"), platform::FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(Open(m, "P:\\POOL\\NONE.TXT", kRead, kShareBoth, platform::OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(m.GetLastError(), DWORD(platform::ERROR_FILE_NOT_FOUND));
  // OPEN_ALWAYS would create a missing file but not the folder above it.
  EXPECT_EQ(Open(m, "P:\\NOPOOL\\POOL.LCK", kRead | kWrite, 0, platform::OPEN_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(m.GetLastError(), DWORD(platform::ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(m.DeleteFileA("P:\\NOPOOL\\POOL.TXT"), 0);
  EXPECT_EQ(m.GetLastError(), DWORD(platform::ERROR_PATH_NOT_FOUND));
  // Every handle above was closed, and the refused opens must not have left one behind.
  EXPECT_EQ(m.Files().OpenCount(), 0);
}

TEST_P(SmbFilesTest, AServerGoneIsBadNetpathAndItsLostConnectionNetnameDeleted) {
  auto station = Station();
  sim::Machine& m = *station;
  // Opened before the server dies, so that the read below uses a connection that once worked,
  // while the later open needs a new one; the two fail with different errors.
  const HANDLE held = Open(m, kLock, kRead | kWrite, 0, platform::OPEN_ALWAYS);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_EQ(server_->Tell("kill"), "ok");
  char byte = 0;
  DWORD count = 0;
  EXPECT_EQ(m.ReadFile(held, &byte, 1, &count, nullptr), 0);
  EXPECT_EQ(m.GetLastError(), DWORD(platform::ERROR_NETNAME_DELETED));
  EXPECT_EQ(Open(m, kLock, kRead | kWrite, 0, platform::OPEN_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(m.GetLastError(), DWORD(platform::ERROR_BAD_NETPATH));
  EXPECT_EQ(m.GetFileAttributesA(kLock), platform::INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(m.GetLastError(), DWORD(platform::ERROR_BAD_NETPATH));
  // The result is not checked, since the server that held the file is gone.
  m.CloseHandle(held);
  // Back again: the station's client reconnects, and the dead station's lock is gone with it.
  ASSERT_EQ(server_->Tell("start"), "ok");
  // Share mode 0 makes this a real test of the lock: a surviving handle from before the crash
  // would cause a sharing violation.
  const HANDLE again = Open(m, kLock, kRead | kWrite, 0, platform::OPEN_ALWAYS);
  EXPECT_NE(again, INVALID_HANDLE_VALUE) << m.GetLastError();
  if (again != INVALID_HANDLE_VALUE) {
    EXPECT_NE(m.CloseHandle(again), 0);
  }
}

// Runs each of the three tests twice, once per dialect; NT1 is Samba's name for SMB1.
INSTANTIATE_TEST_SUITE_P(Dialects, SmbFilesTest, ::testing::Values("NT1", "SMB3"));

}  // namespace
