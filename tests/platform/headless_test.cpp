// The headless recorder against a small dialog: the script actions, the
// transcript lines and the script errors.
#include <gtest/gtest.h>
#include <malloc.h>

#include <sstream>
#include <utility>

#include "platform/dialog.h"
#include "platform/headless/recorder.h"

namespace {

// The scripts address these controls by id. Control 12 is sorted and control 14 hidden, and the
// expected transcript depends on both.
ui::DialogTemplate SmallTemplate() {
  ui::DialogTemplate t;
  t.id = 200;
  t.caption = "Small";
  t.width = 100;
  t.height = 60;
  t.controls = {
      {10, ui::ControlKind::PushButton, "Go", {1, 1, 20, 10}, ui::kTabStop},
      {11, ui::ControlKind::CheckBox, "Arm", {1, 12, 20, 10}, ui::kTabStop},
      {12, ui::ControlKind::ComboBox, "", {1, 24, 40, 30}, ui::kSorted},
      {13, ui::ControlKind::StaticText, "", {1, 40, 90, 10}, 0},
      {14, ui::ControlKind::PushButton, "Hidden", {1, 50, 20, 10}, ui::kHidden},
  };
  return t;
}

// Each handler leaves a different trace in the transcript, so a missing or extra notification can
// be told from the events alone.
class SmallDialog : public ui::CDialog {
 public:
  SmallDialog() : CDialog(SmallTemplate()) {
    OnNotify(10, ui::Notify::Clicked, [this] {
      // The byte 0xE9 is no valid UTF-8 by itself; the transcript must carry it as the code point
      // U+00E9, the bytes C3 A9, and the line feed as an escape.
      SetDlgItemText(13, std::string("armed=") + (armed ? "1" : "0") + "\n\xe9");
      ui::AfxMessageBox("Go pressed");
    });
    OnNotify(11, ui::Notify::Clicked, [this] { armed = !armed; });
    OnNotify(12, ui::Notify::SelectionChanged, [this] {
      // Goes through the dialog's own MessageBox, so the event names the owner "dialog", where the
      // box of AfxMessageBox names "app".
      MessageBox(ComboGetLBText(12, ComboGetCurSel(12)), "Chosen", ui::MB_OK | ui::MB_ICONSTOP);
    });
    // The text must not turn up in the transcript: a click on a hidden button is logged as an
    // action but does not reach its handler.
    OnNotify(14, ui::Notify::Clicked, [] { ui::WriteStandardOutput("hidden pressed\n"); });
  }
  // Runs before the dialog is shown, so its events precede "show". "b" is added before "a" so that
  // the second rows event proves the sorting.
  bool OnInitDialog() override {
    ComboAddString(12, "b");
    ComboAddString(12, "a");
    ComboSelectString(12, "b");
    ui::WriteStandardOutput("ready\n");
    return true;
  }
  bool armed = false;
};

// Each click on Go sets a 64 KiB text.
class BigTextDialog : public ui::CDialog {
 public:
  BigTextDialog() : CDialog(SmallTemplate()) {
    OnNotify(10, ui::Notify::Clicked, [this] { SetDlgItemText(13, std::string(65536, 'x')); });
  }
};

// A transcript that goes nowhere but counts its lines.
struct LineCounter : std::streambuf {
  // The stream buffer has no storage, so each character arrives here. Returning it reports
  // success; an end-of-file value would put the stream in a failed state and stop the count. Line
  // feeds inside a text are escaped in the JSON, so one line feed stands for one event.
  int_type overflow(int_type ch) override {
    if (ch == '\n') ++count;
    return ch;
  }
  std::size_t count = 0;
};

class TestApp : public ui::CWinApp {
 public:
  bool InitInstance() override { return false; }
};

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This name is the caption expected on the box that AfxMessageBox opens.
    app.SetAppName("small");
    ui::InstallBackend(&recorder);
  }
  // Runs before the fixture's members are destroyed, so the installed backend never points at a
  // dead recorder.
  void TearDown() override { ui::InstallBackend(nullptr); }
  TestApp app;
  headless::Recorder recorder;
};

TEST_F(HeadlessTest, ScriptPlaysAndTranscriptRecordsEveryEvent) {
  std::vector<headless::Action> actions;
  std::string error;
  ASSERT_TRUE(headless::ParseScript("# a comment\n\nclick 11\nclick 10\n  select 12 a\nclick 14\nclick 99\n",
                                    {}, actions, error))
      << error;
  std::ostringstream out;
  headless::Recorder streaming(&out);
  streaming.SetScript(actions);
  // Takes the place of the fixture's recorder, which sees none of this session.
  ui::InstallBackend(&streaming);
  SmallDialog dialog;
  app.m_pMainWnd = &dialog;
  // The script never closes the dialog; running out of actions ends it as a cancel.
  EXPECT_EQ(dialog.DoModal(), ui::IDCANCEL);
  // One text is split in three because a raw string would keep \xc3 as four plain characters. The
  // clicks on 14 and 99 leave an action line and nothing more: one button is hidden, the other id
  // does not exist.
  const std::vector<std::string> expected = {
      R"({"event":"rows","dialog":200,"control":12,"rows":["b"],"selected":null})",
      R"({"event":"rows","dialog":200,"control":12,"rows":["a","b"],"selected":null})",
      R"({"event":"rows","dialog":200,"control":12,"rows":["a","b"],"selected":"b"})",
      R"({"event":"stdout","text":"ready\n"})",
      R"({"event":"show","dialog":200})",
      R"({"event":"action","line":3,"text":"click 11"})",
      R"({"event":"check","dialog":200,"control":11,"checked":true})",
      R"({"event":"action","line":4,"text":"click 10"})",
      R"({"event":"text","dialog":200,"control":13,"text":"armed=1\n)"
      "\xc3\xa9"
      R"("})",
      R"({"event":"msgbox","owner":"app","caption":"small","icon":"exclamation","text":"Go pressed"})",
      R"({"event":"action","line":5,"text":"select 12 a"})",
      R"({"event":"msgbox","owner":"dialog","caption":"Chosen","icon":"stop","text":"a"})",
      R"({"event":"action","line":6,"text":"click 14"})",
      R"({"event":"action","line":7,"text":"click 99"})",
      R"({"event":"end","dialog":200,"result":"cancel"})",
  };
  std::string joined;
  for (const auto& line : expected) joined += line + "\n";
  EXPECT_EQ(out.str(), joined);
  EXPECT_TRUE(streaming.Events().empty()) << "a recorder that writes its transcript keeps none of it";
}

