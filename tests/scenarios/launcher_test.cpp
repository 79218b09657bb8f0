// The launcher's own inputs: options, world and script. A bad one ends with
// status 2 and a message that says what is wrong, before the tool runs.
#include "tools/updater-sim/launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/headless/recorder.h"
#include "production/record_reader.h"
#include "tests/scenarios/session.h"
#include "tools/updater-sim/session_inputs.h"

// Calls launcher::ParseOptions and launcher::Run on files in a session's own folder and compares
// the exit status and the exact error text. The in-process tests hand Run string streams for
// output and errors; two others start the updater-sim program through RunProcess, which needs
// environ, because a signal there must not take the test down. One test goes past Run and plays a
// script through ScriptFeed and a headless recorder to measure the heap. Outputs are covered as
// well as inputs: those that cannot be written, and those that would land on files the tool itself
// uses.
extern char** environ;

namespace {

TEST(LauncherOptions, BadOptionsAreRefused) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--world"}, "option '--world' needs a value"},
      {{"--script", ""}, "option '--script' needs a value"},
      {{"--verbose"}, "unknown option '--verbose'"},
  };
  // Fresh options and a fresh error for each case, so that a message left by one cannot satisfy
  // the next.
  for (const Case& c : cases) {
    launcher::Options options;
    std::string error;
    EXPECT_FALSE(launcher::ParseOptions(c.args, options, error));
    EXPECT_EQ(error, c.error);
  }
  launcher::Options options;
  std::string error;
  ASSERT_TRUE(launcher::ParseOptions(
      {"--world", "w.json", "--workdir", "d", "--script", "s", "--transcript", "t", "--trace", "r", "--help"},
      options, error));
  EXPECT_EQ(options.worldFile, "w.json");
  EXPECT_EQ(options.workdir, "d");
  EXPECT_EQ(options.scriptFile, "s");
  EXPECT_EQ(options.transcriptFile, "t");
  EXPECT_EQ(options.traceFile, "r");
  EXPECT_TRUE(options.help);
}

