// The terminal layout: dialog units to cells, the picture on the screen, the
// tool's two dialogs drawn without collisions, message boxes, progress fill.
#include "platform/terminal/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/templates.h"
#include "platform/terminal/text.h"

namespace {

using terminal::Cell;
using terminal::CellRect;

TEST(TerminalLayout, DialogsBecomeOneCellPerFourByEightUnits) {
  EXPECT_EQ(terminal::ClientCells(MainDialogTemplate()), (CellRect{0, 0, 77, 32}));
  EXPECT_EQ(terminal::ClientCells(StatusDialogTemplate()), (CellRect{0, 0, 64, 19}));
}

TEST(TerminalLayout, ControlCellsRoundColumnsOutwardAndRowsToTheNearest) {
  struct Case {
    ui::ControlTemplate control;
    CellRect cells;
  };
  using K = ui::ControlKind;
  const Case cases[] = {
      // 245..292 by 85..98 units: columns 61.25..73, rows 10.6..12.25.
      {{3, K::PushButton, "WIN9xISP", {245, 85, 47, 13}, ui::kTabStop}, {61, 11, 12, 1}},
      // Ends on the group box's right edge (302 units): the cell of that edge is included.
      {{1032, K::CheckBox, "ISP_MS F/W", {246, 69, 56, 14}, ui::kTabStop}, {61, 9, 15, 1}},
      {{ui::IDC_STATIC, K::GroupBox, "Manufacture", {243, 48, 59, 136}, 0}, {60, 6, 16, 17}},
      // A framed text takes every row it touches, so its frame fits around the text.
      {{1028, K::StaticText, "Driver Select", {222, 6, 80, 15}, ui::kCentre | ui::kSunken}, {55, 0, 21, 3}},
      {{1021, K::StaticText, "", {7, 48, 232, 171}, ui::kBorder | ui::kSunken}, {1, 6, 59, 22}},
      // The combo box one unit below it starts on the next row.
      {{1027, K::ComboBox, "", {223, 22, 79, 30}, 0}, {55, 3, 21, 4}},
      // Tiny rectangles keep one cell.
      {{9, K::PushButton, "x", {0, 0, 1, 1}, 0}, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(terminal::ControlCells(c.control), c.cells) << c.control.id;
}

TEST(TerminalLayout, TextGoesInsideFramesBracketsAndFields) {
  using K = ui::ControlKind;
  EXPECT_EQ(terminal::TextCells({1021, K::StaticText, "", {7, 48, 232, 171}, ui::kBorder | ui::kSunken}),
            (CellRect{2, 7, 57, 20}));
  EXPECT_EQ(terminal::TextCells({1023, K::StaticText, "Device Name :", {7, 23, 53, 8}, 0}),
            (CellRect{1, 3, 14, 1}));
  EXPECT_EQ(terminal::TextCells({1024, K::EditBox, "", {61, 22, 144, 12}, ui::kReadOnly}),
            (CellRect{16, 3, 35, 1}));
  EXPECT_EQ(terminal::TextCells({1030, K::ComboBox, "", {61, 6, 45, 30}, 0}), (CellRect{16, 1, 9, 1}));
}

// A screen that holds the dialog area and the bar keeps both in its middle;
// a smaller one shows the dialogs through a view above the bar, scrolled
// along the sides that do not fit, never beyond the dialog area.
TEST(TerminalLayout, StageCentresWhatFitsAndScrollsTheRest) {
  struct Case {
    int columns, lines, barRows;
    Cell scroll;
    CellRect dialogs, view, bar;
  } cases[] = {
      {80, 35, 2, {0, 0}, {0, 0, 80, 33}, {0, 0, 80, 33}, {0, 33, 80, 2}},
      {100, 40, 1, {4, 4}, {10, 3, 80, 33}, {10, 3, 80, 33}, {10, 36, 80, 1}},
      {80, 24, 2, {0, 5}, {0, -5, 80, 33}, {0, 0, 80, 22}, {0, 22, 80, 2}},
      {80, 24, 2, {3, 99}, {0, -11, 80, 33}, {0, 0, 80, 22}, {0, 22, 80, 2}},
      {100, 24, 0, {0, -4}, {10, 0, 80, 33}, {10, 0, 80, 24}, {10, 24, 80, 0}},
      {60, 40, 2, {7, 0}, {-7, 2, 80, 33}, {0, 2, 60, 33}, {0, 35, 60, 2}},
  };
  for (const Case& c : cases) {
    terminal::Stage stage = terminal::StageFor(c.columns, c.lines, c.barRows, c.scroll);
    EXPECT_EQ(stage.dialogs, c.dialogs) << c.columns << "x" << c.lines;
    EXPECT_EQ(stage.view, c.view) << c.columns << "x" << c.lines;
    EXPECT_EQ(stage.bar, c.bar) << c.columns << "x" << c.lines;
  }
  EXPECT_FALSE(terminal::TooSmall(20, 7, 2));
  EXPECT_TRUE(terminal::TooSmall(19, 7, 2));
  EXPECT_TRUE(terminal::TooSmall(20, 6, 2));

  terminal::Stage exact = terminal::StageFor(80, 34, 1, {});
  // The main window fills the area above the bar, caption bar included.
  EXPECT_EQ(terminal::WindowCells(MainDialogTemplate(), exact.dialogs), (CellRect{1, 0, 77, 33}));
  CellRect status = terminal::WindowCells(StatusDialogTemplate(), terminal::StageFor(100, 40, 1, {}).dialogs);
  EXPECT_EQ(status, (CellRect{18, 9, 64, 20}));
  EXPECT_EQ(terminal::ClientOrigin(status).y, 10);
}

// On 80 by 24 with a two-line bar the view shows 22 of the 33 rows.
TEST(TerminalLayout, TheViewMovesAsLittleAsShowsATarget) {
  struct Case {
    Cell scroll;
    CellRect target;
    Cell result;
  } cases[] = {
      {{0, 0}, {64, 30, 9, 1}, {0, 9}},   // Close, below the view
      {{0, 9}, {16, -7, 10, 1}, {0, 2}},  // a combo box above it
      {{0, 4}, {2, 10, 57, 3}, {0, 4}},   // already shown
      {{0, 0}, {1, 3, 58, 30}, {0, 3}},   // taller than the view: its top
      {{0, 9}, {0, 40, 5, 1}, {0, 11}},   // never past the dialog area
  };
  for (const Case& c : cases) {
    Cell got = terminal::RevealInView(c.scroll, c.target, 80, 24, 2);
    EXPECT_EQ(got.x, c.result.x) << c.target.y;
    EXPECT_EQ(got.y, c.result.y) << c.target.y;
  }
}

// The cells a control really draws on: a button's or check box's label, the
// field row of a combo or edit box, a bar's row, a framed text's whole cells,
// the lines of an unframed text, a group box's lines.
std::vector<CellRect> DrawnCells(const ui::ControlState& c) {
  CellRect cells = terminal::ControlCells(c.tmpl);
  if (c.tmpl.kind == ui::ControlKind::StaticText && !terminal::IsFramedText(c.tmpl)) {
    terminal::Align align = (c.tmpl.style & ui::kRight) != 0    ? terminal::Align::Right
                            : (c.tmpl.style & ui::kCentre) != 0 ? terminal::Align::Centre
                                                                : terminal::Align::Left;
    std::vector<CellRect> lines;
    std::vector<std::string> text = terminal::WrapText(c.text, cells.width);
    for (int row = 0; row < cells.height && row < static_cast<int>(text.size()); ++row) {
      int length = static_cast<int>(text[static_cast<std::size_t>(row)].size());
      if (length > 0)
        lines.push_back(
            {cells.x + terminal::AlignedColumn(length, cells.width, align), cells.y + row, length, 1});
    }
    return lines;
  }
  switch (c.tmpl.kind) {
    case ui::ControlKind::PushButton: {
      terminal::Label label = terminal::ButtonLabel(c.text, cells.width);
      return {{cells.x + label.x, cells.y, static_cast<int>(label.text.size()), 1}};
    }
    case ui::ControlKind::CheckBox:
      return {{cells.x, cells.y, static_cast<int>(terminal::CheckLabel(c.text, true).text.size()), 1}};
    case ui::ControlKind::ComboBox:
    case ui::ControlKind::EditBox:
    case ui::ControlKind::ProgressBar:
      return {{cells.x, cells.y, cells.width, 1}};
    case ui::ControlKind::StaticText:
      return {cells};
    case ui::ControlKind::GroupBox:
      return {{cells.x, cells.y, cells.width, 1},
              {cells.x, cells.Bottom() - 1, cells.width, 1},
              {cells.x, cells.y, 1, cells.height},
              {cells.Right() - 1, cells.y, 1, cells.height}};
  }
  return {};
}

bool Overlap(const CellRect& a, const CellRect& b) {
  return a.x < b.Right() && b.x < a.Right() && a.y < b.Bottom() && b.y < a.Bottom();
}

class TemplateDrawing : public ::testing::TestWithParam<const ui::DialogTemplate*> {};

TEST_P(TemplateDrawing, ShownControlsStayInsideTheFrameAndNeverCollide) {
  const ui::DialogTemplate& t = *GetParam();
  CellRect client = terminal::ClientCells(t);
  // Inside the window's left, right and bottom lines.
  CellRect inside{1, 0, client.width - 2, client.height - 1};
  struct Drawn {
    std::size_t control;
    std::string name;
    CellRect cells;
  };
  std::vector<Drawn> drawn;
  for (std::size_t index = 0; index < t.controls.size(); ++index) {
    const ui::ControlTemplate& c = t.controls[index];
    if ((c.style & ui::kHidden) != 0) continue;
    ui::ControlState state;
    state.tmpl = c;
    state.text = c.text;
    for (const CellRect& r : DrawnCells(state)) {
      EXPECT_TRUE(r.x >= inside.x && r.Right() <= inside.Right() && r.y >= inside.y &&
                  r.Bottom() <= inside.Bottom())
          << c.text << " (" << c.id << ") leaves the window";
      drawn.push_back({index, c.text + " (" + std::to_string(c.id) + ")", r});
    }
  }
  for (std::size_t i = 0; i < drawn.size(); ++i)
    for (std::size_t j = i + 1; j < drawn.size(); ++j)
      if (drawn[i].control != drawn[j].control) {
        EXPECT_FALSE(Overlap(drawn[i].cells, drawn[j].cells)) << drawn[i].name << " and " << drawn[j].name;
      }
}

INSTANTIATE_TEST_SUITE_P(ToolDialogs, TemplateDrawing,
                         ::testing::Values(&MainDialogTemplate(), &StatusDialogTemplate()),
                         [](const ::testing::TestParamInfo<const ui::DialogTemplate*>& param) {
                           return "Dialog" + std::to_string(param.param->id);
                         });

TEST(TerminalLayout, LabelsOfButtonsAndCheckBoxes) {
  EXPECT_EQ(terminal::ButtonLabel("Close", 12).text, "[ Close ]");
  EXPECT_EQ(terminal::ButtonLabel("Close", 12).x, 1);
  // Too wide for the spaced form: brackets only, spilling one cell on the left.
  EXPECT_EQ(terminal::ButtonLabel("UserISPInfo", 12).text, "[UserISPInfo]");
  EXPECT_EQ(terminal::ButtonLabel("UserISPInfo", 12).x, -1);
  EXPECT_EQ(terminal::CheckLabel("ISP_Ena", true).text, "[x] ISP_Ena");
  EXPECT_EQ(terminal::CheckLabel("ISP_Ena", false).text, "[ ] ISP_Ena");
}

TEST(TerminalLayout, OpenListHangsBelowItsFieldWithinTheWindow) {
  ui::ControlState combo;
  combo.tmpl = {1030, ui::ControlKind::ComboBox, "", {61, 6, 45, 30}, 0};
  combo.rows = {"1", "2"};
  CellRect client = terminal::ClientCells(MainDialogTemplate());
  EXPECT_EQ(terminal::ListCells(combo, client), (CellRect{15, 2, 12, 4}));
  combo.rows.clear();
  EXPECT_EQ(terminal::ListCells(combo, client).height, 3);
  // Forty rows do not fit: the list stops above the window's bottom line.
  combo.rows.assign(40, "x");
  CellRect list = terminal::ListCells(combo, client);
  EXPECT_EQ(list.Bottom(), client.Bottom() - 1);
}

TEST(TerminalLayout, ProgressFillFollowsThePositionInTheRange) {
  struct Case {
    int low, high, position, width, filled;
  };
  const Case cases[] = {
      {0, 15, 0, 33, 0}, {0, 15, 5, 33, 11}, {0, 15, 15, 33, 33}, {0, 15, 20, 33, 33},
      {0, 10, 3, 10, 3}, {5, 5, 5, 10, 0},   {0, 15, 5, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(terminal::FilledCells(c.low, c.high, c.position, c.width), c.filled)
        << c.low << ".." << c.high << " at " << c.position;
}

TEST(TerminalLayout, MessageBoxFitsItsTextAndCentres) {
  CellRect area{10, 3, 80, 33};
  terminal::BoxLayout box =
      terminal::LayoutMessageBox("demo", "GetInfo pressed", ui::Icon::Exclamation, area);
  // Frame, two blanks, "[!] ", the text, two blanks, frame.
  EXPECT_EQ(box.frame, (CellRect{37, 16, 25, 6}));
  EXPECT_EQ(box.icon.x, 40);
  EXPECT_EQ(box.text, (CellRect{44, 18, 15, 1}));
  EXPECT_EQ(box.button, (CellRect{46, 20, 6, 1}));
  EXPECT_EQ(box.lines, (std::vector<std::string>{"GetInfo pressed"}));
  EXPECT_EQ(box.MaxScroll(), 0);

  // A caption longer than the text widens the box; no icon, no mark.
  terminal::BoxLayout wide =
      terminal::LayoutMessageBox("User ISP Update Data Dialog", "ok", ui::Icon::None, area);
  EXPECT_EQ(wide.frame.width, 35);
  EXPECT_EQ(wide.text.x, wide.frame.x + 3);
}

TEST(TerminalLayout, MessageBoxWrapsWideTextsAndScrollsTallOnes) {
  CellRect area{0, 0, 80, 33};
  std::string wide(100, 'w');
  terminal::BoxLayout box = terminal::LayoutMessageBox("c", "a " + wide, ui::Icon::Stop, area);
  EXPECT_EQ(box.frame.width, 80);
  EXPECT_EQ(box.text.width, 70);
  EXPECT_EQ(box.lines, (std::vector<std::string>{"a", wide.substr(0, 70), wide.substr(70)}));

  // 29 lines fill the area once the blank above the text is given up.
  std::string tall;
  for (int i = 0; i < 29; ++i) tall += "\nline";
  terminal::BoxLayout fits = terminal::LayoutMessageBox("c", tall.substr(1), ui::Icon::None, area);
  EXPECT_EQ(fits.frame.height, 33);
  EXPECT_EQ(fits.text.y, 1);
  EXPECT_EQ(fits.MaxScroll(), 0);
  terminal::BoxLayout scrolls = terminal::LayoutMessageBox("c", tall + tall, ui::Icon::None, area);
  EXPECT_EQ(scrolls.frame.height, 33);
  EXPECT_EQ(scrolls.MaxScroll(), 59 - 29);
}

}  // namespace
