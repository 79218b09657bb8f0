// A short soak of ISP commands with random reader faults on every transport:
// no serial is given twice, and the counter moves once per pass.
#include "tests/bench/serial_soak.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(SerialSoak, NoSerialTwiceAndTheCounterMovesOncePerPass) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::string error;
  ASSERT_TRUE(bench::EnterWorkDirectory(error)) << error;
  const std::filesystem::path dir = std::filesystem::current_path();
  const bench::SerialSoakResult result = bench::RunSerialSoak(7, 300);
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(result.problem, "");
  // A session whose own set-up meets a fault runs no command; most do.
  EXPECT_GT(result.runs, 250);
  // The faults must bite, or the soak proves nothing; and most readers pass.
  EXPECT_GT(result.passes, 100);
  EXPECT_LT(result.passes, result.runs);
}

}  // namespace