// A long session writes every event and keeps none: 1,000 clicks that each
// set a 64 KiB text would hold 64 MiB if the events were kept.
TEST_F(HeadlessTest, MemoryStaysFlatOverALongSession) {
  constexpr int kClicks = 1000;
  std::string script;
  for (int i = 0; i < kClicks; ++i) script += "click 10\n";
  std::vector<headless::Action> actions;
  std::string error;
  ASSERT_TRUE(headless::ParseScript(script, {}, actions, error)) << error;
  LineCounter lines;
  std::ostream transcript(&lines);
  headless::Recorder streaming(&transcript);
  streaming.SetScript(std::move(actions));
  ui::InstallBackend(&streaming);
  BigTextDialog dialog;
  // Taken after the script is parsed and the dialog built, so the difference covers the session
  // alone. The figure is the bytes in use on the heap, not the peak.
  const std::size_t before = mallinfo2().uordblks;
  dialog.DoModal();
  const std::size_t after = mallinfo2().uordblks;
  // show, an action and a text per click, end.
  EXPECT_EQ(lines.count, static_cast<std::size_t>(2 * kClicks + 2));
  // The bound of 1 MiB leaves room for the text the control still holds, yet is far below what the
  // kept events would need.
  EXPECT_LT(after, before + (std::size_t{1} << 20)) << "the heap grew from " << before << " to " << after;
}

TEST_F(HeadlessTest, EscapeEndsTheDialogAndStopsTheScript) {
  std::vector<headless::Action> actions;
  std::string error;
  ASSERT_TRUE(headless::ParseScript("escape\nclick 10\n", {}, actions, error));
  recorder.SetScript(actions);
  SmallDialog dialog;
  dialog.DoModal();
  EXPECT_EQ(recorder.Events().back(), R"({"event":"end","dialog":200,"result":"cancel"})");
  // Go opens a message box, so the absence of one shows that the click after the escape was not
  // played.
  for (const auto& e : recorder.Events()) EXPECT_EQ(e.find("msgbox"), std::string::npos) << e;
}

TEST_F(HeadlessTest, HostVerbsRunInOrder) {
  std::vector<headless::Action> actions;
  std::string error;
  // The parser accepts a host's verb only when it is named here; what the verb does is added to
  // the recorder separately, before the dialog runs.
  ASSERT_TRUE(headless::ParseScript("replug now\nclick 10\n", {"replug"}, actions, error));
  std::vector<std::string> seen;
  recorder.AddVerb("replug", [&](const headless::Action& a) { seen.push_back(a.verb + ":" + a.args.at(0)); });
  recorder.SetScript(actions);
  SmallDialog dialog;
  dialog.DoModal();
  EXPECT_EQ(seen, std::vector<std::string>{"replug:now"});
}

TEST(HeadlessScript, ErrorsNameTheLineAndNothingRuns) {
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {
      {"click 1\njump 3\n", "script line 2: unknown action 'jump'"},
      {"click\n", "script line 1: click needs a control id"},
      {"click x\n", "script line 1: click needs a control id"},
      {"click 1 2\n", "script line 1: click takes one control id"},
      {"\n\nselect 1027\n", "script line 3: select needs the text of a row"},
      {"escape now\n", "script line 1: escape takes no argument"},
      {"replug\n", "script line 1: unknown action 'replug'"},
  };
  for (const auto& c : cases) {
    std::vector<headless::Action> actions = {headless::Action{}};
    std::string error;
    EXPECT_FALSE(headless::ParseScript(c.script, {}, actions, error)) << c.script;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(actions.size(), 1u) << "a failed parse leaves the caller's actions alone";
  }
}

// The length is given outright: eight bytes, from the "a" to 0xFF. 0x01 needs an escape, 0x7F goes
// out as it is, and 0xFF becomes U+00FF in two bytes.
TEST(HeadlessJson, EveryByteRoundTripsAsItsCodePoint) {
  EXPECT_EQ(headless::JsonString(std::string("a\"\\\n\t\x01\x7f\xff", 8)),
            "\"a\\\"\\\\\\n\\t\\u0001\x7f\xc3\xbf\"");
}

// Plain text is copied in runs: before, between and after the escapes.
TEST(HeadlessJson, PlainRunsAroundEscapesKeepTheirPlace) {
  // Covers no text at all, no escape, escapes at the start, in the middle, and two in a row with
  // no run between them.
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"ISP Pass", "\"ISP Pass\""},
      {"\r\nOK", "\"\\r\\nOK\""},
      {"SN: 12\r\nEnd", "\"SN: 12\\r\\nEnd\""},
      {"a\"\"b", "\"a\\\"\\\"b\""},
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(headless::JsonString(text), json) << text;
}

}  // namespace