TEST(LauncherInputs, UnreadableOrInvalidWorldsAndScriptsEndWithStatusTwo) {
  // The session's own world.json serves as the good world further down, where the script is the
  // bad input. The bad worlds are paired with good.script, so that one input at a time is wrong.
  scenario::Session session("{}");
  const std::string dir = session.Dir().string();
  session.WriteFile("bad.json", "{\"windows\": ");
  session.WriteFile("vista.json", R"({"windows": "vista"})");
  session.WriteFile("deep.json", R"({"windows": "xp", "readers": [{"usb": )" + std::string(100000, '[') +
                                     std::string(100000, ']') + "}]}");
  session.WriteFile("window.json", R"({"window": "2000"})");
  session.WriteFile("date.json", R"({"date": "2005-02-30"})");
  // The same directory stands in for a world, a script, a flash file and an MS flash file: opening
  // a directory can succeed on Linux, so each of these uses needs its own refusal.
  std::filesystem::create_directory(session.Dir() / "adir");
  std::ofstream(session.Dir() / "big.bin").close();
  // Sets the size without writing data: 1 << 30 is the 1073741824 bytes named in the expected
  // message, far above the 65536 allowed.
  std::filesystem::resize_file(session.Dir() / "big.bin", std::uintmax_t{1} << 30);
  // Writes a world with one reader whose given field names the given file by its full path, and
  // returns the path of that world. The message must then name the field as readers[0] and the
  // file as it was spelled.
  const auto readerWorld = [&](const std::string& name, const std::string& field, const std::string& file) {
    session.WriteFile(name, R"({"readers": [{")" + field + R"(": ")" + dir + "/" + file + R"("}]})");
    return dir + "/" + name;
  };
  const std::string flashDir = readerWorld("flashdir.json", "flash_file", "adir");
  const std::string msFlashDir = readerWorld("msflashdir.json", "ms_flash_file", "adir");
  const std::string bigFlash = readerWorld("bigflash.json", "flash_file", "big.bin");
  session.WriteFile("good.script", "click 5\n");
  session.WriteFile("bad.script", "click 5\npress 3\n");
  const std::string invalid = "updater-sim: invalid world '";
  struct Case {
    std::string world, script, error;
  } cases[] = {
      {dir + "/missing.json", dir + "/good.script",
       "updater-sim: cannot read the world file '" + dir + "/missing.json'\n"},
      {dir + "/adir", dir + "/good.script",
       "updater-sim: the world file '" + dir + "/adir' is a directory\n"},
      {dir + "/bad.json", dir + "/good.script", invalid + dir + "/bad.json': not valid JSON\n"},
      {dir + "/vista.json", dir + "/good.script",
       invalid + dir +
           "/vista.json': windows: expected one of 95, 98, me, 2000, xp, nt4, 2003 or a GetVersion number\n"},
      {dir + "/deep.json", dir + "/good.script",
       invalid + dir + "/deep.json': nested more than 64 levels deep\n"},
      {dir + "/window.json", dir + "/good.script", invalid + dir + "/window.json': window: unknown field\n"},
      {dir + "/date.json", dir + "/good.script",
       invalid + dir +
           "/date.json': date: expected a day of the calendar as \"YYYY-MM-DD\" (1980 to 2099) or "
           "\"today\"\n"},
      {flashDir, dir + "/good.script",
       invalid + flashDir + "': readers[0].flash_file: \"" + dir + "/adir\" is not a regular file\n"},
      {msFlashDir, dir + "/good.script",
       invalid + msFlashDir + "': readers[0].ms_flash_file: \"" + dir + "/adir\" is not a regular file\n"},
      {bigFlash, dir + "/good.script",
       invalid + bigFlash + "': readers[0].flash_file: \"" + dir +
           "/big.bin\" holds 1073741824 bytes, more than the 65536 of the flash\n"},
      {dir + "/world.json", dir + "/missing.script",
       "updater-sim: cannot read the script '" + dir + "/missing.script'\n"},
      {dir + "/world.json", dir + "/adir", "updater-sim: the script '" + dir + "/adir' is a directory\n"},
      {dir + "/world.json", dir + "/bad.script",
       "updater-sim: " + dir + "/bad.script: script line 2: unknown action 'press'\n"},
  };
  for (const Case& c : cases) {
    launcher::Options options;
    options.worldFile = c.world;
    options.scriptFile = c.script;
    options.workdir = dir;
    std::ostringstream out, err;
    SCOPED_TRACE(c.world + " " + c.script);
    EXPECT_EQ(launcher::Run(options, out, err), launcher::kExitUsage);
    EXPECT_EQ(err.str(), c.error);
    // An empty output shows that the refusal came before the first event of a session was written.
    EXPECT_EQ(out.str(), "") << "nothing runs";
  }
}

// A transcript or trace that cannot be written in full is reported once the
// session is over, with status 1.
TEST(LauncherOutputs, AnOutputThatCannotBeWrittenEndsWithStatusOne) {
  scenario::Session session(R"({"readers": [{}]})");
  const std::string dir = session.Dir().string();
  session.WriteFile("good.script", "click 5\n");
  struct Case {
    std::string transcript, trace;
    bool stdoutFails;
    std::string error;
  } cases[] = {
      {"/dev/full", "", false, "updater-sim: cannot write the transcript '/dev/full'\n"},
      {"", "", true, "updater-sim: cannot write the transcript 'standard output'\n"},
      {dir + "/transcript.jsonl", "/dev/full", false, "updater-sim: cannot write the trace '/dev/full'\n"},
      {"/dev/full", "/dev/full", false,
       "updater-sim: cannot write the transcript '/dev/full'\nupdater-sim: cannot write the trace "
       "'/dev/full'\n"},
  };
  // In the last case both outputs fail, and both messages are expected, transcript first: the
  // first failure must not hide the second.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    launcher::Options options;
    options.worldFile = dir + "/world.json";
    options.scriptFile = dir + "/good.script";
    options.workdir = dir;
    options.transcriptFile = c.transcript;
    options.traceFile = c.trace;
    std::ostringstream written, err;
    // A stream without a buffer starts with its bad bit set, so whatever is written to it fails,
    // as on a standard output that cannot take the data. With no transcript file named, Run writes
    // the transcript to the stream it is given.
    std::ostream failing(nullptr);
    EXPECT_EQ(launcher::Run(options, c.stdoutFails ? failing : written, err), launcher::kExitWriteFailed);
    EXPECT_EQ(err.str(), c.error);
  }
}

