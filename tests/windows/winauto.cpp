// winauto.exe: drives a Windows program from outside, as an operator would,
// and checks what it shows. Runs on Windows or Wine beside the program.
//
//   winauto SCRIPT ARTEFACT_DIR
//
// SCRIPT holds one step per line; '#' starts a comment line. Arguments are
// separated by blanks; "quoted" arguments may hold blanks and the escapes
// \n \r \t \" \\. Every wait gives up after 20 seconds.
//
//   launch PROGRAM [ARG...]     start the program; its standard output and
//                               error go to ARTEFACT_DIR\PROGRAM.stdout, .stderr;
//                               the windows of an earlier launch no longer count
//   launchin DIR PROGRAM [ARG...]  the same, with DIR as the program's current
//                               directory (PROGRAM is found from winauto's);
//                               its output goes to ARTEFACT_DIR\DIR-PROGRAM.*
//   box CAPTION ICON TEXT       wait for a message box with this caption, icon
//                               (none, exclamation, stop, information) and text;
//                               it becomes the current window
//   dialog CAPTION              wait for a shown window with this caption; it
//                               becomes the current window
//   hidden CAPTION              a window with this caption exists and is hidden
//   only                        the current window is the only one ever shown
//   text ID TEXT                control ID of the current window shows TEXT
//   prefix ID TEXT              ... shows a text that begins with TEXT
//   rows ID [ROW...]            combo box ID holds exactly these rows
//   selected ID TEXT            ... has this row selected ("" for none)
//   checked ID 0|1              check box ID is (not) checked
//   visible ID 0|1              control ID is shown (hidden)
//   class ID NAME               control ID is of window class NAME
//   progress ID LOW HIGH POS    progress bar ID has this range and position
//   press ID                    click button ID (BM_CLICK)
//   select ID ROW               choose row ROW of combo box ID, as by mouse
//   key escape|enter            press the key in the current window
//   close                       the close box of the current window
//   gone                        wait until the current window is no longer shown
//   exit MILLISECONDS           wait for the program to end; no new window may
//                               show meanwhile
//   stdout TEXT                 the program wrote exactly TEXT to standard output
//   screenshot NAME             save the current window as ARTEFACT_DIR\NAME.bmp
//   font ID fixed|proportional  control ID (0: the current window) shows its
//                               text in a font of this pitch, of the same
//                               height as its dialog's font
//   scroll ID none              control ID has no vertical scroll bar and its
//                               whole text fits
//   scroll ID end               ... has one; scrolled to the end, its last
//                               text line is the last line it shows
//
// font and scroll measure the window inside the program, through the hook of
// winprobe.dll (beside winauto.exe), which answers in winprobe.txt.
//
// Prints each step as it passes and "PASS: N steps" at the end; on the first
// step that fails it prints what it saw, ends the program and exits with 1.
#include <windows.h>
// The common controls build on the types windows.h declares.
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr DWORD kWaitMs = 20000;
constexpr DWORD kPollMs = 50;

struct Step {
  int line = 0;
  std::vector<std::string> words;
};

bool ParseLine(const std::string& text, std::vector<std::string>& words, std::string& error) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t' || text[i] == '\r') {
      ++i;
      continue;
    }
    std::string word;
    if (text[i] == '"') {
      ++i;
      bool closed = false;
      while (i < text.size()) {
        char ch = text[i++];
        if (ch == '"') {
          closed = true;
          break;
        }
        if (ch == '\\' && i < text.size()) {
          char esc = text[i++];
          switch (esc) {
            case 'n':
              word += '\n';
              break;
            case 't':
              word += '\t';
              break;
            case 'r':
              word += '\r';
              break;
            case '"':
            case '\\':
              word += esc;
              break;
            default:
              error = std::string("unknown escape \\") + esc;
              return false;
          }
        } else {
          word += ch;
        }
      }
      if (!closed) {
        error = "unterminated quote";
        return false;
      }
    } else {
      while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') word += text[i++];
    }
    words.push_back(word);
  }
  return true;
}

