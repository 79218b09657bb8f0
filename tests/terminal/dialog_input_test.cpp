// The operator's keys and clicks on a dialog in the terminal front end: the
// tab order, pressing and ticking, a combo box's list, scrolling a text, and
// what reaches the dialog's handlers.
#include "platform/terminal/dialog_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/templates.h"
#include "platform/dialog.h"
#include "platform/headless/recorder.h"
#include "platform/terminal/focus.h"

namespace {

using terminal::Key;

// Cells, rows counted in the client area:
//   0 "Go"     row 1, label "[ Go ]" at columns 3..8
//   1 "Arm"    row 3, columns 1..
//   2 hidden   row 5
//   3 combo    row 1, columns 15..29; its list's rows from row 3
//   4 text     framed, rows 7..10, two rows of text
//   5 "Quiet"  a button without a tab stop, row 1, columns 32..
ui::DialogTemplate InputTemplate() {
  ui::DialogTemplate t;
  t.id = 300;
  t.caption = "Input";
  t.width = 200;
  t.height = 120;
  using K = ui::ControlKind;
  t.controls = {
      {10, K::PushButton, "Go", {4, 4, 40, 12}, ui::kTabStop},
      {11, K::CheckBox, "Arm", {4, 20, 40, 12}, ui::kTabStop},
      {12, K::CheckBox, "Hidden", {4, 36, 40, 12}, ui::kHidden | ui::kTabStop},
      {13, K::ComboBox, "", {60, 4, 60, 40}, ui::kTabStop},
      {14, K::StaticText, "", {4, 60, 100, 24}, ui::kSunken},
      {15, K::PushButton, "Quiet", {130, 4, 40, 12}, 0},
  };
  return t;
}

class InputDialog : public ui::CDialog {
 public:
  explicit InputDialog(const ui::DialogTemplate& t = InputTemplate()) : CDialog(t) {
    for (int id : {10, 11, 12, 15})
      OnNotify(id, ui::Notify::Clicked, [this, id] { heard.push_back("click " + std::to_string(id)); });
    OnNotify(13, ui::Notify::SelectionChanged,
             [this] { heard.push_back("select " + ComboGetLBText(13, ComboGetCurSel(13))); });
  }
  bool OnInitDialog() override {
    for (const char* row : {"a", "b", "c"}) ComboAddString(13, row);
    ComboSetCurSel(13, 0);
    return true;
  }
  std::vector<std::string> heard;
};

class DialogInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::InstallBackend(&recorder);
    dialog.Create();
    terminal::FocusFirst(dialog, view);
  }
  void TearDown() override {
    dialog.DestroyWindow();
    ui::InstallBackend(nullptr);
  }
  // For each key, whether the dialog heard of it (the front end then drops
  // the input that came while the command ran).
  std::vector<bool> Keys(std::initializer_list<Key> keys) {
    std::vector<bool> heardOf;
    for (Key k : keys) heardOf.push_back(terminal::HandleKey(dialog, view, k));
    return heardOf;
  }
  headless::Recorder recorder;
  InputDialog dialog;
  terminal::DialogView view;
};

TEST(TerminalFocus, TabOrderSkipsHiddenControlsAndThoseWithoutTabStop) {
  ui::CDialog main(MainDialogTemplate());
  std::vector<int> ids;
  for (int index : terminal::TabOrder(main.Controls()))
    ids.push_back(main.Controls()[static_cast<std::size_t>(index)].tmpl.id);
  EXPECT_EQ(ids, (std::vector<int>{8, 3, 1027, 1035, 1031, 4, 5, 1030, 1010, 1032}));

  ui::CDialog small(InputTemplate());
  EXPECT_EQ(terminal::TabOrder(small.Controls()), (std::vector<int>{0, 1, 3}));
  // A text that does not fit joins so that it can be scrolled; a control
  // hidden while the dialog runs leaves.
  small.SetDlgItemText(14, "1\n2\n3");
  small.Control(11)->visible = false;
  EXPECT_EQ(terminal::TabOrder(small.Controls()), (std::vector<int>{0, 3, 4}));
}

TEST(TerminalFocus, NextFocusWrapsAndStartsFromControlsOutsideTheOrder) {
  const std::vector<int> order = {0, 1, 3};
  struct Case {
    int current, direction, next;
  };
  const Case cases[] = {{0, 1, 1},  {3, 1, 0},  {0, -1, 3},  {1, -1, 0}, {2, 1, 3},
                        {2, -1, 1}, {-1, 1, 0}, {-1, -1, 3}, {9, 1, 0},  {9, -1, 3}};
  for (const Case& c : cases)
    EXPECT_EQ(terminal::NextFocus(order, c.current, c.direction), c.next) << c.current << " " << c.direction;
  EXPECT_EQ(terminal::NextFocus({}, 0, 1), -1);
}

