// The tool's 8-bit texts on a terminal: the characters shown and the lines
// a static text breaks into.
#include "platform/terminal/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

TEST(TerminalText, BytesShowAsLatin1AndControlsCannotReachTheTerminal) {
  struct Case {
    unsigned char byte;
    wchar_t shown;
  };
  const Case cases[] = {
      {'A', L'A'},
      {' ', L' '},
      {'~', L'~'},
      {0xE9, static_cast<wchar_t>(0xE9)},
      {0xA0, static_cast<wchar_t>(0xA0)},
      {0xFF, static_cast<wchar_t>(0xFF)},
      {'\t', L' '},
      {'\r', L' '},
      {'\n', L' '},
      {0x00, L'?'},
      {0x1B, L'?'},
      {0x7F, L'?'},
      {0x80, L'?'},
      {0x9F, L'?'},
  };
  for (const Case& c : cases) EXPECT_EQ(terminal::DisplayChar(c.byte), c.shown) << static_cast<int>(c.byte);
}

TEST(TerminalText, StaticTextsBreakAtLineFeedsAndWrapAtBlanks) {
  struct Case {
    std::string text;
    int width;
    Lines lines;
  };
  const Case cases[] = {
      {"", 10, {""}},
      // A log built line by line starts with a line feed: an empty first line.
      {"\nfirst\nsecond", 10, {"", "first", "second"}},
      {"a\n\nb\n", 10, {"a", "", "b", ""}},
      {"exactly10!", 10, {"exactly10!"}},
      // The blanks at a break go; the words stay whole.
      {"Total   Number Of ISP: 1", 10, {"Total", "Number Of", "ISP: 1"}},
      {"abc defgh ijk", 9, {"abc defgh", "ijk"}},
      // A word longer than the width breaks at the width.
      {"0123456789abcdef", 6, {"012345", "6789ab", "cdef"}},
      {"   indented long line", 8, {"   inden", "ted long", "line"}},
      {"trailing blanks      ", 8, {"trailing", "blanks"}},
      {"no width limit at all", 0, {"no width limit at all"}},
  };
  for (const Case& c : cases) EXPECT_EQ(terminal::WrapText(c.text, c.width), c.lines) << '"' << c.text << '"';
}

TEST(TerminalText, AlignedColumns) {
  EXPECT_EQ(terminal::AlignedColumn(13, 19, terminal::Align::Left), 0);
  EXPECT_EQ(terminal::AlignedColumn(13, 19, terminal::Align::Centre), 3);
  EXPECT_EQ(terminal::AlignedColumn(17, 24, terminal::Align::Right), 7);
  EXPECT_EQ(terminal::AlignedColumn(30, 24, terminal::Align::Right), 0);
}

}  // namespace