// A trace or transcript into one of the tool's own files would grow while
// the tool reads it, or overwrite it: refused before anything runs, however
// the file is reached (a link, a hard link, another spelling or folder, the
// counter or the pool outside the working directory), and the file is left
// as it was.
TEST(LauncherOutputs, AnOutputIntoTheToolsOwnFilesIsRefused) {
  namespace fs = std::filesystem;
  // Where the check gives way, a trace into the record grows while the tool
  // reads it: files stop at 64 MiB so that the test fails instead of filling
  // the disk.
  struct FileSizeLimit {
    // The limits found at the start, given back by the destructor, since they hold for the whole
    // process and would otherwise bind the tests that follow.
    rlimit before{};
    // With SIGXFSZ ignored, a write past the limit fails with an error where it would otherwise
    // end the process.
    FileSizeLimit() {
      ::signal(SIGXFSZ, SIG_IGN);
      ::getrlimit(RLIMIT_FSIZE, &before);
      rlimit limit = before;
      // 64 << 20 is 67108864 bytes. Lowering the soft limit and leaving the hard one alone lets an
      // ordinary user raise it again afterwards.
      limit.rlim_cur = rlim_t{64} << 20;
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &before); }
  } limit;
  scenario::Session session(R"({"readers": [{}]})");
  const std::string dir = session.Dir().string();
  const std::string name = session.Dir().filename().string();
  // The pool and the counter in folders beside the working directory.
  const std::string pool = dir + ".pool";
  const std::string counter = dir + ".counter";
  fs::create_directory(pool);
  fs::create_directory(counter);
  struct Removed {
    // These folders lie beside the session's folder, not in it, so they are removed here, also
    // when an ASSERT leaves the test early.
    std::vector<std::string> folders;
    ~Removed() {
      for (const std::string& folder : folders) fs::remove_all(folder);
    }
  } removed{{pool, counter}};
  // Puts the pool's setting in front of History_file, with a path that climbs out of the working
  // directory. If the edit found nothing to replace, the pool cases below would test nothing,
  // hence the ASSERT.
  ASSERT_TRUE(session.EditFile("DEVICE.TXT", "History_file",
                               "Serial_pool = \"..\\" + name + ".pool\";\nHistory_file"));
  std::ofstream(pool + "/POOL.TXT") << "0x1 0x2 0x10 0xff ";
  std::ofstream(pool + "/POOL.CSV") << "time,station,CEM,PC,first,last\r\n";
  // The counter moves to its own folder and a link takes its place. The cases below expect
  // SERIAL.NEW and SERIAL.RUN to be refused in the folder of the real file, so the check has to
  // follow the link.
  fs::rename(session.Dir() / "SERIAL.TXT", counter + "/SERIAL.TXT");
  fs::create_symlink(counter + "/SERIAL.TXT", session.Dir() / "SERIAL.TXT");
  session.WriteFile("HISTORY.CSV", std::string(kRecordHeader) + "\r\n");
  // Three aliases with harmless names: a symbolic link to the record, a hard link to the image,
  // and a link to SERIAL.NEW, which does not exist yet. The hard link has no target path to
  // resolve, so it can be recognised only by being the same file.
  fs::create_symlink("HISTORY.CSV", session.Dir() / "record.jsonl");
  fs::create_hard_link(session.Dir() / "FC4.BIN", session.Dir() / "image.jsonl");
  fs::create_symlink("SERIAL.NEW", session.Dir() / "nothing.jsonl");
  session.WriteFile("good.script", "click 5\n");
  // Joins the bytes of the six files with a bar after each, so one comparison covers them. A file
  // that is gone reads as empty and so changes the result too, as these files have content.
  const auto contents = [&] {
    std::string all;
    for (const std::string& file : {dir + "/DEVICE.TXT", counter + "/SERIAL.TXT", dir + "/FC4.BIN",
                                    dir + "/HISTORY.CSV", pool + "/POOL.TXT", pool + "/POOL.CSV"}) {
      std::ifstream in(file, std::ios::binary);
      all += std::string(std::istreambuf_iterator<char>(in), {}) + "|";
    }
    return all;
  };
  const std::string before = contents();
  const std::string tool = ", a file the tool reads or writes\n";
  struct Case {
    std::string transcript, trace, error;
  } cases[] = {
      {"", dir + "/DEVICE.TXT", "updater-sim: the trace '" + dir + "/DEVICE.TXT' is DEVICE.TXT" + tool},
      {"", dir + "/../" + name + "/serial.txt",
       "updater-sim: the trace '" + dir + "/../" + name + "/serial.txt' is SERIAL.TXT" + tool},
      {dir + "/record.jsonl", "",
       "updater-sim: the transcript '" + dir + "/record.jsonl' is HISTORY.CSV" + tool},
      {dir + "/History.csv", "",
       "updater-sim: the transcript '" + dir + "/History.csv' is HISTORY.CSV" + tool},
      {dir + "/image.jsonl", "", "updater-sim: the transcript '" + dir + "/image.jsonl' is FC4.BIN" + tool},
      {"", dir + "/FC4.adr", "updater-sim: the trace '" + dir + "/FC4.adr' is FC4.adr" + tool},
      {"", counter + "/SERIAL.TXT",
       "updater-sim: the trace '" + counter + "/SERIAL.TXT' is SERIAL.TXT" + tool},
      {"", counter + "/SERIAL.NEW",
       "updater-sim: the trace '" + counter + "/SERIAL.NEW' is SERIAL.NEW" + tool},
      {counter + "/SERIAL.RUN", "",
       "updater-sim: the transcript '" + counter + "/SERIAL.RUN' is SERIAL.RUN" + tool},
      {"", dir + "/UPDATER.LCK", "updater-sim: the trace '" + dir + "/UPDATER.LCK' is UPDATER.LCK" + tool},
      {"", dir + "/../" + name + ".pool/POOL.CSV",
       "updater-sim: the trace '" + dir + "/../" + name + ".pool/POOL.CSV' is POOL.CSV" + tool},
      {dir + "/../" + name + ".pool/POOL.TXT", "",
       "updater-sim: the transcript '" + dir + "/../" + name + ".pool/POOL.TXT' is POOL.TXT" + tool},
      {"", pool + "/POOL.LCK", "updater-sim: the trace '" + pool + "/POOL.LCK' is POOL.LCK" + tool},
      {"", dir + "/nothing.jsonl",
       "updater-sim: the trace '" + dir + "/nothing.jsonl' is a link to a file that does not exist\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    launcher::Options options;
    options.worldFile = dir + "/world.json";
    options.scriptFile = dir + "/good.script";
    options.workdir = dir;
    options.transcriptFile = c.transcript;
    options.traceFile = c.trace;
    std::ostringstream out, err;
    EXPECT_EQ(launcher::Run(options, out, err), launcher::kExitUsage);
    EXPECT_EQ(err.str(), c.error);
    EXPECT_EQ(out.str(), "") << "nothing runs";
    // Checked after each case, since merely opening an output for writing would already have cut
    // the file to nothing.
    EXPECT_EQ(contents(), before);
    // Nothing is left where the tool would make its own file later.
    for (const std::string& made : {counter + "/SERIAL.NEW", counter + "/SERIAL.RUN", dir + "/UPDATER.LCK",
                                    pool + "/POOL.LCK", counter + "/SERIAL.LCK"})
      EXPECT_FALSE(fs::exists(made)) << made;
  }
  // A replay's transcript the same way; a trace of another name is fine.
  launcher::Options replay;
  // This file is not created. The expected message is about the transcript, so the output must be
  // checked before the replay is read.
  replay.replayFile = dir + "/none.jsonl";
  replay.workdir = dir;
  replay.transcriptFile = dir + "/SERIAL.TXT";
  std::ostringstream out, err;
  EXPECT_EQ(launcher::Run(replay, out, err), launcher::kExitUsage);
  EXPECT_EQ(err.str(), "updater-sim: the transcript '" + dir + "/SERIAL.TXT' is SERIAL.TXT" + tool);
  // After the refusals an ordinary session still runs to status 0 in the same folder, with the
  // pool and the linked counter in place.
  EXPECT_EQ(session.Run("click 5\n"), 0) << session.Errors();
}

