#include "platform/windows/dialog_win32.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/windows/box_text.h"
#include "platform/windows/dialog_resource.h"
#include "platform/windows/fixed_pitch_font.h"
#include "platform/windows/scrolling_text.h"

// After our own headers: windows.h defines IDOK, MB_OK and the rest as macros.
#include <windows.h>
// The common controls build on the types windows.h declares.
#include <commctrl.h>
// MessageBox is a macro for MessageBoxA; the backend's member has that name.
#undef MessageBox

namespace win32 {
namespace {

// Our style values are written from the documentation; hold them against the
// system headers here, where both are in sight.
static_assert(kWsPopup == WS_POPUP && kWsChild == WS_CHILD && kWsVisible == WS_VISIBLE);
static_assert(kWsCaption == WS_CAPTION && kWsBorder == WS_BORDER && kWsVScroll == WS_VSCROLL);
static_assert(kWsSysMenu == WS_SYSMENU && kWsTabStop == WS_TABSTOP && kWsExAppWindow == WS_EX_APPWINDOW);
static_assert(kDsSetFont == DS_SETFONT && kDsModalFrame == DS_MODALFRAME && kDs3dLook == DS_3DLOOK);
static_assert(kDsCenter == DS_CENTER);
static_assert(kBsPushButton == BS_PUSHBUTTON && kBsCheckBox == BS_CHECKBOX && kBsGroupBox == BS_GROUPBOX);
static_assert(kSsCenter == SS_CENTER && kSsRight == SS_RIGHT && kSsNoPrefix == SS_NOPREFIX &&
              kSsSunken == SS_SUNKEN);
static_assert(kEsCenter == ES_CENTER && kEsRight == ES_RIGHT && kEsAutoHScroll == ES_AUTOHSCROLL);
static_assert(kEsReadOnly == ES_READONLY);
static_assert(kCbsDropDownList == CBS_DROPDOWNLIST && kCbsDisableNoScroll == CBS_DISABLENOSCROLL);

// What the backend keeps for one dialog of the library.
struct Window {
  std::vector<std::uint8_t> resource;  // the in-memory template, alive while the window is
  HWND hwnd = nullptr;
  bool modal = false;
  HICON icon = nullptr;       // the main dialog's application icon
  HFONT fixedFont = nullptr;  // the stand-in of kFixedPitch controls, while the window is
};

// The modal dialog that owns no other: the main dialog, while its window is up.
ui::CDialog* mainDialog = nullptr;

Window* WindowOf(const ui::CDialog* dialog) {
  return dialog != nullptr ? static_cast<Window*>(dialog->backendData) : nullptr;
}

HWND HwndOf(const ui::CDialog* dialog) {
  Window* w = WindowOf(dialog);
  return w != nullptr ? w->hwnd : nullptr;
}

const char* ClassOf(ui::ControlKind kind) {
  switch (kind) {
    case ui::ControlKind::PushButton:
    case ui::ControlKind::CheckBox:
    case ui::ControlKind::GroupBox:
      return "BUTTON";
    case ui::ControlKind::StaticText:
      return "STATIC";
    case ui::ControlKind::EditBox:
      return "EDIT";
    case ui::ControlKind::ComboBox:
      return "COMBOBOX";
    case ui::ControlKind::ProgressBar:
      return PROGRESS_CLASSA;
  }
  return "STATIC";
}

void ShowRows(HWND control, const ui::ControlState& c) {
  SendMessageA(control, CB_RESETCONTENT, 0, 0);
  for (const std::string& row : c.rows)
    SendMessageA(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
  SendMessageA(control, CB_SETCURSEL, static_cast<WPARAM>(c.selected), 0);
}

void ShowProgress(HWND control, const ui::ControlState& c) {
  SendMessageA(control, PBM_SETRANGE32, static_cast<WPARAM>(c.low), static_cast<LPARAM>(c.high));
  SendMessageA(control, PBM_SETPOS, static_cast<WPARAM>(c.position), 0);
}

void ShowVisibility(HWND control, const ui::ControlState& c) {
  if ((IsWindowVisible(control) != FALSE) != c.visible) ShowWindow(control, c.visible ? SW_SHOWNA : SW_HIDE);
}

// Brings one control's window up to the library's state.
void ShowControl(HWND hwnd, const ui::ControlState& c) {
  HWND control = GetDlgItem(hwnd, c.tmpl.id);
  if (control == nullptr) return;
  switch (c.tmpl.kind) {
    case ui::ControlKind::ComboBox:
      ShowRows(control, c);
      break;
    case ui::ControlKind::ProgressBar:
      ShowProgress(control, c);
      break;
    case ui::ControlKind::CheckBox:
      SendMessageA(control, BM_SETCHECK, c.checked ? BST_CHECKED : BST_UNCHECKED, 0);
      SetWindowTextA(control, c.text.c_str());
      break;
    default:
      SetWindowTextA(control, c.text.c_str());
      break;
  }
  ShowVisibility(control, c);
}

// A control the library added after the template (the live progress bar).
void MakeControl(HWND hwnd, const ui::ControlState& c) {
  RECT rect{c.tmpl.rect.x, c.tmpl.rect.y, c.tmpl.rect.x + c.tmpl.rect.width,
            c.tmpl.rect.y + c.tmpl.rect.height};
  MapDialogRect(hwnd, &rect);
  Styles styles = ControlStyles(c.tmpl);
  HWND control = CreateWindowExA(
      styles.exStyle, ClassOf(c.tmpl.kind), "", styles.style, rect.left, rect.top, rect.right - rect.left,
      rect.bottom - rect.top, hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.tmpl.id)),
      reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(hwnd, GWLP_HINSTANCE)), nullptr);
  if (control == nullptr) {
    std::fprintf(stderr, "control %d could not be created\n", c.tmpl.id);
    return;
  }
  SendMessageA(control, WM_SETFONT, static_cast<WPARAM>(SendMessageA(hwnd, WM_GETFONT, 0, 0)), FALSE);
}

