// The application window, the message loop and the message boxes.
#include "rtl/LeadBytes.h"
#include "rtl/SystemLocale.h"
#include "rtl/WideText.h"
#include "vcl/FatalError.h"
#include "vcl/win32/User32Calls.h"
#include "vcl/win32/Win32Backend.h"

namespace vclwin {
namespace {

// Registered once by NeedWindowClass, with Proc as the window procedure of every window of this
// class.
const char kApplicationClass[] = "TApplication";
// Set only after NewWindow succeeds (it throws otherwise) and cleared before the window is
// destroyed, so ApplicationWindow gives nullptr rather than a dying handle.
HWND g_applicationWindow = nullptr;

class TWin32Application : public TApplicationPeer {
 public:
  explicit TWin32Application(TApplication& app) : app_(app) {
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    HICON icon = LoadIconA(instance, "MAINICON");
    // Falls back to the stock application icon when the executable has no MAINICON resource.
    if (icon == nullptr) icon = LoadIconA(nullptr, IDI_APPLICATION);
    NeedWindowClass(kApplicationClass, &Proc, 0, icon);
    // A window of no size in the middle of the primary screen: message
    // boxes that it owns open centred there.
    hwnd_ = NewWindow(0, kApplicationClass, app.Title(),
                      WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                      GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0,
                      nullptr, this);
    g_applicationWindow = hwnd_;
  }

  ~TWin32Application() override {
    g_applicationWindow = nullptr;
    DestroyWindow(hwnd_);
  }

  void SetVisible(bool visible) override {
    // SW_SHOWNOACTIVATE shows the window without taking activation from the form that has it.
    ShowWindow(hwnd_, visible ? SW_SHOWNOACTIVATE : SW_HIDE);
  }

  void RunMessageLoop() override {
    MSG msg;
    // The flag is checked before each wait, so a SetTerminated made while a message is being
    // dispatched ends the loop once that message returns.
    while (!app_.Terminated()) {
      const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got == 0 || got == -1) {  // the quit message, or a broken queue
        app_.SetTerminated();
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  // The next GetMessageW then returns 0, which RunMessageLoop treats as the end.
  void PostQuit() override { PostQuitMessage(0); }

  void CancelMouseCapture() override {
    // WM_CANCELMODE goes only to the window holding the capture; without one, nothing is sent.
    if (HWND h = GetCapture()) SendMessageA(h, WM_CANCELMODE, 0, 0);
  }

  void ShowExceptionBox(const std::string& text, const std::string& caption) override {
    // The scope disables the thread's other windows while the box is up and may centre this owner
    // on the active window's monitor; leaving the block undoes both.
    TModalScope scope(true);
    User32().MessageBoxW(hwnd_, WideText(text).c_str(), WideText(caption).c_str(),
                         MB_OK | MB_ICONERROR);
  }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = SelfOf<TWin32Application>(hwnd, msg, lParam);
    if (self == nullptr) return DefWindowProcW(hwnd, msg, wParam, lParam);
    return CatchPoint(&self->app_, 0, [&]() -> LRESULT {
      switch (msg) {
        case WM_CLOSE:
          // Returning 0 keeps DefWindowProcW from destroying the application window: closing it
          // only asks the main form to close, and without a main form nothing happens.
          if (self->app_.MainForm() != nullptr) self->app_.MainForm()->Close();
          return 0;
        case WM_QUERYENDSESSION:
          return TRUE;
        case WM_ENDSESSION:
          // A nonzero wParam means the session really ends. The loop is still blocked in
          // GetMessageW, so the posted message lets it see the flag.
          if (wParam) {
            self->app_.SetTerminated();
            PostMessageA(hwnd, WM_NULL, 0, 0);  // wakes the loop to see the flag
          }
          return 0;
        case WM_SETTINGCHANGE:
          // Re-reads the lead bytes, then still falls through to default handling.
          ReadSystemLeadBytes(SystemLeadBytes());
          break;
      }
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    });
  }

  TApplication& app_;
  HWND hwnd_ = nullptr;
};

}  // namespace

HWND ApplicationWindow() { return g_applicationWindow; }

std::unique_ptr<TApplicationPeer> TWin32Toolkit::NewApplicationPeer(TApplication& application) {
  return std::make_unique<TWin32Application>(application);
}

void TWin32Toolkit::ShowFatalErrorBox(const std::string& text) {
  // There is no owner, so the box does not depend on the application window existing. With
  // MB_TASKMODAL it disables the thread's top-level windows itself.
  User32().MessageBoxW(nullptr, WideText(text).c_str(), WideText(kFatalErrorCaption).c_str(),
                       MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

}  // namespace vclwin

TToolkit& NativeToolkit() {
  // Built on the first call and kept until the program exits.
  static vclwin::TWin32Toolkit toolkit;
  return toolkit;
}
