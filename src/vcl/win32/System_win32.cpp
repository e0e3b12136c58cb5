// Window classes, windows, colours and fonts, and what the portable layer
// asks of the system: the executable's name, lower-casing, resources, the
// screen's resolution.
#include <set>

#include "rtl/WideText.h"
#include "vcl/win32/User32Calls.h"
#include "vcl/win32/Win32Backend.h"

namespace vclwin {

void NeedWindowClass(const char* name, WNDPROC proc, UINT style, HICON icon) {
  static std::set<std::string> registered;
  // A later call with a registered name ignores its proc, style and icon. The name is recorded
  // only after success, so a failed registration is tried again on the next call.
  if (registered.count(name) != 0) return;
  const std::wstring className = WideText(name);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hIcon = icon;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = className.c_str();
  if (User32().RegisterClassExW(&wc) == 0)
    throw EOutOfResources(
        FormatName(SystemText(u8"Fensterklasse %s kann nicht registriert werden"), name));
  registered.insert(name);
}

HWND NewWindow(DWORD exStyle, const char* className, const std::string& text, DWORD style, int x,
               int y, int w, int h, HWND parent, void* self) {
  HWND hwnd =
      User32().CreateWindowExW(exStyle, WideText(className).c_str(), WideText(text).c_str(), style,
                               x, y, w, h, parent, nullptr, GetModuleHandleA(nullptr), self);
  if (hwnd == nullptr)
    throw EOutOfResources(
        FormatName(SystemText(u8"Fenster %s kann nicht erstellt werden"), className));
  return hwnd;
}

COLORREF ColorRefOf(TColor color) {
  // System colours come from GetSysColor with their index; all others are built from their red,
  // green and blue parts.
  if (IsSystemColor(color)) return GetSysColor(SystemColorIndex(color));
  return RGB(RedOf(color), GreenOf(color), BlueOf(color));
}

HFONT NewFont(const TFont& font) {
  // The caller owns the font and must free it with DeleteObject. The height goes to GDI unchanged:
  // a negative value gives the character height, a positive one the cell height. A width of 0
  // keeps the face's own aspect.
  return CreateFontA(
      font.Height, 0, 0, 0, font.Bold ? FW_BOLD : FW_NORMAL, font.Italic, font.Underline,
      font.StrikeOut, font.Charset == TFontCharset::Ansi ? ANSI_CHARSET : DEFAULT_CHARSET,
      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, font.Name.c_str());
}

std::string TWin32Toolkit::ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        User32().GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::string();
    // A return equal to the buffer size may mean the name was cut, so the buffer doubles (260,
    // 520, 1040, ...) until the name fits. A return of 0 is a failure and gives an empty name.
    if (n < path.size()) {
      path.resize(n);
      return TextOfWide(path);
    }
    path.resize(path.size() * 2);  // cut short: try a larger buffer
  }
}

std::string TWin32Toolkit::LowerCase(const std::string& text) {
  std::wstring s = WideText(text);
  // Lowers in place by the user's locale; empty text skips the call.
  if (!s.empty()) CharLowerBuffW(s.data(), static_cast<DWORD>(s.size()));
  return TextOfWide(s);
}

std::string TWin32Toolkit::FindFormDescription(const std::string& className) {
  const HMODULE module = GetModuleHandleA(nullptr);
  // The resource is looked up by the class name itself.
  HRSRC info = User32().FindResourceA(module, className.c_str(), MAKEINTRESOURCEA(10));  // RCDATA
  HGLOBAL data = info != nullptr ? User32().LoadResource(module, info) : nullptr;
  const void* bytes = data != nullptr ? User32().LockResource(data) : nullptr;
  // A failure at any of the three steps gives the same exception.
  if (bytes == nullptr)
    throw EResNotFound(FormatName(SystemText(u8"Ressource %s nicht gefunden"), className));
  // The bytes are copied into the string, with the length taken from SizeofResource.
  return std::string(static_cast<const char*>(bytes), User32().SizeofResource(module, info));
}

int TWin32Toolkit::ScreenPixelsPerInch() {
  HDC dc = GetDC(nullptr);
  // The vertical resolution of the screen's device context; the context is released before
  // returning.
  const int ppi = User32().GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return ppi;
}

int TWin32Toolkit::TextHeight(const TFont& font, const std::string& text) {
  HDC dc = GetDC(nullptr);
  HFONT f = NewFont(font);
  HGDIOBJ old = SelectObject(dc, f);
  SIZE size = {0, 0};
  const std::wstring wide = WideText(text);
  if (!User32().GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size))
    size.cy = 0;
  // The old font is selected again before the new one is deleted, so the font is never deleted
  // while it is selected into the context.
  SelectObject(dc, old);
  DeleteObject(f);
  ReleaseDC(nullptr, dc);
  return size.cy;
}

}  // namespace vclwin