// The system runs its commands inside a click and does not return to the
// message loop until they end: draw every change now.
void Redraw(HWND hwnd) {
  if (IsWindowVisible(hwnd)) RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

bool Has(const ui::ControlState& c, ui::Style flag) {
  return (c.tmpl.style & flag) != 0;
}

void InitWindow(HWND hwnd, ui::CDialog& dialog) {
  Window* w = WindowOf(&dialog);
  w->hwnd = hwnd;
  if (w->modal && dialog.Owner() == nullptr) mainDialog = &dialog;
  SetWindowTextA(hwnd, dialog.Template().caption.c_str());
  w->fixedFont = FixedPitchStandIn(hwnd);
  for (const ui::ControlState& c : dialog.Controls()) {
    if (c.tmpl.id == ui::IDC_STATIC) continue;
    if (GetDlgItem(hwnd, c.tmpl.id) == nullptr) MakeControl(hwnd, c);
    HWND control = GetDlgItem(hwnd, c.tmpl.id);
    if (control != nullptr && w->fixedFont != nullptr && Has(c, ui::kFixedPitch))
      SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(w->fixedFont), FALSE);
    if (control != nullptr && c.tmpl.kind == ui::ControlKind::StaticText && Has(c, ui::kScrollWhenLong))
      MakeScrollingText(control);
    ShowControl(hwnd, c);
  }
  if (w->icon != nullptr) {
    SendMessageA(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(w->icon));
    SendMessageA(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(w->icon));
  }
}