// Runs updater-sim as a process with standard output on `out` and standard
// error into `errFile`; its exit status, or -signal when a signal ended it.
int RunProcess(const std::vector<std::string>& options, int out, const std::string& errFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Owns the text that argv points into, so it must be complete before the pointers are taken: a
  // later insertion could move the strings.
  std::vector<std::string> args = {UPDATER_SIM};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  // posix_spawn finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  pid_t child = 0;
  // Returns an error number directly, 0 for success, and does not report through -1 and errno as
  // many system calls do.
  const int spawned = posix_spawn(&child, UPDATER_SIM, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Lies outside both ranges of real results: an exit status is 0 to 255, and a signal gives a
  // small negative number, such as -13 for SIGPIPE.
  if (spawned != 0) return -1000;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1000;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// A transcript into a pipe nobody reads any more: status 1 and the message,
// not death by the signal.
TEST(LauncherOutputs, AClosedPipeEndsWithStatusOne) {
  scenario::Session session(R"({"readers": [{}]})");
  const std::string dir = session.Dir().string();
  session.WriteFile("good.script", "click 5\n");
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  // The reading end has to be closed before the child starts. With no reader left, the child's
  // first write to the pipe fails at once; with one still open, the short transcript would simply
  // fit into the pipe.
  close(pipeEnds[0]);
  const int status =
      RunProcess({"--world", dir + "/world.json", "--script", dir + "/good.script", "--workdir", dir},
                 pipeEnds[1], dir + "/err.txt");
  close(pipeEnds[1]);
  EXPECT_EQ(status, launcher::kExitWriteFailed);
  EXPECT_EQ(session.ReadFile("err.txt"), "updater-sim: cannot write the transcript 'standard output'\n");
}

// A world nested 100,000 deep inside a reader: refused for its depth, where
// reading it would take the process down.
TEST(LauncherInputs, AWorldNestedTooDeepIsRefusedBeforeItIsRead) {
  scenario::Session session(R"({"readers": [{}]})");
  const std::string dir = session.Dir().string();
  session.WriteFile("good.script", "click 5\n");
  session.WriteFile("deep.json", R"({"windows": "xp", "readers": [{"usb": )" + std::string(100000, '[') +
                                     std::string(100000, ']') + "}]}");
  // The transcript is of no interest here. The test looks at the status, which would be negative
  // if a signal had ended the child, and at the error file.
  const int devNull = open("/dev/null", O_WRONLY);
  ASSERT_GE(devNull, 0);
  const int status =
      RunProcess({"--world", dir + "/deep.json", "--script", dir + "/good.script", "--workdir", dir}, devNull,
                 dir + "/err.txt");
  close(devNull);
  EXPECT_EQ(status, launcher::kExitUsage);
  EXPECT_EQ(session.ReadFile("err.txt"),
            "updater-sim: invalid world '" + dir + "/deep.json': nested more than 64 levels deep\n");
}

// A script of 100,000 actions is read as it is played: the heap at its
// last action is what it was before the script was opened (parsed whole,
// the actions alone took some 16 MB).
TEST(LauncherInputs, AScriptIsReadAsItIsPlayed) {
  scenario::Session session("{}");
  constexpr int kActions = 100000;
  std::string script;
  // 99,999 clicks and the replug added below make the 100,000 actions.
  for (int i = 0; i < kActions - 1; ++i) script += "click 9999\n";
  script += "replug\n";
  session.WriteFile("long.script", script);
  // Gives the script's text, 11 bytes a click or about 1.1 MB, back before the first measurement.
  // Shrinking is needed as well, since clear alone may keep the memory.
  script.clear();
  script.shrink_to_fit();
  std::ostringstream discarded;
  // Makes the recorder's writes fail, so that the transcript does not pile up in this stream and
  // count as heap growth.
  discarded.setstate(std::ios::badbit);
  headless::Recorder recorder(&discarded);
  std::size_t atTheEnd = 0;
  // The replug is the last line of the script, so its handler measures the heap while the feed is
  // still open and everything before it has been played.
  recorder.AddVerb("replug", [&atTheEnd](const headless::Action&) { atTheEnd = mallinfo2().uordblks; });
  ui::InstallBackend(&recorder);
  ui::DialogTemplate empty;
  empty.id = 300;
  empty.width = 10;
  empty.height = 10;
  {
    ui::CDialog dialog(empty);
    // Taken with the dialog already built and the feed not yet made, so the difference covers the
    // feed and what playing the script leaves behind.
    const std::size_t before = mallinfo2().uordblks;
    launcher::ScriptFeed feed;
    std::ostringstream err;
    ASSERT_TRUE(feed.Open((session.Dir() / "long.script").string(), err)) << err.str();
    feed.Attach(recorder);
    dialog.DoModal();
    EXPECT_TRUE(feed.Finished(err));
    // Zero means that the replug was not reached. Without this check the comparison below would
    // pass on that zero.
    ASSERT_NE(atTheEnd, 0u) << "the script was played to its end";
    // 64 KiB over 100,000 actions is less than one byte for each, so keeping even a pointer per
    // action would fail.
    EXPECT_LT(atTheEnd, before + 64 * 1024) << "the heap grew from " << before << " to " << atTheEnd;
  }
  // The backend is a pointer to the local recorder. It is taken out after the dialog is gone and
  // before the recorder is destroyed.
  ui::InstallBackend(nullptr);
}

// A script from a pipe is read once, as it is played: a bad line ends the
// session there with status 2.
TEST(LauncherInputs, ABadLineInAPipedScriptEndsTheSessionWithStatusTwo) {
  scenario::Session session(R"({"readers": [{}]})");
  const std::string dir = session.Dir().string();
  const std::string fifo = dir + "/script.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a fifo for writing blocks until someone opens it for reading, so the writer needs its
  // own thread while Run reads on this one.
  std::thread writer([&fifo] { std::ofstream(fifo) << "click 5\npress 3\nclick 8\n"; });
  launcher::Options options;
  options.worldFile = dir + "/world.json";
  options.scriptFile = fifo;
  options.workdir = dir;
  options.transcriptFile = dir + "/transcript.jsonl";
  std::ostringstream out, err;
  const int status = launcher::Run(options, out, err);
  // Joined before the checks, because destroying a thread that is still joinable ends the process.
  writer.join();
  EXPECT_EQ(status, launcher::kExitUsage);
  EXPECT_EQ(err.str(), "updater-sim: " + fifo + ": script line 2: unknown action 'press'\n");
  // The first click is in the transcript although the script is bad: a pipe cannot be read through
  // in advance, so the error is found after the lines before it have been played.
  EXPECT_NE(session.ReadFile("transcript.jsonl").find(R"({"event":"action","line":1,"text":"click 5"})"),
            std::string::npos);
}

}  // namespace
