// The launcher's own inputs: options, world and script. A bad one ends with
// status 2 and a message that says what is wrong, before the tool runs.
#include "tools/updater-sim/launcher.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/scenarios/session.h"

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
  scenario::Session session("{}");
  const std::string dir = session.Dir().string();
  session.WriteFile("bad.json", "{\"windows\": ");
  session.WriteFile("vista.json", R"({"windows": "vista"})");
  session.WriteFile("good.script", "click 5\n");
  session.WriteFile("bad.script", "click 5\npress 3\n");
  struct Case {
    std::string world, script, error;
  } cases[] = {
      {dir + "/missing.json", dir + "/good.script",
       "updater-sim: cannot read the world file '" + dir + "/missing.json'\n"},
      {dir + "/bad.json", dir + "/good.script",
       "updater-sim: the world '" + dir + "/bad.json' is not valid JSON\n"},
      {dir + "/vista.json", dir + "/good.script",
       "updater-sim: invalid world: windows: expected one of 95, 98, me, 2000, xp, nt4, 2003 or a GetVersion "
       "number\n"},
      {dir + "/world.json", dir + "/missing.script",
       "updater-sim: cannot read the script '" + dir + "/missing.script'\n"},
      {dir + "/world.json", dir + "/bad.script",
       "updater-sim: " + dir + "/bad.script: script line 2: unknown action 'press'\n"},
  };
  for (const Case& c : cases) {
    launcher::Options options;
    options.worldFile = c.world;
    options.scriptFile = c.script;
    options.workdir = dir;
    std::ostringstream out, err;
    EXPECT_EQ(launcher::Run(options, out, err), launcher::kExitUsage);
    EXPECT_EQ(err.str(), c.error);
    EXPECT_EQ(out.str(), "") << "nothing runs";
  }
}

}  // namespace
