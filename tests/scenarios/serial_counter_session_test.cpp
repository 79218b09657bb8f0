// The serial counter in whole sessions: where the operator meets a counter
// that cannot be saved, what the next run and the next session give.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/scenarios/session.h"

namespace {

using nlohmann::json;
using scenario::Box;
using scenario::Session;

const std::string kRule = "\n========================================================";
const std::string kSaveFailed = "nError!!! Cannot save [SERIAL.TXT], program terminate";
const Box kSaveFailedBox = {"app", "updater", "stop", kSaveFailed};
const std::string kCounterSummary0 =
    "\n\nSuccess Number Of ISP: 0\nError   Number Of ISP: 0\nTotal   Number Of ISP: 0";

json XpWorld(json fileFaults = json::array()) {
  json world = scenario::World("xp");
  world["readers"] = json::array({scenario::DemoReader()});
  if (!fileFaults.empty()) world["file_faults"] = std::move(fileFaults);
  return world;
}

// The log of a program run that went as far as the serial, for counter `cnt`.
std::string RunHeader(const std::string& cnt, const std::string& driver = "") {
  return kRule.substr(1) + "\n==  Internal System Program Ver1.60             " + kRule +
         "\n==  CEM= 0x01 || PC= 0x02 || CNT= 0x" + cnt +
         "\n==  ROMCODE = FC4.BIN || VxD DRIVER = " + driver + " " + kRule + "\nSERIAL NUMBER: 018B3702" +
         cnt + kRule;
}

std::string Summary(int success, int error) {
  return "\n\nSuccess Number Of ISP: " + std::to_string(success) +
         "\nError   Number Of ISP: " + std::to_string(error) +
         "\nTotal   Number Of ISP: " + std::to_string(success + error);
}

TEST(SerialCounterSession, AReadOnlyCounterStopsTheRunBeforeTheReaderIsTouched) {
  Session session(XpWorld().dump());
  std::filesystem::permissions(session.Dir() / "SERIAL.TXT", std::filesystem::perms::owner_read);
  ASSERT_EQ(session.Run("click 1031\nclick 3\nreplug\nclick 5\nclick 8\n"), 0) << session.Errors();
  const std::vector<Box> boxes = session.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1], kSaveFailedBox);
  const std::vector<std::string> area = session.Texts(1021);
  ASSERT_EQ(area.size(), 3u);
  EXPECT_EQ(area[1], kRule.substr(1) + "\n==  Internal System Program Ver1.60             " + kRule + "\n" +
                         kSaveFailed + kCounterSummary0);
  // After the re-plug the reader still has its factory firmware.
  EXPECT_EQ(area[2], area[0]);
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x10 ");
}

// The disk refuses the counter's rename twice: the reader that took 0010
// keeps it alone, the next run is held, and the one after gives 0011.
TEST(SerialCounterSession, ASaveThatFailsAfterProgrammingHoldsTheLineUntilTheDiskTakesIt) {
  const json rename = {{"call", "MoveFileExA"}, {"path", "SERIAL.TXT"}};
  Session session(XpWorld(json::array({rename, rename})).dump());
  ASSERT_EQ(session.Run("click 1031\nclick 3\nreplug\nclick 5\nclick 3\nclick 3\nclick 8\n"), 0)
      << session.Errors();
  const std::vector<Box> boxes = session.Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[1], kSaveFailedBox) << "the save after the first reader";
  EXPECT_EQ(boxes[2], kSaveFailedBox) << "the retry before the second run";
  const std::vector<std::string> area = session.Texts(1021);
  ASSERT_EQ(area.size(), 5u);
  EXPECT_EQ(area[1], RunHeader("0010") + scenario::kSequenceSucceeded + Summary(1, 0));
  EXPECT_EQ(area[3], kRule.substr(1) + "\n==  Internal System Program Ver1.60             " + kRule + "\n" +
                         kSaveFailed + Summary(1, 0));
  EXPECT_EQ(area[4], RunHeader("0011") + scenario::kSequenceSucceeded + Summary(2, 0));
  EXPECT_EQ(session.ReadFile("SERIAL.TXT"), "0x1 0x2 0x12 ");
}

// Windows 98 replaces the counter by a remove and a rename; a session that
// ends between the two leaves only SERIAL.NEW, which the next session takes.
TEST(SerialCounterSession, OnWindows98TheNextSessionFinishesAnInterruptedReplace) {
  json world = scenario::World("98");
  world["readers"] = json::array({scenario::DemoReader()});
  world["drivers"] = {{"qndkpdrv", true}};
  world["file_faults"] = json::array({{{"call", "MoveFileA"}, {"path", "SERIAL.TXT"}}});
  Session first(world.dump());
  ASSERT_EQ(first.Run("click 1031\nclick 3\nclick 8\n"), 0) << first.Errors();
  ASSERT_EQ(first.Boxes().size(), 2u);
  EXPECT_EQ(first.Boxes()[1], kSaveFailedBox);
  EXPECT_FALSE(std::filesystem::exists(first.Dir() / "SERIAL.TXT"));
  EXPECT_EQ(first.ReadFile("SERIAL.NEW"), "0x1 0x2 0x11 ");

  world.erase("file_faults");
  Session second(world.dump());
  std::filesystem::remove(second.Dir() / "SERIAL.TXT");
  second.WriteFile("SERIAL.NEW", first.ReadFile("SERIAL.NEW"));
  ASSERT_EQ(second.Run("click 1031\nclick 3\nclick 8\n"), 0) << second.Errors();
  EXPECT_EQ(second.Texts(1021).back(),
            RunHeader("0011", "QNDKPDRV.PDR") + scenario::kSequenceSucceeded + Summary(1, 0));
  EXPECT_EQ(second.ReadFile("SERIAL.TXT"), "0x1 0x2 0x12 ");
  EXPECT_FALSE(std::filesystem::exists(second.Dir() / "SERIAL.NEW"));
}

}  // namespace