// A text as the script would write it, for the report.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (ch == '\r') {
      out += "\\r";
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// A control id of the script; anything that is not a number names no control.
int Id(const std::string& word) {
  char* end = nullptr;
  long value = std::strtol(word.c_str(), &end, 0);
  return end != word.c_str() && *end == '\0' ? static_cast<int>(value) : -2;
}

std::string ClassOf(HWND hwnd) {
  char name[256] = {};
  GetClassNameA(hwnd, name, sizeof name);
  return name;
}

std::string CaptionOf(HWND hwnd) {
  char text[1024] = {};
  GetWindowTextA(hwnd, text, sizeof text);
  return text;
}

std::string TextOf(HWND control) {
  if (control == nullptr) return "<no such control>";
  auto length = static_cast<int>(SendMessageA(control, WM_GETTEXTLENGTH, 0, 0));
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  int got = GetWindowTextA(control, text.data(), length + 1);
  // GetWindowText answers a window of another process from the caption it
  // keeps; controls answer WM_GETTEXT, which is the same for these classes.
  if (got == 0 && length > 0)
    got = static_cast<int>(
        SendMessageA(control, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data())));
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return text;
}

std::string ControlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return "<no such control>";
  auto length = static_cast<int>(SendMessageA(control, WM_GETTEXTLENGTH, 0, 0));
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  UINT got = GetDlgItemTextA(dialog, id, text.data(), length + 1);
  text.resize(got);
  return text;
}

// Asked in UTF-16: Wine hands an ANSI CB_GETLBTEXT between processes back
// without converting it.
std::vector<std::string> Rows(HWND combo) {
  std::vector<std::string> rows;
  auto count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    auto length = static_cast<int>(SendMessageW(combo, CB_GETLBTEXTLEN, i, 0));
    std::wstring wide(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
    auto got = static_cast<int>(SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(wide.data())));
    std::string row(static_cast<std::size_t>(std::max(got, 0)) * 2, '\0');
    int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), std::max(got, 0), row.data(),
                                    static_cast<int>(row.size()), nullptr, nullptr);
    row.resize(static_cast<std::size_t>(std::max(bytes, 0)));
    rows.push_back(row);
  }
  return rows;
}

