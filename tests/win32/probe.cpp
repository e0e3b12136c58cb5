// probe: reads from another Wine process what a screenshot cannot show.
//   probe windows             one line per top-level window of the desktop
//   probe children HWND       the child windows of HWND, with combo box entries
//   probe colors              the system colours of edges and text
//   probe foreground          the foreground window
//   probe font NAME HEIGHT [TEXT]   the face Windows picks, and text extents
//   probe send HWND MSG W L   SendMessage, prints the result
//   probe capture HWND        the window that holds the mouse capture on
//                             HWND's thread, 0 for none
//   probe settext HWND TEXT   gives the window (an edit field) the text, as
//                             it is in UTF-16: keys typed under Xvfb lose
//                             characters that the keyboard map lacks
// Window handles are printed and taken in hexadecimal.
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Texts are read as UTF-16, whatever the window's own kind, and printed as
// UTF-8.
std::string Utf8(const wchar_t* w) {
  char buf[8192] = {};
  WideCharToMultiByte(CP_UTF8, 0, w, -1, buf, sizeof buf - 1, nullptr, nullptr);
  return buf;
}

// A window's text on one line: CR, LF and backslash escaped as \r, \n, \\.
std::string Text(HWND h) {
  wchar_t buf[2048] = {};
  SendMessageTimeoutW(h, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 2000,
                      nullptr);
  std::string out;
  for (char c : Utf8(buf)) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out;
}

std::string ClassOf(HWND h) {
  char buf[256] = {};
  GetClassNameA(h, buf, sizeof buf);
  return buf;
}

HWND Parse(const char* s) { return reinterpret_cast<HWND>(std::strtoull(s, nullptr, 16)); }

void PrintWindow(HWND h, const char* kind) {
  RECT r;
  GetWindowRect(h, &r);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  std::printf(
      "%s hwnd=%llx pid=%lu class=%s rect=%ld,%ld,%ld,%ld style=%08lx exstyle=%08lx "
      "owner=%llx visible=%d enabled=%d id=%ld text=%s\n",
      kind, reinterpret_cast<unsigned long long>(h), pid, ClassOf(h).c_str(), r.left, r.top,
      r.right - r.left, r.bottom - r.top, static_cast<unsigned long>(GetWindowLongA(h, GWL_STYLE)),
      static_cast<unsigned long>(GetWindowLongA(h, GWL_EXSTYLE)),
      reinterpret_cast<unsigned long long>(GetWindow(h, GW_OWNER)), IsWindowVisible(h) ? 1 : 0,
      IsWindowEnabled(h) ? 1 : 0, static_cast<long>(GetWindowLongA(h, GWL_ID)), Text(h).c_str());
}

BOOL CALLBACK Top(HWND h, LPARAM) {
  PrintWindow(h, "window");
  return TRUE;
}

BOOL CALLBACK Child(HWND h, LPARAM) {
  PrintWindow(h, "child");
  if (ClassOf(h) == "ComboBox") {
    const LRESULT n = SendMessageA(h, CB_GETCOUNT, 0, 0);
    const LRESULT sel = SendMessageA(h, CB_GETCURSEL, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      wchar_t buf[512] = {};
      if (SendMessageW(h, CB_GETLBTEXTLEN, i, 0) >= 512) continue;
      SendMessageW(h, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buf));
      std::printf("entry id=%ld index=%ld selected=%d text=%s\n",
                  static_cast<long>(GetWindowLongA(h, GWL_ID)), static_cast<long>(i),
                  i == sel ? 1 : 0, Utf8(buf).c_str());
    }
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "windows") == 0) {
    EnumWindows(&Top, 0);
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[1], "children") == 0) {
    EnumChildWindows(Parse(argv[2]), &Child, 0);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "colors") == 0) {
    const struct {
      const char* name;
      int index;
    } colors[] = {{"highlight", COLOR_BTNHIGHLIGHT},
                  {"shadow", COLOR_BTNSHADOW},
                  {"text", COLOR_WINDOWTEXT},
                  {"face", COLOR_BTNFACE}};
    for (const auto& c : colors) {
      const COLORREF v = GetSysColor(c.index);
      std::printf("%s=%d,%d,%d\n", c.name, GetRValue(v), GetGValue(v), GetBValue(v));
    }
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "foreground") == 0) {
    std::printf("%llx\n", reinterpret_cast<unsigned long long>(GetForegroundWindow()));
    return 0;
  }
  if (argc >= 4 && std::strcmp(argv[1], "font") == 0) {
    HDC dc = GetDC(nullptr);
    HFONT f = CreateFontA(std::atoi(argv[3]), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0,
                          0, argv[2]);
    SelectObject(dc, f);
    char face[64] = {};
    GetTextFaceA(dc, sizeof face, face);
    SIZE zero, caption;
    GetTextExtentPoint32A(dc, "0", 1, &zero);
    const char* text = argc >= 5 ? argv[4] : "0";
    GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &caption);
    std::printf("face=%s zero=%ldx%ld text=%ldx%ld ppi=%d\n", face, zero.cx, zero.cy, caption.cx,
                caption.cy, GetDeviceCaps(dc, LOGPIXELSY));
    return 0;
  }
  if (argc >= 6 && std::strcmp(argv[1], "send") == 0) {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(Parse(argv[2]), static_cast<UINT>(std::strtoul(argv[3], nullptr, 0)),
                        std::strtoull(argv[4], nullptr, 0), std::strtoll(argv[5], nullptr, 0),
                        SMTO_NORMAL, 5000, &result);
    std::printf("%llu\n", static_cast<unsigned long long>(result));
    return 0;
  }
  if (argc >= 4 && std::strcmp(argv[1], "settext") == 0) {
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (wide == nullptr || n < 4) return 1;
    DWORD_PTR result = 0;
    SendMessageTimeoutW(Parse(argv[2]), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide[3]),
                        SMTO_NORMAL, 5000, &result);
    LocalFree(wide);
    return result == TRUE ? 0 : 1;
  }
  if (argc >= 3 && std::strcmp(argv[1], "capture") == 0) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(Parse(argv[2]), nullptr), &info)) return 1;
    std::printf("%llx\n", reinterpret_cast<unsigned long long>(info.hwndCapture));
    return 0;
  }
  std::fprintf(stderr,
               "usage: probe windows | children HWND | colors | foreground | font NAME HEIGHT "
               "[TEXT] | send HWND MSG W L | capture HWND | settext HWND TEXT\n");
  return 2;
}
