/*
 * Runs a table of command lines through the trace option's parser and checks both its answer and
 * the file name it hands back.
 */
#include "platform/trace_option.h"

#include <gtest/gtest.h>

namespace {

TEST(TraceOption, OnlyTraceWithOneFileRecords) {
  struct Case {
    const char* commandLine;
    bool records;
    const char* file;
  };
  // Quotes may enclose either word and case is ignored, but an empty name or a second file turns
  // recording off.
  const Case cases[] = {
      {"/trace session.jsonl", true, "session.jsonl"},
      {"  /trace   C:\\field\\s.jsonl  ", true, "C:\\field\\s.jsonl"},
      {"/trace \"C:\\My Files\\s.jsonl\"", true, "C:\\My Files\\s.jsonl"},
      {"\"/trace\" \"s.jsonl\"", true, "s.jsonl"},
      {"/trace \"\"", false, ""},
      {"", false, ""},
      {"/trace", false, ""},
      {"/tracefile s.jsonl", false, ""},
      {"/trace a b", false, ""},
      {"/TRACE s.jsonl", true, "s.jsonl"},
      {"s.jsonl", false, ""},
  };
  for (const Case& c : cases) {
    std::string file;
    EXPECT_EQ(platform::TraceOption(c.commandLine, file), c.records) << c.commandLine;
    EXPECT_EQ(file, c.file) << c.commandLine;
  }
}

}  // namespace