// Pixels of a screen rectangle, top row first, 0x00RRGGBB.
std::vector<std::uint32_t> Capture(const RECT& r) {
  int w = r.right - r.left;
  int h = r.bottom - r.top;
  std::vector<std::uint32_t> pixels;
  if (w <= 0 || h <= 0) return pixels;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    const auto* p = static_cast<const std::uint32_t*>(bits);
    pixels.assign(p, p + static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  for (std::uint32_t& px : pixels) px &= 0x00FFFFFFu;
  return pixels;
}

// A system icon drawn on a plain background, as a static control draws it.
std::vector<std::uint32_t> Render(HICON icon, int w, int h, std::uint32_t background) {
  std::vector<std::uint32_t> pixels;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    auto* p = static_cast<std::uint32_t*>(bits);
    std::fill(p, p + w * h, background);
    DrawIconEx(memory, 0, 0, icon, w, h, 0, nullptr, DI_NORMAL);
    GdiFlush();
    pixels.assign(p, p + w * h);
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  for (std::uint32_t& px : pixels) px &= 0x00FFFFFFu;
  return pixels;
}

struct IconSearch {
  HWND found = nullptr;
};

BOOL CALLBACK FindIconControl(HWND child, LPARAM param) {
  auto* search = reinterpret_cast<IconSearch*>(param);
  LONG style = GetWindowLongA(child, GWL_STYLE);
  if (_stricmp(ClassOf(child).c_str(), "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON &&
      IsWindowVisible(child)) {
    search->found = child;
    return FALSE;
  }
  return TRUE;
}

// Which system icon a message box shows: its icon control's pixels on the
// screen against each candidate drawn here. "unknown" when none is close.
std::string IconOf(HWND box) {
  IconSearch search;
  EnumChildWindows(box, FindIconControl, reinterpret_cast<LPARAM>(&search));
  // A box without an icon may keep the control, holding none.
  if (search.found == nullptr || SendMessageA(search.found, STM_GETICON, 0, 0) == 0) return "none";
  RECT r;
  GetWindowRect(search.found, &r);
  std::vector<std::uint32_t> shot = Capture(r);
  if (shot.empty()) return "unknown";
  int w = r.right - r.left;
  int h = r.bottom - r.top;
  struct Candidate {
    const char* name;
    LPCSTR id;
  };
  const Candidate candidates[] = {{"exclamation", IDI_EXCLAMATION},
                                  {"stop", IDI_HAND},
                                  {"information", IDI_ASTERISK},
                                  {"question", IDI_QUESTION}};
  std::string best = "unknown";
  double bestScore = 0.02;  // at most 2% of the largest possible difference
  for (const Candidate& c : candidates) {
    std::vector<std::uint32_t> drawn = Render(LoadIconA(nullptr, c.id), w, h, shot[0]);
    if (drawn.size() != shot.size()) continue;
    double sum = 0;
    for (std::size_t i = 0; i < shot.size(); ++i)
      for (int shift = 0; shift < 24; shift += 8)
        sum += std::abs(static_cast<int>((shot[i] >> shift) & 0xFF) -
                        static_cast<int>((drawn[i] >> shift) & 0xFF));
    double score = sum / (static_cast<double>(shot.size()) * 3 * 255);
    if (score < bestScore) {
      bestScore = score;
      best = c.name;
    }
  }
  return best;
}

bool WriteBmp(const std::string& path, const std::vector<std::uint32_t>& pixels, int w, int h) {
  int stride = (w * 3 + 3) / 4 * 4;
  std::vector<std::uint8_t> file(54 + static_cast<std::size_t>(stride) * h, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<std::uint32_t>(file.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  put32(22, static_cast<std::uint32_t>(h));
  file[26] = 1;
  file[28] = 24;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = file.data() + 54 + static_cast<std::size_t>(stride) * (h - 1 - y);
    for (int x = 0; x < w; ++x) {
      std::uint32_t px = pixels[static_cast<std::size_t>(y) * w + x];
      row[x * 3] = static_cast<std::uint8_t>(px);
      row[x * 3 + 1] = static_cast<std::uint8_t>(px >> 8);
      row[x * 3 + 2] = static_cast<std::uint8_t>(px >> 16);
    }
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(out);
}

class Driver {
 public:
  explicit Driver(std::string artefacts) : artefacts_(std::move(artefacts)) {}
  ~Driver() {
    if (process_.hProcess != nullptr) {
      if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 99);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
  }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Runs one step; on failure sets error to what was expected and seen.
  bool Run(const std::vector<std::string>& w, std::string& error);

 private:
  bool Need(const std::vector<std::string>& w, std::size_t count, std::string& error) {
    if (w.size() == count) return true;
    error = w[0] + " takes " + std::to_string(count - 1) + " argument(s)";
    return false;
  }
  bool Ended() const {
    return process_.hProcess != nullptr && WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0;
  }
  // The program's shown top-level windows; each is remembered as seen.
  std::vector<HWND> Shown(bool visibleOnly = true);
  // Polls until test() holds; false on timeout or when the program has ended.
  template <typename Test>
  bool WaitFor(Test test) {
    DWORD start = GetTickCount();
    for (;;) {
      Shown();
      if (test()) return true;
      if (Ended() || GetTickCount() - start > kWaitMs) return test();
      Sleep(kPollMs);
    }
  }
  std::string Seen();
  HWND Control(int id) { return GetDlgItem(current_, id); }

  bool Launch(const std::vector<std::string>& w, std::string& error, const std::string& directory = "");
  bool Probe(HWND window, std::map<std::string, long>& facts, std::string& error);
  bool Exit(DWORD milliseconds, std::string& error);

  std::string artefacts_;
  std::string program_;
  PROCESS_INFORMATION process_{};
  HWND current_ = nullptr;
  std::set<HWND> seen_;
};

struct Enumeration {
  DWORD pid;
  bool visibleOnly;
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM param) {
  auto* e = reinterpret_cast<Enumeration*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == e->pid && (!e->visibleOnly || IsWindowVisible(hwnd))) e->windows.push_back(hwnd);
  return TRUE;
}

std::vector<HWND> Driver::Shown(bool visibleOnly) {
  Enumeration e{process_.dwProcessId, visibleOnly, {}};
  if (process_.hProcess != nullptr) EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&e));
  if (visibleOnly) seen_.insert(e.windows.begin(), e.windows.end());
  return e.windows;
}

// The shown windows, for a failure report.
std::string Driver::Seen() {
  std::string out;
  for (HWND hwnd : Shown()) {
    out += "\n    window " + Quoted(CaptionOf(hwnd)) + " class " + ClassOf(hwnd);
    if (HWND text = GetDlgItem(hwnd, 0xFFFF))
      out += " text " + Quoted(TextOf(text)) + " icon " + IconOf(hwnd);
  }
  if (Ended()) out += "\n    the program has ended";
  return out.empty() ? "\n    no window" : out;
}

bool Driver::Launch(const std::vector<std::string>& w, std::string& error, const std::string& directory) {
  // A new run of the program: the windows of the last one no longer count.
  if (process_.hProcess != nullptr) {
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
    process_ = PROCESS_INFORMATION{};
  }
  seen_.clear();
  current_ = nullptr;
  program_ = w[1];
  std::string base = program_.substr(program_.find_last_of("\\/") + 1);
  if (!directory.empty()) base = directory + "-" + base;
  std::string commandLine;
  for (std::size_t i = 1; i < w.size(); ++i) commandLine += (i > 1 ? " \"" : "\"") + w[i] + "\"";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileA((artefacts_ + "\\" + base + ".stdout").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                           &inherit, CREATE_ALWAYS, 0, nullptr);
  HANDLE err = CreateFileA((artefacts_ + "\\" + base + ".stderr").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                           &inherit, CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = out;
  startup.hStdError = err;
  BOOL ok = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                           directory.empty() ? nullptr : directory.c_str(), &startup, &process_);
  CloseHandle(out);
  CloseHandle(err);
  if (!ok) error = "cannot start " + commandLine + " (error " + std::to_string(GetLastError()) + ")";
  return ok != FALSE;
}

// The hook runs in the window's own thread, inside the program, while the
// window handles the probe message.
bool Driver::Probe(HWND window, std::map<std::string, long>& facts, std::string& error) {
  static HMODULE probe = LoadLibraryA("winprobe.dll");
  // Through void*: the generic FARPROC and the hook's type do not convert.
  auto hook = probe != nullptr
                  ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(probe, "ProbeHook")))
                  : nullptr;
  if (window == nullptr || hook == nullptr) {
    error = window == nullptr ? "no such window" : "winprobe.dll cannot be loaded";
    return false;
  }
  DeleteFileA("winprobe.txt");
  HHOOK hooked = SetWindowsHookExA(WH_CALLWNDPROC, hook, probe, GetWindowThreadProcessId(window, nullptr));
  DWORD_PTR answer = 0;
  SendMessageTimeoutA(window, RegisterWindowMessageA("winprobe"), 0, 0, SMTO_NORMAL, kWaitMs, &answer);
  if (hooked != nullptr) UnhookWindowsHookEx(hooked);
  std::ifstream in("winprobe.txt");
  std::string pair;
  while (in >> pair) {
    std::size_t equals = pair.find('=');
    if (equals != std::string::npos)
      facts[pair.substr(0, equals)] = std::strtol(pair.c_str() + equals + 1, nullptr, 10);
  }
  if (facts.count("fixed") != 0) return true;
  error = "the probe did not answer";
  return false;
}

