// The Windows-free part of the Win32 backend: the in-memory dialog templates
// the dialog manager reads, the styles each control gets, and the
// application name.
#include "platform/windows/dialog_resource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/templates.h"
#include "platform/bytes.h"
#include "platform/windows/app_name.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first whatever the host's byte order, as the resource format wants: 0x0080 goes out as
// 80 00.
void Word(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Low word first, so together with Word the whole value is little-endian: 0x80C00844 becomes 44 08
// C0 80.
void Dword(Bytes& out, std::uint32_t v) {
  Word(out, static_cast<std::uint16_t>(v));
  Word(out, static_cast<std::uint16_t>(v >> 16));
}

// One 16-bit unit per character, then a zero unit. An empty text is therefore the terminator
// alone, two bytes. The plain widening relies on the tests passing ASCII.
void Wide(Bytes& out, const std::string& text) {
  for (char ch : text) Word(out, static_cast<std::uint16_t>(ch));
  Word(out, 0);
}

// The expected bytes are built by hand, so an error in the field order, the padding or a style
// value shows here even if the builder is consistent with itself. The two controls cover both ways
// of naming a class, and one gap that needs padding.
TEST(DialogResource, SmallTemplateByteForByte) {
  ui::DialogTemplate t;
  t.caption = "A";
  t.font = "F";
  t.pointSize = 8;
  t.width = 10;
  t.height = 20;
  t.style = ui::kCaption;
  t.controls = {
      {1, ui::ControlKind::PushButton, "OK", {1, 2, 3, 4}, ui::kTabStop},
      {7, ui::ControlKind::ProgressBar, "", {5, 6, 7, 8}, ui::kHidden},
  };

  Bytes want;
  Dword(want, 0x80C00844u);  // WS_POPUP | WS_CAPTION | DS_CENTER | DS_SETFONT | DS_3DLOOK
  Dword(want, 0);
  Word(want, 2);  // items
  // Position, then size. x and y stay 0 because DS_CENTER leaves the placing to the dialog
  // manager.
  for (std::uint16_t v : {0, 0, 10, 20}) Word(want, v);
  Word(want, 0);  // no menu
  Word(want, 0);  // dialog class
  Wide(want, "A");
  // Point size and font name are present only because the style holds DS_SETFONT; without that bit
  // the dialog manager would take these words for the first item.
  Word(want, 8);
  Wide(want, "F");
  ASSERT_EQ(want.size(), 32u);  // the first item is already on a 4-byte boundary
  Dword(want, 0x50010000u);     // WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON
  Dword(want, 0);
  for (std::uint16_t v : {1, 2, 3, 4}) Word(want, v);
  Word(want, 1);
  Word(want, 0xFFFF);  // predefined class by atom:
  Word(want, 0x0080);  // Button
  Wide(want, "OK");
  Word(want, 0);  // no creation data
  // The first item ends at byte 62, and each item must start on a multiple of 4, so one zero word
  // brings the next to 64.
  Word(want, 0);  // padding to the next item
  ASSERT_EQ(want.size(), 64u);
  Dword(want, 0x40000000u);  // WS_CHILD, hidden
  Dword(want, 0);
  for (std::uint16_t v : {5, 6, 7, 8}) Word(want, v);
  Word(want, 7);
  // A class given by name is a plain zero-terminated string, with no 0xFFFF in front.
  Wide(want, "msctls_progress32");
  Wide(want, "");
  // The last item gets no padding: the resource ends here at 122 bytes, though that is no multiple
  // of 4.
  Word(want, 0);

  EXPECT_EQ(win32::BuildDialogResource(t), want);
}

// Reads a resource back the way the dialog manager walks it.
struct Item {
  std::uint32_t style = 0;
  int x = 0, y = 0, width = 0, height = 0;
  std::uint16_t id = 0;
  std::string cls;  // "#atom" for a predefined class
  std::string text;
};

// A cursor over the resource: each read moves the byte offset past what it took, so calls must
// follow the field order. It skips no padding itself, and it refers to the buffer, which must
// outlive it.
struct Reader {
  const Bytes& data;
  std::size_t at = 0;
  std::uint16_t Word() {
    std::uint16_t v = bytes::GetLe16(data.data() + at);
    at += 2;
    return v;
  }
  std::uint32_t Dword() {
    std::uint32_t v = bytes::GetLe32(data.data() + at);
    at += 4;
    return v;
  }
  std::string Text() {
    std::string s;
    // The terminator is consumed too, which leaves the offset on the next field.
    for (std::uint16_t ch = Word(); ch != 0; ch = Word()) s += static_cast<char>(ch);
    return s;
  }
  // Looks at the first word without moving, since in a named class it is already the first
  // character. After 0xFFFF the next word is the atom, given in decimal: 0x0080 becomes "#128".
  std::string ClassOrText() {
    if (bytes::GetLe16(data.data() + at) != 0xFFFF) return Text();
    at += 2;
    return "#" + std::to_string(Word());
  }
};

// Checks the layout for templates of any size. The control styles are compared with what
// ControlStyles returns, so their actual values are pinned only by ControlStylesByKindAndFlag and
// the byte-for-byte test.
void ExpectWalksBack(const ui::DialogTemplate& t, std::uint32_t dialogStyle, std::uint32_t exStyle) {
  Bytes data = win32::BuildDialogResource(t);
  Reader r{data};
  EXPECT_EQ(r.Dword(), dialogStyle);
  EXPECT_EQ(r.Dword(), exStyle);
  // Fatal, unlike the checks around it: with a wrong count the loop below would read items that
  // are not there.
  ASSERT_EQ(r.Word(), t.controls.size());
  for (int v : {0, 0, t.width, t.height}) EXPECT_EQ(r.Word(), v);
  EXPECT_EQ(r.Word(), 0);
  EXPECT_EQ(r.Word(), 0);
  EXPECT_EQ(r.Text(), t.caption);
  EXPECT_EQ(r.Word(), t.pointSize);
  EXPECT_EQ(r.Text(), t.font);
  for (const ui::ControlTemplate& c : t.controls) {
    // Rounds up to the next multiple of 4, counted from the start of the resource: 62 becomes 64,
    // and 64 stays.
    r.at = (r.at + 3) / 4 * 4;
    Item item;
    item.style = r.Dword();
    EXPECT_EQ(r.Dword(), 0u);
    item.x = r.Word();
    item.y = r.Word();
    item.width = r.Word();
    item.height = r.Word();
    item.id = r.Word();
    item.cls = r.ClassOrText();
    item.text = r.Text();
    EXPECT_EQ(r.Word(), 0) << "creation data of " << c.id;
    // The resource holds 16 bits of the id, so an id of -1 is expected back as 0xFFFF.
    EXPECT_EQ(item.id, static_cast<std::uint16_t>(c.id));
    EXPECT_EQ(item.style, win32::ControlStyles(c).style) << "control " << c.id;
    EXPECT_EQ(item.text, c.text) << "control " << c.id;
    EXPECT_EQ(item.x, c.rect.x);
    EXPECT_EQ(item.y, c.rect.y);
    EXPECT_EQ(item.width, c.rect.width);
    EXPECT_EQ(item.height, c.rect.height);
  }
  // Nothing may follow the last item, not even padding.
  EXPECT_EQ(r.at, data.size());
}

// The two dialog styles differ only in WS_SYSMENU, 0x00080000. Neither has WS_VISIBLE, 0x10000000,
// so both dialogs are created hidden and must be shown explicitly.
TEST(DialogResource, ToolTemplatesWalkBackControlByControl) {
  // 102: pop-up with caption, system menu and modal frame, in the task bar.
  ExpectWalksBack(MainDialogTemplate(), 0x80C808C4u, 0x00040000u);
  // 131: caption and modal frame, no system menu, hidden.
  ExpectWalksBack(StatusDialogTemplate(), 0x80C008C4u, 0);
}

// Each expected value is WS_CHILD, plus WS_VISIBLE unless kHidden is set, plus the bits of the
// kind and flags. For the first static text, 0x50801080 is 0x50000000 with WS_BORDER 0x00800000,
// SS_SUNKEN 0x1000 and SS_NOPREFIX 0x80.
TEST(DialogResource, ControlStylesByKindAndFlag) {
  struct Case {
    ui::ControlKind kind;
    std::uint32_t flags;
    std::uint32_t style;
    const char* what;
  };
  const Case cases[] = {
      {ui::ControlKind::PushButton, ui::kTabStop, 0x50010000u, "push button, tab stop"},
      {ui::ControlKind::PushButton, ui::kHidden, 0x40000000u, "hidden push button"},
      {ui::ControlKind::CheckBox, ui::kTabStop, 0x50010002u, "check box: BS_CHECKBOX, never the auto kind"},
      {ui::ControlKind::GroupBox, 0, 0x50000007u, "group box"},
      {ui::ControlKind::StaticText, ui::kBorder | ui::kSunken, 0x50801080u,
       "bordered sunken text, no prefix"},
      {ui::ControlKind::StaticText, ui::kCentre | ui::kSunken, 0x50001081u, "centred sunken label"},
      {ui::ControlKind::StaticText, ui::kRight, 0x50000082u, "right-aligned label"},
      {ui::ControlKind::EditBox, ui::kReadOnly | ui::kAutoHScroll | ui::kBorder, 0x50800880u,
       "read-only edit"},
      {ui::ControlKind::EditBox, ui::kHidden | ui::kReadOnly | ui::kCentre, 0x40000801u,
       "hidden centred edit"},
      {ui::ControlKind::ComboBox, ui::kSorted | ui::kVScroll | ui::kDisableNoScroll | ui::kTabStop,
       0x50210803u, "drop-down list without CBS_SORT: the library keeps the order"},
      {ui::ControlKind::ProgressBar, ui::kBorder, 0x50800000u, "bordered placeholder bar"},
      {ui::ControlKind::ProgressBar, ui::kHidden, 0x40000000u, "live bar: child style only"},
  };
  for (const Case& c : cases) {
    ui::ControlTemplate t;
    t.kind = c.kind;
    t.style = c.flags;
    win32::Styles s = win32::ControlStyles(t);
    EXPECT_EQ(s.style, c.style) << c.what;
    // Holds for kSunken as well: the sunken edge comes from a static style, not from an extended
    // one.
    EXPECT_EQ(s.exStyle, 0u) << c.what;
  }
}

// The name starts after the last backslash, slash or drive colon and ends before the last dot, so
// "tool.v2.exe" keeps its inner dot. Letter case is kept, and a path with neither directory nor
// extension comes back whole.
TEST(AppName, FileNameWithoutDirectoryAndExtension) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"C:\\TOOLS\\UPDATER.EXE", "UPDATER"},         {"Z:\\work\\updater.exe", "updater"},
      {"D:/line 2/tool.v2.exe", "tool.v2"},          {"C:updater.exe", "updater"},
      {"\\\\server\\share\\my tool.exe", "my tool"}, {"updater", "updater"},
  };
  for (const Case& c : cases) EXPECT_EQ(win32::AppNameFromModulePath(c.path), c.name) << c.path;
}

}  // namespace
