// The record's reading rules, kept as fixture records in tests/records that
// the line report's reader is tested on too: each NAME.csv read by the
// tool's reader gives, line by line, what NAME.expect says (whole, cut or
// refused, the serial and the outcome), read at once and in small pieces.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "production/record_reader.h"

namespace {

const std::filesystem::path kFixtures = std::filesystem::path(UPDATER_SOURCE_DIR) / "tests/records";

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string SerialText(bool has, std::uint64_t serial) {
  if (!has) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%012llX", static_cast<unsigned long long>(serial));
  return text;
}

// The reader's judgement of `bytes` in the fixtures' own form.
std::string Judged(const std::string& bytes, std::size_t piece) {
  std::string lines;
  RecordReader reader("HISTORY.CSV", [&lines](const RecordRow& row) {
    lines += std::to_string(row.line);
    switch (row.kind) {
      case RecordLine::kWhole:
        lines += " whole " + SerialText(row.serialRead, row.serial) + " " + row.outcome;
        break;
      case RecordLine::kCut:
        lines += " cut " + SerialText(row.serialGiven, row.serial);
        break;
      case RecordLine::kRefused:
        lines += " refused";
        break;
    }
    lines += "\n";
  });
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    reader.Feed(std::string_view(bytes).substr(at, piece));
  reader.Finish();
  return std::string("file ") + (reader.HeaderRefused() ? "refused" : "ok") + "\n" + lines;
}

// The expectation without its comment lines.
std::string Expected(const std::filesystem::path& path) {
  std::istringstream in(ReadBytes(path));
  std::string expected;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') expected += line + "\n";
  return expected;
}

TEST(RecordFixtures, EachRecordIsReadLineByLineAsItsExpectationSays) {
  std::size_t fixtures = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kFixtures)) {
    if (entry.path().extension() != ".csv") continue;
    ++fixtures;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string bytes = ReadBytes(entry.path());
    const std::string expected = Expected(std::filesystem::path(entry.path()).replace_extension(".expect"));
    ASSERT_NE(expected, "");
    // Where a piece of the file ends (a CR LF split in two) changes nothing.
    for (std::size_t piece : {bytes.size() + 1, std::size_t{1}, std::size_t{7}}) {
      SCOPED_TRACE(piece);
      EXPECT_EQ(Judged(bytes, piece), expected);
    }
  }
  EXPECT_GT(fixtures, 0u);
}

}  // namespace
