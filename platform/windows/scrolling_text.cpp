#include "platform/windows/scrolling_text.h"

#include <string>

namespace win32 {
namespace {

// The static control's own procedure, kept where the class leaves room for
// the application.
WNDPROC BaseProc(HWND control) {
  return reinterpret_cast<WNDPROC>(GetWindowLongPtrA(control, GWLP_USERDATA));
}

// How a left-aligned static without prefix processing lays out its text.
constexpr UINT kTextFormat = DT_LEFT | DT_EXPANDTABS | DT_WORDBREAK | DT_NOPREFIX;

std::string TextOf(HWND control) {
  auto length = static_cast<int>(SendMessageA(control, WM_GETTEXTLENGTH, 0, 0));
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  text.resize(static_cast<std::size_t>(GetWindowTextA(control, text.data(), length + 1)));
  return text;
}

struct Layout {
  int lineHeight = 1;
  int lines = 0;    // of the whole text at the given width
  int visible = 0;  // whole lines in the client area
};

Layout Measure(HWND control, int width) {
  Layout layout;
  HDC dc = GetDC(control);
  auto font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
  HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  layout.lineHeight = metrics.tmHeight > 0 ? metrics.tmHeight : 1;
  std::string text = TextOf(control);
  RECT rect{0, 0, width, 0};
  int height = text.empty() ? 0
                            : DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &rect,
                                        kTextFormat | DT_CALCRECT);
  if (old != nullptr) SelectObject(dc, old);
  ReleaseDC(control, dc);
  RECT client;
  GetClientRect(control, &client);
  layout.lines = (height + layout.lineHeight - 1) / layout.lineHeight;
  layout.visible = (client.bottom - client.top) / layout.lineHeight;
  return layout;
}

bool HasScrollBar(HWND control) {
  return (GetWindowLongA(control, GWL_STYLE) & WS_VSCROLL) != 0;
}

// Shows or hides the scroll bar for the text now in the control.
void Fit(HWND control, bool fromTop) {
  RECT client;
  GetClientRect(control, &client);
  int fullWidth = client.right - client.left + (HasScrollBar(control) ? GetSystemMetrics(SM_CXVSCROLL) : 0);
  Layout layout = Measure(control, fullWidth);
  if (layout.lines <= layout.visible) {
    ShowScrollBar(control, SB_VERT, FALSE);
    InvalidateRect(control, nullptr, TRUE);
    return;
  }
  ShowScrollBar(control, SB_VERT, TRUE);
  // Narrower by the scroll bar, the text may wrap into more lines.
  layout = Measure(control, fullWidth - GetSystemMetrics(SM_CXVSCROLL));
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | (fromTop ? SIF_POS : 0u);
  info.nMin = 0;
  info.nMax = layout.lines - 1;
  info.nPage = static_cast<UINT>(layout.visible);
  info.nPos = 0;
  SetScrollInfo(control, SB_VERT, &info, TRUE);
  InvalidateRect(control, nullptr, TRUE);
}

// The static's painting, moved up by the lines scrolled past.
void Paint(HWND control) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(control, &paint);
  // The owner chooses the colours, as it does for the static's own painting.
  auto brush =
      reinterpret_cast<HBRUSH>(SendMessageA(GetParent(control), WM_CTLCOLORSTATIC,
                                            reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
  RECT client;
  GetClientRect(control, &client);
  FillRect(dc, &client, brush != nullptr ? brush : GetSysColorBrush(COLOR_3DFACE));
  auto font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
  HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
  Layout layout = Measure(control, client.right - client.left);
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_POS;
  GetScrollInfo(control, SB_VERT, &info);
  std::string text = TextOf(control);
  RECT rect = client;
  rect.top -= info.nPos * layout.lineHeight;
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &rect, kTextFormat);
  if (old != nullptr) SelectObject(dc, old);
  EndPaint(control, &paint);
}

void Scroll(HWND control, int request) {
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  GetScrollInfo(control, SB_VERT, &info);
  int page = static_cast<int>(info.nPage);
  int pos = info.nPos;
  switch (request) {
    case SB_LINEUP:
      --pos;
      break;
    case SB_LINEDOWN:
      ++pos;
      break;
    case SB_PAGEUP:
      pos -= page;
      break;
    case SB_PAGEDOWN:
      pos += page;
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      pos = info.nTrackPos;
      break;
    case SB_TOP:
      pos = info.nMin;
      break;
    case SB_BOTTOM:
      pos = info.nMax;
      break;
    default:
      return;
  }
  // SetScrollInfo keeps the position where the last page still fills the view.
  info.fMask = SIF_POS;
  info.nPos = pos;
  SetScrollInfo(control, SB_VERT, &info, TRUE);
  InvalidateRect(control, nullptr, TRUE);
}

LRESULT CALLBACK ScrollingTextProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC base = BaseProc(control);
  switch (message) {
    case WM_SETTEXT:
    case WM_SETFONT: {
      LRESULT result = CallWindowProcA(base, control, message, wParam, lParam);
      Fit(control, message == WM_SETTEXT);
      return result;
    }
    case WM_PAINT:
      if (!HasScrollBar(control)) break;
      Paint(control);
      return 0;
    case WM_VSCROLL:
      Scroll(control, LOWORD(wParam));
      return 0;
    case WM_NCHITTEST: {
      // A static lets every click through to the dialog underneath; the
      // scroll bar must keep its own.
      LRESULT hit = DefWindowProcA(control, message, wParam, lParam);
      if (hit == HTVSCROLL) return hit;
      break;
    }
    default:
      break;
  }
  return CallWindowProcA(base, control, message, wParam, lParam);
}

}  // namespace

void MakeScrollingText(HWND control) {
  LONG_PTR base = GetWindowLongPtrA(control, GWLP_WNDPROC);
  SetWindowLongPtrA(control, GWLP_USERDATA, base);
  SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ScrollingTextProc));
  Fit(control, true);
}

}  // namespace win32