bool Driver::Exit(DWORD milliseconds, std::string& error) {
  std::set<HWND> before = seen_;
  DWORD start = GetTickCount();
  while (!Ended()) {
    for (HWND hwnd : Shown()) {
      if (before.count(hwnd) == 0) {
        error = "a new window showed while the program was to end:" + Seen();
        return false;
      }
    }
    if (GetTickCount() - start > milliseconds) {
      error = "the program did not end within " + std::to_string(milliseconds) + " ms:" + Seen();
      return false;
    }
    Sleep(kPollMs);
  }
  DWORD code = 0;
  GetExitCodeProcess(process_.hProcess, &code);
  std::printf("  the program ended with exit code %lu\n", static_cast<unsigned long>(code));
  return true;
}

bool Driver::Run(const std::vector<std::string>& w, std::string& error) {
  const std::string& verb = w[0];
  if (verb == "launch") {
    if (w.size() < 2) {
      error = "launch needs a program";
      return false;
    }
    return Launch(w, error);
  }
  if (verb == "launchin") {
    if (w.size() < 3) {
      error = "launchin needs a folder and a program";
      return false;
    }
    char full[MAX_PATH];
    if (GetFullPathNameA(w[2].c_str(), sizeof full, full, nullptr) == 0) {
      error = "cannot find " + w[2];
      return false;
    }
    std::vector<std::string> launch = {"launch", full};
    launch.insert(launch.end(), w.begin() + 3, w.end());
    return Launch(launch, error, w[1]);
  }
  if (process_.hProcess == nullptr) {
    error = "no program launched";
    return false;
  }
  if (verb == "box") {
    if (!Need(w, 4, error)) return false;
    HWND found = nullptr;
    auto matches = [&] {
      for (HWND hwnd : Shown()) {
        HWND text = GetDlgItem(hwnd, 0xFFFF);
        if (ClassOf(hwnd) == "#32770" && CaptionOf(hwnd) == w[1] && text != nullptr && TextOf(text) == w[3] &&
            IconOf(hwnd) == w[2]) {
          found = hwnd;
          return true;
        }
      }
      return false;
    };
    if (!WaitFor(matches)) {
      error =
          "no message box " + Quoted(w[1]) + " icon " + w[2] + " text " + Quoted(w[3]) + "; saw:" + Seen();
      return false;
    }
    current_ = found;
    return true;
  }
  if (verb == "dialog" || verb == "hidden") {
    if (!Need(w, 2, error)) return false;
    bool visible = verb == "dialog";
    HWND found = nullptr;
    auto matches = [&] {
      for (HWND hwnd : Shown(false)) {
        if (CaptionOf(hwnd) == w[1] && (IsWindowVisible(hwnd) != FALSE) == visible) {
          found = hwnd;
          return true;
        }
      }
      return false;
    };
    if (!WaitFor(matches)) {
      error =
          std::string("no ") + (visible ? "shown" : "hidden") + " window " + Quoted(w[1]) + "; saw:" + Seen();
      return false;
    }
    // It may have shown between the wait's look at the shown windows and
    // this match: it is a window the scenario has seen from now on.
    if (visible) {
      current_ = found;
      seen_.insert(found);
    }
    return true;
  }
  if (current_ == nullptr) {
    error = "no current window";
    return false;
  }
  if (verb == "only") {
    Shown();
    if (seen_.size() == 1 && *seen_.begin() == current_) return true;
    error = std::to_string(seen_.size()) + " windows were shown; now:" + Seen();
    return false;
  }
  if (verb == "text" || verb == "prefix") {
    if (!Need(w, 3, error)) return false;
    int id = Id(w[1]);
    std::string last;
    bool ok = WaitFor([&] {
      last = ControlText(current_, id);
      return verb == "text" ? last == w[2] : last.compare(0, w[2].size(), w[2]) == 0;
    });
    if (!ok) error = "control " + w[1] + " shows " + Quoted(last);
    return ok;
  }
  if (verb == "rows") {
    std::vector<std::string> want(w.begin() + 2, w.end());
    std::vector<std::string> got;
    bool ok = WaitFor([&] { return (got = Rows(Control(Id(w[1])))) == want; });
    if (!ok) {
      error = "combo " + w[1] + " holds";
      for (const std::string& row : got) error += " " + Quoted(row);
    }
    return ok;
  }
  if (verb == "selected") {
    if (!Need(w, 3, error)) return false;
    std::string got;
    bool ok = WaitFor([&] {
      HWND combo = Control(Id(w[1]));
      auto index = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
      std::vector<std::string> rows = Rows(combo);
      got = index >= 0 && index < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(index)] : "";
      return got == w[2];
    });
    if (!ok) error = "combo " + w[1] + " has " + Quoted(got) + " selected";
    return ok;
  }
  if (verb == "checked" || verb == "visible") {
    if (!Need(w, 3, error)) return false;
    bool want = w[2] == "1";
    bool ok = WaitFor([&] {
      HWND control = Control(Id(w[1]));
      bool state = verb == "checked" ? SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED
                                     : control != nullptr && IsWindowVisible(control);
      return state == want;
    });
    if (!ok) error = "control " + w[1] + (verb == "checked" ? " checked is not " : " visible is not ") + w[2];
    return ok;
  }
  if (verb == "class") {
    if (!Need(w, 3, error)) return false;
    std::string got = ClassOf(Control(Id(w[1])));
    if (_stricmp(got.c_str(), w[2].c_str()) == 0) return true;
    error = "control " + w[1] + " is of class " + Quoted(got);
    return false;
  }
  if (verb == "progress") {
    if (!Need(w, 5, error)) return false;
    HWND bar = Control(Id(w[1]));
    std::string got;
    bool ok = WaitFor([&] {
      got = std::to_string(SendMessageA(bar, PBM_GETRANGE, TRUE, 0)) + " " +
            std::to_string(SendMessageA(bar, PBM_GETRANGE, FALSE, 0)) + " " +
            std::to_string(SendMessageA(bar, PBM_GETPOS, 0, 0));
      return got == w[2] + " " + w[3] + " " + w[4];
    });
    if (!ok) error = "progress bar " + w[1] + " has range and position " + got;
    return ok;
  }
  if (verb == "press") {
    if (!Need(w, 2, error)) return false;
    HWND button = Control(Id(w[1]));
    // Posted: a click that opens a message box does not return until the box closes.
    if (button != nullptr && PostMessageA(button, BM_CLICK, 0, 0)) return true;
    error = "no button " + w[1] + " in " + Quoted(CaptionOf(current_));
    return false;
  }
  if (verb == "select") {
    if (!Need(w, 3, error)) return false;
    int id = Id(w[1]);
    HWND combo = Control(id);
    std::vector<std::string> rows = Rows(combo);
    auto at = std::find(rows.begin(), rows.end(), w[2]);
    if (at == rows.end()) {
      error = "combo " + w[1] + " has no row " + Quoted(w[2]);
      return false;
    }
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(at - rows.begin()), 0);
    PostMessageA(current_, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    return true;
  }
  if (verb == "key") {
    if (!Need(w, 2, error)) return false;
    WPARAM key = w[1] == "escape" ? VK_ESCAPE : w[1] == "enter" ? VK_RETURN : 0;
    if (key == 0) {
      error = "unknown key " + w[1];
      return false;
    }
    PostMessageA(current_, WM_KEYDOWN, key, 1);
    PostMessageA(current_, WM_KEYUP, key, 0xC0000001u);
    return true;
  }
  if (verb == "close") {
    PostMessageA(current_, WM_SYSCOMMAND, SC_CLOSE, 0);
    return true;
  }
  if (verb == "gone") {
    HWND window = current_;
    bool ok = WaitFor([&] { return !IsWindow(window) || !IsWindowVisible(window); });
    if (!ok) error = "window " + Quoted(CaptionOf(window)) + " is still shown";
    return ok;
  }
  if (verb == "exit") {
    if (!Need(w, 2, error)) return false;
    return Exit(static_cast<DWORD>(std::strtoul(w[1].c_str(), nullptr, 10)), error);
  }
  if (verb == "stdout") {
    if (!Need(w, 2, error)) return false;
    std::string base = program_.substr(program_.find_last_of("\\/") + 1);
    std::ifstream in(artefacts_ + "\\" + base + ".stdout", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str() == w[1]) return true;
    error = "standard output was " + Quoted(text.str());
    return false;
  }
  if (verb == "font" || verb == "scroll") {
    if (!Need(w, 3, error)) return false;
    HWND window = Id(w[1]) == 0 ? current_ : Control(Id(w[1]));
    std::map<std::string, long> f;
    if (verb == "scroll" && w[2] == "end")
      SendMessageTimeoutA(window, WM_VSCROLL, SB_BOTTOM, 0, SMTO_NORMAL, kWaitMs, nullptr);
    if (!Probe(window, f, error)) return false;
    std::string facts;
    for (const auto& [name, value] : f) facts += " " + name + "=" + std::to_string(value);
    bool ok = false;
    if (verb == "font") {
      ok = (w[2] == "fixed" ? f["fixed"] == 1 : w[2] == "proportional" && f["fixed"] == 0) &&
           f["height"] == f["dialogheight"];
    } else if (w[2] == "none") {
      ok = f["bar"] == 0 && f["lines"] <= f["visible"];
    } else if (w[2] == "end") {
      ok = f["bar"] == 1 && f["max"] + 1 == f["lines"] && f["page"] == f["visible"] &&
           f["pos"] + f["page"] == f["lines"];
    }
    if (!ok) error = "control " + w[1] + " measures" + facts;
    return ok;
  }
  if (verb == "screenshot") {
    if (!Need(w, 2, error)) return false;
    RECT r;
    GetWindowRect(current_, &r);
    // Let the window finish drawing what the last step changed.
    Sleep(500);
    std::vector<std::uint32_t> pixels = Capture(r);
    std::string path = artefacts_ + "\\" + w[1] + ".bmp";
    if (!pixels.empty() && WriteBmp(path, pixels, r.right - r.left, r.bottom - r.top)) return true;
    error = "cannot write " + path;
    return false;
  }
  error = "unknown step " + verb;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: winauto SCRIPT ARTEFACT_DIR\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "winauto: cannot read %s\n", argv[1]);
    return 2;
  }
  std::vector<Step> steps;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    Step step;
    step.line = number;
    std::string error;
    if (!ParseLine(line, step.words, error)) {
      std::fprintf(stderr, "winauto: %s line %d: %s\n", argv[1], number, error.c_str());
      return 2;
    }
    if (!step.words.empty() && step.words[0][0] != '#') steps.push_back(step);
  }
  Driver driver(argv[2]);
  for (const Step& step : steps) {
    std::string shown;
    for (const std::string& word : step.words) {
      if (!shown.empty()) shown += ' ';
      shown += Quoted(word);
    }
    std::string error;
    if (!driver.Run(step.words, error)) {
      std::printf("FAIL line %d: %s\n  %s\n", step.line, shown.c_str(), error.c_str());
      std::fflush(stdout);
      return 1;
    }
    std::printf("ok   line %d: %s\n", step.line, shown.c_str());
    std::fflush(stdout);
  }
  std::printf("PASS: %zu steps\n", steps.size());
  return 0;
}