TEST_F(DialogInputTest, SpaceAndEnterPressAndTickEscapeEnds) {
  EXPECT_EQ(view.focus, 0);
  EXPECT_EQ(Keys({Key::Space, Key::Tab, Key::Enter}), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(view.focus, 1);
  EXPECT_TRUE(dialog.IsDlgButtonChecked(11));
  Keys({Key::Space});
  EXPECT_FALSE(dialog.IsDlgButtonChecked(11));
  EXPECT_EQ(dialog.heard, (std::vector<std::string>{"click 10", "click 11", "click 11"}));
  // Past the hidden check box to the combo box, and round again to Go.
  Keys({Key::Tab});
  EXPECT_EQ(view.focus, 3);
  Keys({Key::Tab});
  EXPECT_EQ(view.focus, 0);
  Keys({Key::BackTab, Key::BackTab});
  EXPECT_EQ(view.focus, 1);
  EXPECT_FALSE(dialog.HasEnded());
  EXPECT_EQ(Keys({Key::Escape}), std::vector<bool>{true});
  EXPECT_TRUE(dialog.HasEnded());
  EXPECT_EQ(dialog.Result(), ui::IDCANCEL);
}

TEST_F(DialogInputTest, ComboListOpensMovesAndChoosesOnlyAChangedRow) {
  view.focus = 3;
  EXPECT_EQ(Keys({Key::Enter}), std::vector<bool>{false});
  EXPECT_EQ(view.openList, 3);
  EXPECT_EQ(view.highlight, 0);
  Keys({Key::Down, Key::Down, Key::Down, Key::Up});
  EXPECT_EQ(view.highlight, 1);
  EXPECT_EQ(Keys({Key::Enter}), std::vector<bool>{true});
  EXPECT_EQ(view.openList, -1);
  EXPECT_EQ(dialog.ComboGetCurSel(13), 1);
  // The list opens on the selection; choosing it again tells nobody.
  Keys({Key::Space});
  EXPECT_EQ(view.highlight, 1);
  EXPECT_EQ(Keys({Key::Space}), std::vector<bool>{false});
  EXPECT_EQ(dialog.heard, (std::vector<std::string>{"select b"}));
  // Escape closes the list first and only then ends the dialog.
  Keys({Key::Down, Key::End, Key::Escape});
  EXPECT_EQ(view.openList, -1);
  EXPECT_EQ(dialog.ComboGetCurSel(13), 1);
  EXPECT_FALSE(dialog.HasEnded());
  // Tab leaves an open list unchanged and moves on.
  Keys({Key::Down, Key::Home, Key::Tab});
  EXPECT_EQ(view.openList, -1);
  EXPECT_EQ(view.focus, 0);
  EXPECT_EQ(dialog.heard, (std::vector<std::string>{"select b"}));
  Keys({Key::Escape});
  EXPECT_TRUE(dialog.HasEnded());
}

TEST_F(DialogInputTest, ClicksReachShownControlsAndAListTakesTheNextClick) {
  EXPECT_TRUE(terminal::HandleClick(dialog, view, {3, 1}));   // "[ Go ]"
  EXPECT_FALSE(terminal::HandleClick(dialog, view, {1, 5}));  // where the hidden check box would be
  EXPECT_TRUE(terminal::HandleClick(dialog, view, {9, 3}));   // "[ ] Arm"
  EXPECT_TRUE(terminal::HandleClick(dialog, view, {33, 1}));  // "Quiet", which Tab does not reach
  EXPECT_EQ(dialog.heard, (std::vector<std::string>{"click 10", "click 11", "click 15"}));
  EXPECT_TRUE(dialog.IsDlgButtonChecked(11));

  terminal::HandleClick(dialog, view, {20, 1});
  EXPECT_EQ(view.openList, 3);
  EXPECT_EQ(view.focus, 3);
  // A click outside closes the list and does nothing else.
  terminal::HandleClick(dialog, view, {3, 1});
  EXPECT_EQ(view.openList, -1);
  EXPECT_EQ(dialog.heard.size(), 3u);
  // Open again and click the third row.
  EXPECT_FALSE(terminal::HandleClick(dialog, view, {20, 1}));
  EXPECT_TRUE(terminal::HandleClick(dialog, view, {20, 5}));
  EXPECT_EQ(view.openList, -1);
  EXPECT_EQ(dialog.heard.back(), "select c");
}

TEST_F(DialogInputTest, OverflowingTextScrollsWithinItsLines) {
  dialog.SetDlgItemText(14, "1\n2\n3\n4\n5");
  EXPECT_EQ(terminal::MaxScroll(*dialog.Control(14)), 3);
  view.focus = 4;
  Keys({Key::Down, Key::Down, Key::Down, Key::Down, Key::Down});
  EXPECT_EQ(view.ScrollOf(4), 3);
  Keys({Key::Up});
  EXPECT_EQ(view.ScrollOf(4), 2);
  Keys({Key::Home});
  EXPECT_EQ(view.ScrollOf(4), 0);
  Keys({Key::End});
  EXPECT_EQ(view.ScrollOf(4), 3);
  EXPECT_TRUE(terminal::HandleWheel(dialog, view, {5, 8}, -3));
  EXPECT_EQ(view.ScrollOf(4), 0);
  // Where no text scrolls the wheel is left to the view.
  EXPECT_FALSE(terminal::HandleWheel(dialog, view, {45, 12}, 3));
  // A click focuses the text; Enter there ends nothing.
  view.focus = 0;
  terminal::HandleClick(dialog, view, {5, 8});
  EXPECT_EQ(view.focus, 4);
  Keys({Key::Enter});
  EXPECT_FALSE(dialog.HasEnded());
  EXPECT_TRUE(dialog.heard.empty());
}

TEST(TerminalInput, EnterEndsADialogWithoutControlsToTakeIt) {
  headless::Recorder recorder;
  ui::InstallBackend(&recorder);
  ui::DialogTemplate t;
  t.id = 301;
  t.width = 100;
  t.height = 40;
  t.controls = {{20, ui::ControlKind::StaticText, "Only text", {4, 4, 80, 8}, 0}};
  ui::CDialog dialog(t);
  dialog.Create();
  terminal::DialogView view;
  terminal::FocusFirst(dialog, view);
  EXPECT_EQ(view.focus, -1);
  terminal::HandleKey(dialog, view, Key::Space);
  EXPECT_FALSE(dialog.HasEnded());
  terminal::HandleKey(dialog, view, Key::Enter);
  EXPECT_TRUE(dialog.HasEnded());
  EXPECT_EQ(dialog.Result(), ui::IDOK);
  dialog.DestroyWindow();
  ui::InstallBackend(nullptr);
}

}  // namespace
