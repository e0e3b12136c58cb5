// What the Win32 backend's files share.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "vcl/Forms.h"
#include "vcl/Graphics.h"
#include "vcl/Toolkit.h"

namespace vclwin {

// The toolkit on the Windows API; NativeToolkit() in the program.
class TWin32Toolkit final : public TToolkit {
 public:
  // Application_win32.cpp
  std::unique_ptr<TApplicationPeer> NewApplicationPeer(TApplication& application) override;
  void ShowFatalErrorBox(const std::string& text) override;
  // Windows_win32.cpp
  std::unique_ptr<TWindowPeer> NewFormPeer(TForm& form) override;
  std::unique_ptr<TWindowPeer> NewPanelPeer(TPanel& panel) override;
  // Menus_win32.cpp
  std::unique_ptr<TMenuPeer> NewPopupMenuPeer(TPopupMenu& menu) override;
  // Dialogs_win32.cpp
  bool ExecuteOpenDialog(TOpenDialogRun& run) override;
  // System_win32.cpp
  std::string ExecutablePath() override;
  char PathDelimiter() override { return '\\'; }
  std::string LowerCase(const std::string& text) override;
  std::string FindFormDescription(const std::string& className) override;
  int ScreenPixelsPerInch() override;
  int TextHeight(const TFont& font, const std::string& text) override;
  // RaiseSite_win32.cpp
  TRaiseSite RaiseSite() override;
};

// The application window, or nullptr while there is none.
HWND ApplicationWindow();
// The window of a form's or control's peer; nullptr for none.
HWND WindowOf(const TWindowPeer* peer);

// Registers the window class once per process; raises EOutOfResources.
void NeedWindowClass(const char* name, WNDPROC proc, UINT style, HICON icon);
// CreateWindowExA that raises EOutOfResources on failure; `self` reaches
// WM_NCCREATE as the creation parameter.
HWND NewWindow(DWORD exStyle, const char* className, const std::string& text, DWORD style, int x,
               int y, int w, int h, HWND parent, void* self);
// The object stored with a window at WM_NCCREATE.
template <class T>
T* SelfOf(HWND hwnd, UINT msg, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  return reinterpret_cast<T*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

// A catch point: runs `f`; an exception goes to the application's
// exception handling and `onFailure` is returned.
template <class F>
LRESULT CatchPoint(TObject* sender, LRESULT onFailure, F&& f) {
  try {
    return f();
  } catch (...) {
    if (Application != nullptr) Application->HandleException(sender);
    return onFailure;
  }
}

COLORREF ColorRefOf(TColor color);
// A GDI font for `font`; the caller deletes it.
HFONT NewFont(const TFont& font);

// While a dialog or a message box is up: every visible, enabled top-level
// window of the thread disabled and every topmost one out of the topmost
// band; with `centreOwner`, the application window moved to the centre of
// the active window's monitor when that is another than its own. All is
// restored at the end, and the window that was active is activated again.
class TModalScope {
 public:
  explicit TModalScope(bool centreOwner);
  ~TModalScope();
  TModalScope(const TModalScope&) = delete;
  TModalScope& operator=(const TModalScope&) = delete;
  // Takes every visible topmost window of the thread out of the band.
  void NormalizeTopmost();

 private:
  HWND active_;
  std::vector<HWND> disabled_;
  std::vector<HWND> topmost_;
  bool moved_ = false;
  RECT ownerRect_{};
  HHOOK hook_ = nullptr;
  TModalScope* previous_ = nullptr;
};

}  // namespace vclwin
