// The windows of forms and panels.
#include "rtl/WideText.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Placement.h"
#include "vcl/win32/Win32Backend.h"
// after windows.h, which it needs
#include <shellapi.h>

namespace vclwin {
namespace {

class TWin32Window : public TWindowPeer {
 public:
  ~TWin32Window() override {
    if (hwnd_ != nullptr) {
      SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
      DestroyWindow(hwnd_);
    }
  }
  HWND Handle() const { return hwnd_; }

 protected:
  HWND hwnd_ = nullptr;
};

DWORD FormStyle(const TForm& form) {
  const DWORD base = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  switch (form.BorderStyle()) {
    case TFormBorderStyle::bsNone:
      return base;
    case TFormBorderStyle::bsSingle:
      return base | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    case TFormBorderStyle::bsSizeable:
      break;
  }
  return base | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME;
}

DWORD FormExStyle(const TForm& form) {
  return form.FormStyle() == TFormStyle::fsStayOnTop ? WS_EX_TOPMOST : 0;
}

// The window rectangle around the form's client area.
RECT FormRect(const TForm& form) {
  RECT r = {form.Left(), form.Top(), form.Left() + form.ClientWidth(),
            form.Top() + form.ClientHeight()};
  AdjustWindowRectEx(&r, FormStyle(form), FALSE, FormExStyle(form));
  const int dx = form.Left() - r.left, dy = form.Top() - r.top;
  OffsetRect(&r, dx, dy);  // Left and Top place the window, not its client area
  return r;
}

class TWin32Form : public TWin32Window {
 public:
  explicit TWin32Form(TForm& form) : form_(form) {
    const std::string cls = form.ClassName();
    NeedWindowClass(cls.c_str(), &Proc, 0, nullptr);
    const RECT r = FormRect(form);
    hwnd_ = NewWindow(FormExStyle(form), cls.c_str(), form.Caption(), FormStyle(form), r.left,
                      r.top, r.right - r.left, r.bottom - r.top, ApplicationWindow(), this);
  }

