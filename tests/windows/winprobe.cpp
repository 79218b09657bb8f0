// winprobe.dll: what winauto cannot ask another process's window from
// outside. Fonts and scroll positions live in the process that owns the
// window, so winauto hooks the window's thread with this DLL (the system
// loads it into that process) and sends the window the message below; the
// hook measures the window there and writes one line to winprobe.txt in the
// current directory, which the program and winauto share:
//
//   fixed=0|1 height=H dialogheight=D bar=0|1 max=M page=P pos=S lines=L visible=V
//
// fixed: the window's font has a fixed pitch; height and dialogheight: the
// LOGFONT heights of its font and of its dialog's font; bar: the vertical
// scroll bar is shown; max, page, pos: its scroll range, page and position;
// lines: the text's lines at the window's width in its font, as a static text
// lays them out; visible: the whole lines its client area holds.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct FontFacts {
  bool fixed = false;
  long height = 0;
  int lineHeight = 1;
};

FontFacts FactsOf(HWND window, HDC dc) {
  FontFacts facts;
  auto font = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
  LOGFONTA logical{};
  if (font != nullptr) GetObjectA(font, sizeof logical, &logical);
  HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  if (old != nullptr) SelectObject(dc, old);
  facts.fixed = (metrics.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0;
  facts.height = logical.lfHeight;
  facts.lineHeight = metrics.tmHeight > 0 ? metrics.tmHeight : 1;
  return facts;
}

void Probe(HWND window) {
  HWND dialog = (GetWindowLongA(window, GWL_STYLE) & WS_CHILD) != 0 ? GetParent(window) : window;
  HDC dc = GetDC(window);
  FontFacts own = FactsOf(window, dc);
  FontFacts owner = FactsOf(dialog, dc);
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  if (!GetScrollInfo(window, SB_VERT, &info)) info = SCROLLINFO{};
  RECT client;
  GetClientRect(window, &client);
  auto length = static_cast<int>(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0));
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  text.resize(static_cast<std::size_t>(GetWindowTextA(window, text.data(), length + 1)));
  auto font = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
  HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
  RECT rect{0, 0, client.right - client.left, 0};
  int height = text.empty() ? 0
                            : DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &rect,
                                        DT_LEFT | DT_EXPANDTABS | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
  if (old != nullptr) SelectObject(dc, old);
  ReleaseDC(window, dc);
  bool bar = (GetWindowLongA(window, GWL_STYLE) & WS_VSCROLL) != 0;
  if (FILE* out = std::fopen("winprobe.txt", "w")) {
    std::fprintf(out,
                 "fixed=%d height=%ld dialogheight=%ld bar=%d max=%d page=%u pos=%d lines=%d visible=%d\n",
                 own.fixed ? 1 : 0, own.height, owner.height, bar ? 1 : 0, info.nMax, info.nPage, info.nPos,
                 (height + own.lineHeight - 1) / own.lineHeight,
                 static_cast<int>(client.bottom - client.top) / own.lineHeight);
    std::fclose(out);
  }
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK ProbeHook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && sent->message == RegisterWindowMessageA("winprobe")) Probe(sent->hwnd);
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