// A command runs inside the click and the window does not answer meanwhile;
// keys pressed and clicks given during a long run wait in the queue. Played
// afterwards, a second "WIN9xISP" click would program the reader again, and
// one reader must never be programmed twice: what came during the command
// goes.
void DropQueuedInput() {
  MSG message;
  while (PeekMessageA(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
  while (PeekMessageA(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
  }
}

// The non-client mouse messages (WM_NCMOUSEMOVE to WM_NCXBUTTONDBLCLK): a
// click on the caption's close box or the system menu during a command
// would end the dialog under it.
constexpr UINT kNcMouseFirst = 0x00A0;
constexpr UINT kNcMouseLast = 0x00AD;
static_assert(kNcMouseFirst == WM_NCMOUSEMOVE);

// A wait inside a command: every message but the operator's input is handled
// (painting, and what other programs send), the input goes as it would
// after the command. A quit stays queued for the dialog's own loop.
void PaintAndDropInput() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    const UINT m = message.message;
    // Clicks, commands and the close that another program posts count as
    // input too: none may start a command inside this one.
    const bool input = (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) ||
                       (m >= kNcMouseFirst && m <= kNcMouseLast) || m == BM_CLICK || m == WM_COMMAND ||
                       m == WM_SYSCOMMAND;
    if (!input) DispatchMessageA(&message);
  }
}

// The operator's input, handed to the library, which updates its state first.
void Command(ui::CDialog& dialog, HWND hwnd, int id, int code) {
  const ui::ControlState* c = dialog.Control(id);
  if (c == nullptr) {
    // Enter and Escape arrive as the OK and Cancel commands of a dialog that
    // has no such buttons.
    if (id == IDOK) dialog.OperatorEnter();
    if (id == IDCANCEL) dialog.OperatorEscape();
    return;
  }
  bool button = c->tmpl.kind == ui::ControlKind::PushButton || c->tmpl.kind == ui::ControlKind::CheckBox;
  if (button && code == BN_CLICKED) {
    dialog.OperatorClick(id);
  } else if (c->tmpl.kind == ui::ControlKind::ComboBox && code == CBN_SELCHANGE) {
    auto row = static_cast<int>(SendDlgItemMessageA(hwnd, id, CB_GETCURSEL, 0, 0));
    dialog.OperatorSelect(id, row);
  } else {
    return;
  }
  DropQueuedInput();
}

// Minimised, the main dialog shows its icon centred in the client area.
bool PaintIcon(HWND hwnd, HICON icon) {
  if (icon == nullptr || !IsIconic(hwnd)) return false;
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(hwnd, &paint);
  SendMessageA(hwnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client;
  GetClientRect(hwnd, &client);
  int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
  int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(dc, x, y, icon);
  EndPaint(hwnd, &paint);
  return true;
}

INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* dialog = reinterpret_cast<ui::CDialog*>(lParam);
    SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
    InitWindow(hwnd, *dialog);
    return TRUE;  // the default control takes the focus
  }
  auto* dialog = reinterpret_cast<ui::CDialog*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  Window* w = WindowOf(dialog);
  if (w == nullptr) return FALSE;
  switch (message) {
    case WM_COMMAND:
      Command(*dialog, hwnd, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_CLOSE:
      dialog->OperatorEscape();
      return TRUE;
    case WM_PAINT:
      return PaintIcon(hwnd, w->icon) ? TRUE : FALSE;
    case WM_QUERYDRAGICON:
      // One of the few messages whose answer a dialog procedure returns directly.
      return reinterpret_cast<INT_PTR>(w->icon);
    case WM_DESTROY:
      // Owned windows go with their owner; the library may destroy its side later.
      w->hwnd = nullptr;
      if (mainDialog == dialog) mainDialog = nullptr;
      return FALSE;
    case WM_NCDESTROY:
      // The controls that used the stand-in font are gone by now.
      if (w->fixedFont != nullptr) DeleteObject(w->fixedFont);
      w->fixedFont = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

UINT IconStyle(ui::Icon icon) {
  switch (icon) {
    case ui::Icon::Exclamation:
      return MB_ICONEXCLAMATION;
    case ui::Icon::Stop:
      return MB_ICONHAND;
    case ui::Icon::Information:
      return MB_ICONINFORMATION;
    case ui::Icon::None:
      break;
  }
  return 0;
}

}  // namespace

Win32Backend::Win32Backend(void* instance, int iconId) : instance_(instance), icon_(nullptr) {
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  icon_ = LoadIconA(static_cast<HINSTANCE>(instance), MAKEINTRESOURCEA(iconId));
}

void Win32Backend::Created(ui::CDialog& dialog) {
  delete WindowOf(&dialog);
  auto* w = new Window;
  w->resource = BuildDialogResource(dialog.Template());
  w->modal = dialog.Owner() == nullptr;
  w->icon = w->modal ? static_cast<HICON>(icon_) : nullptr;
  dialog.backendData = w;
  if (w->modal) return;  // made by its modal loop
  HWND made = CreateDialogIndirectParamA(
      static_cast<HINSTANCE>(instance_), reinterpret_cast<LPCDLGTEMPLATEA>(w->resource.data()),
      HwndOf(dialog.Owner()), DialogProc, reinterpret_cast<LPARAM>(&dialog));
  if (made == nullptr) std::fprintf(stderr, "dialog %d could not be created\n", dialog.Id());
}

void Win32Backend::ControlAdded(ui::CDialog& dialog, int control) {
  HWND hwnd = HwndOf(&dialog);
  const ui::ControlState* c = dialog.Control(control);
  if (hwnd == nullptr || c == nullptr) return;
  MakeControl(hwnd, *c);
  ShowControl(hwnd, *c);
}

void Win32Backend::ControlShown(ui::CDialog& dialog, int control) {
  HWND hwnd = HwndOf(&dialog);
  const ui::ControlState* c = dialog.Control(control);
  HWND window = hwnd != nullptr ? GetDlgItem(hwnd, control) : nullptr;
  if (window == nullptr || c == nullptr) return;
  ShowVisibility(window, *c);
  Redraw(hwnd);
}

void Win32Backend::Shown(ui::CDialog& dialog, bool visible) {
  HWND hwnd = HwndOf(&dialog);
  if (hwnd == nullptr) return;  // a modal dialog shows itself when its loop starts
  for (const ui::ControlState& c : dialog.Controls()) {
    HWND control = c.tmpl.id != ui::IDC_STATIC ? GetDlgItem(hwnd, c.tmpl.id) : nullptr;
    if (control != nullptr) ShowVisibility(control, c);
  }
  if ((IsWindowVisible(hwnd) != FALSE) != visible) ShowWindow(hwnd, visible ? SW_SHOW : SW_HIDE);
  Redraw(hwnd);
}

void Win32Backend::TextChanged(ui::CDialog& dialog, int control) {
  HWND hwnd = HwndOf(&dialog);
  const ui::ControlState* c = dialog.Control(control);
  if (hwnd == nullptr || c == nullptr) return;
  SetDlgItemTextA(hwnd, control, c->text.c_str());
  Redraw(hwnd);
}

void Win32Backend::RowsChanged(ui::CDialog& dialog, int control) {
  HWND hwnd = HwndOf(&dialog);
  const ui::ControlState* c = dialog.Control(control);
  if (hwnd == nullptr || c == nullptr || GetDlgItem(hwnd, control) == nullptr) return;
  ShowRows(GetDlgItem(hwnd, control), *c);
  Redraw(hwnd);
}

void Win32Backend::CheckChanged(ui::CDialog& dialog, int control) {
  HWND hwnd = HwndOf(&dialog);
  if (hwnd == nullptr) return;
  CheckDlgButton(hwnd, control, dialog.IsDlgButtonChecked(control) ? BST_CHECKED : BST_UNCHECKED);
  Redraw(hwnd);
}

void Win32Backend::ProgressChanged(ui::CDialog& dialog, int control) {
  HWND hwnd = HwndOf(&dialog);
  const ui::ControlState* c = dialog.Control(control);
  if (hwnd == nullptr || c == nullptr || GetDlgItem(hwnd, control) == nullptr) return;
  ShowProgress(GetDlgItem(hwnd, control), *c);
  Redraw(hwnd);
}

void Win32Backend::ShowWaiting(std::string_view text) {
  if (HWND main = HwndOf(mainDialog); main != nullptr) {
    std::string caption = mainDialog->Template().caption;
    if (!text.empty()) caption += " - " + std::string(text);
    SetWindowTextA(main, caption.c_str());
  }
  PaintAndDropInput();
}

void Win32Backend::RunModal(ui::CDialog& dialog) {
  Window* w = WindowOf(&dialog);
  INT_PTR result = -1;
  if (w != nullptr && w->modal && w->hwnd == nullptr) {
    result = DialogBoxIndirectParamA(static_cast<HINSTANCE>(instance_),
                                     reinterpret_cast<LPCDLGTEMPLATEA>(w->resource.data()),
                                     HwndOf(dialog.Owner()), DialogProc, reinterpret_cast<LPARAM>(&dialog));
  }
  if (result == -1) std::fprintf(stderr, "dialog %d could not be run\n", dialog.Id());
  // The loop returns only once the dialog has ended; a window that never
  // came up ends it as cancelled, so the caller is not left waiting.
  if (!dialog.HasEnded()) dialog.EndDialog(IDCANCEL);
}

void Win32Backend::Ended(ui::CDialog& dialog, int result) {
  Window* w = WindowOf(&dialog);
  // A modeless window stays until it is destroyed.
  if (w != nullptr && w->modal && w->hwnd != nullptr) EndDialog(w->hwnd, result);
}

void Win32Backend::Destroyed(ui::CDialog& dialog) {
  Window* w = WindowOf(&dialog);
  if (w == nullptr) return;
  if (w->hwnd != nullptr) DestroyWindow(w->hwnd);
  dialog.backendData = nullptr;
  delete w;
}

void Win32Backend::MessageBox(ui::CDialog* owner, std::string_view caption, std::string_view text,
                              ui::Icon icon) {
  // The application's own boxes belong to the main window once it exists, as
  // the class library does it, so the dialog cannot be used while one is up.
  HWND ownerHwnd = HwndOf(owner != nullptr ? owner : ui::AfxGetMainWnd());
  std::string captionText(caption);
  const std::string bodyText = PathsKeptWhole(text);
  MessageBoxA(ownerHwnd, bodyText.c_str(), captionText.c_str(), MB_OK | IconStyle(icon));
}

void Win32Backend::StandardOutput(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace win32