  void BoundsChanged() override {
    const RECT r = FormRect(form_);
    SetWindowPos(hwnd_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void VisibleChanged() override { ShowWindow(hwnd_, form_.Visible() ? SW_SHOWNORMAL : SW_HIDE); }
  void Invalidate() override {
    SetWindowTextW(hwnd_, WideText(form_.Caption()).c_str());
    InvalidateRect(hwnd_, nullptr, TRUE);
  }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = SelfOf<TWin32Form>(hwnd, msg, lParam);
    if (self == nullptr) return DefWindowProcW(hwnd, msg, wParam, lParam);
    return CatchPoint(&self->form_, 0, [&]() -> LRESULT {
      switch (msg) {
        case WM_CLOSE:
          self->form_.Close();
          return 0;
        case WM_ERASEBKGND: {
          RECT r;
          GetClientRect(hwnd, &r);
          HBRUSH b = CreateSolidBrush(ColorRefOf(self->form_.Color()));
          FillRect(reinterpret_cast<HDC>(wParam), &r, b);
          DeleteObject(b);
          return 1;
        }
      }
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    });
  }

  TForm& form_;
};

const char kPanelClass[] = "TPanel";

// The names a drop holds, in its order, as they are (UTF-16 from the
// system, whatever the ANSI code page holds); none when `take` is false.
// The drop is released in every case.
std::vector<std::string> TakeDrop(HDROP drop, bool take) {
  struct TRelease {
    HDROP drop;
    ~TRelease() { DragFinish(drop); }
  } release{drop};
  std::vector<std::string> names;
  const UINT count = take ? DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) : 0;
  for (UINT i = 0; i < count; ++i) {
    std::wstring wide(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    wide.resize(DragQueryFileW(drop, i, wide.data(), static_cast<UINT>(wide.size())));
    names.push_back(TextOfWide(wide));
  }
  return names;
}

void Fill(HDC dc, int l, int t, int r, int b, COLORREF c) {
  const RECT rect = {l, t, r, b};
  HBRUSH brush = CreateSolidBrush(c);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

class TWin32Panel : public TWin32Window {
 public:
  explicit TWin32Panel(TPanel& panel) : panel_(panel) {
    NeedWindowClass(kPanelClass, &Proc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, nullptr);
    HWND parent = panel.Parent() != nullptr ? WindowOf(panel.Parent()->Peer()) : nullptr;
    hwnd_ = NewWindow(0, kPanelClass, panel.Caption(),
                      WS_CHILD | WS_CLIPSIBLINGS | (panel.Visible() ? WS_VISIBLE : 0), panel.Left(),
                      panel.Top(), panel.Width(), panel.Height(), parent, this);
    if (panel.AcceptsFiles()) DragAcceptFiles(hwnd_, TRUE);
  }

  void BoundsChanged() override {
    SetWindowPos(hwnd_, nullptr, panel_.Left(), panel_.Top(), panel_.Width(), panel_.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void VisibleChanged() override { ShowWindow(hwnd_, panel_.Visible() ? SW_SHOW : SW_HIDE); }
  void Invalidate() override { InvalidateRect(hwnd_, nullptr, TRUE); }

 private:
  void Paint(HDC dc) const {
    RECT c;
    GetClientRect(hwnd_, &c);
    const int w = c.right, h = c.bottom;
    const COLORREF light = ColorRefOf(clBtnHighlight), dark = ColorRefOf(clBtnShadow);
    Fill(dc, 0, 0, w - 1, 1, light);  // top row
    Fill(dc, 0, 0, 1, h - 1, light);  // left column
    Fill(dc, w - 1, 0, w, h, dark);   // right column
    Fill(dc, 0, h - 1, w, h, dark);   // bottom row
    const TRect face = PanelFace({0, 0, w, h});
    Fill(dc, face.left, face.top, face.right, face.bottom, ColorRefOf(panel_.Color()));

    const TFont& font = panel_.EffectiveFont();
    HFONT f = NewFont(font);
    HGDIOBJ old = SelectObject(dc, f);
    TEXTMETRICA tm;
    GetTextMetricsA(dc, &tm);
    const TRect box = CaptionBox(face, tm.tmHeight);
    RECT r = {box.left, box.top, box.right, box.bottom};
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ColorRefOf(font.Color));
    const std::wstring caption = WideText(panel_.Caption());
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &r,
              DT_CENTER | DT_SINGLELINE | DT_EXPANDTABS);
    SelectObject(dc, old);
    DeleteObject(f);
  }

  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = SelfOf<TWin32Panel>(hwnd, msg, lParam);
    if (self == nullptr) return DefWindowProcW(hwnd, msg, wParam, lParam);
    return CatchPoint(&self->panel_, 0, [&]() -> LRESULT {
      switch (msg) {
        case WM_PAINT: {
          PAINTSTRUCT ps;
          HDC dc = BeginPaint(hwnd, &ps);
          self->Paint(dc);
          EndPaint(hwnd, &ps);
          return 0;
        }
        case WM_ERASEBKGND:
          return 1;  // the paint covers every pixel
        case WM_LBUTTONDOWN:
          self->pending_ = true;
          SetCapture(hwnd);
          return 0;
        case WM_CAPTURECHANGED:
          // The capture was taken away before the release (WM_CANCELMODE,
          // another window took it): the press is no half of a click any
          // more, whatever release comes later.
          self->pending_ = false;
          return 0;
        case WM_LBUTTONUP: {
          // The capture shows the release wherever it happens; only a
          // release inside the panel after a press on it is a click.
          const bool pending = self->pending_;
          if (GetCapture() == hwnd) ReleaseCapture();
          if (!pending) return 0;
          self->pending_ = false;
          RECT c;
          GetClientRect(hwnd, &c);
          const POINT p = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
          if (PtInRect(&c, p)) self->panel_.Click();
          return 0;
        }
        case WM_LBUTTONDBLCLK:
          return 0;  // no click pending: a double click runs the command once
        case WM_DROPFILES: {
          // The drop comes through the queue, also while a dialog or a box
          // has the strip disabled (Wine posts it then): a disabled strip
          // takes no drop, as it takes no click.
          const bool enabled = IsWindowEnabled(GetAncestor(hwnd, GA_ROOT));
          self->panel_.DropFiles(TakeDrop(reinterpret_cast<HDROP>(wParam), enabled));
          return 0;
        }
        case WM_CONTEXTMENU:
          if (lParam == -1) return 0;  // from the keyboard: the strip has no key commands
          self->panel_.ContextPopup(static_cast<short>(LOWORD(lParam)),
                                    static_cast<short>(HIWORD(lParam)));
          return 0;
      }
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    });
  }

  TPanel& panel_;
  bool pending_ = false;
};

}  // namespace

HWND WindowOf(const TWindowPeer* peer) {
  auto* w = dynamic_cast<const TWin32Window*>(peer);
  return w != nullptr ? w->Handle() : nullptr;
}

std::unique_ptr<TWindowPeer> TWin32Toolkit::NewFormPeer(TForm& form) {
  return std::make_unique<TWin32Form>(form);
}

std::unique_ptr<TWindowPeer> TWin32Toolkit::NewPanelPeer(TPanel& panel) {
  return std::make_unique<TWin32Panel>(panel);
}

}  // namespace vclwin
