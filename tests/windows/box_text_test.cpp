#include "platform/windows/box_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BoxText, LongLinesBreakAtTheirLastBlankWithinTheWidthAndNamesStayWhole) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      // The pool's box: "[P:\LINE]" on one line.
      {"Error!!! [SERIAL.TXT] holds a block that serial pool [P:\\LINE] did not give to station S01, program "
       "terminate",
       "Error!!! [SERIAL.TXT] holds a block that serial pool\n[P:\\LINE] did not give to station S01, "
       "program "
       "terminate"},
      // The recording's box and a shorter pool box: each path whole.
      {"Cannot write the recording [no folder\\session.jsonl]: this session is not recorded.",
       "Cannot write the recording [no folder\\session.jsonl]:\nthis session is not recorded."},
      {"Error!!! Serial pool [P:\\LINE] is used up, program terminate",
       "Error!!! Serial pool [P:\\LINE] is used up, program\nterminate"},
      // A long line without a path, short lines and their own breaks stay
      // as they are, blanks and all.
      {"This program must run under win9x or WinMe or Win2K or WinXP",
       "This program must run under win9x or WinMe or Win2K or WinXP"},
      {" No ASPI for WIN32 support detected.\n This program need ASPI in WinMe system.",
       " No ASPI for WIN32 support detected.\n This program need ASPI in WinMe system."},
      {"ISP_E7: There are more then one USB device were detected!!!\n        ISP can't process normally!!! ",
       "ISP_E7: There are more then one USB device were detected!!!\n        ISP can't process normally!!! "},
      // A path longer than the width is not cut.
      {"Error!!! Serial pool [\\\\SERVER\\A-VERY-LONG-SHARE-NAME\\WITH-ITS-FOLDER\\AND-ONE-MORE] cannot be "
       "reached",
       "Error!!! Serial pool\n[\\\\SERVER\\A-VERY-LONG-SHARE-NAME\\WITH-ITS-FOLDER\\AND-ONE-MORE]\ncannot "
       "be reached"},
      {"", ""},
      {"\n", "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(win32::PathsKeptWhole(c.text), c.shown) << c.text;
}

}  // namespace
