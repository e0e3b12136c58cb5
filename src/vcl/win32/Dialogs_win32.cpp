// The common file-open dialog.
#include <cwchar>

#include "rtl/WideText.h"
#include "vcl/Dialogs.h"
#include "vcl/Placement.h"
#include "vcl/win32/User32Calls.h"
#include "vcl/win32/Win32Backend.h"

namespace vclwin {
namespace {

// Moves the dialog by DialogPlace onto the monitor nearest `placeBy` (the
// dialog's own without one), keeping its size.
void PlaceDialog(HWND dialog, HWND placeBy) {
  MONITORINFO info;
  info.cbSize = sizeof info;
  RECT d;
  const HMONITOR monitor =
      User32().MonitorFromWindow(placeBy != nullptr ? placeBy : dialog, MONITOR_DEFAULTTONEAREST);
  if (monitor == nullptr || !User32().GetMonitorInfoA(monitor, &info) || !GetWindowRect(dialog, &d))
    return;
  const RECT& m = info.rcMonitor;
  const TPoint p =
      DialogPlace({m.left, m.top, m.right, m.bottom}, d.right - d.left, d.bottom - d.top);
  SetWindowPos(dialog, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The hook of an Explorer-style dialog sees a child of the dialog; the
// dialog's controls are laid out once CDN_INITDONE arrives. The window to
// place by comes as the hook's data.
UINT_PTR CALLBACK Hook(HWND child, UINT msg, WPARAM, LPARAM lParam) {
  if (msg == WM_INITDIALOG)
    SetWindowLongPtrA(
        child, DWLP_USER,
        static_cast<LONG_PTR>(reinterpret_cast<const OPENFILENAMEW*>(lParam)->lCustData));
  if (msg == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == CDN_INITDONE)
    PlaceDialog(GetParent(child), reinterpret_cast<HWND>(GetWindowLongPtrA(child, DWLP_USER)));
  return 0;
}

// "text\0patterns\0...\0\0"; nullptr for no filter.
std::wstring FilterText(const std::vector<TFilterEntry>& filters) {
  std::wstring text;
  for (const TFilterEntry& f : filters) {
    text += WideText(f.text);
    text += L'\0';
    text += WideText(f.patterns);
    text += L'\0';
  }
  text += L'\0';
  return text;
}

// The text for a field of the dialog, nullptr for none.
const wchar_t* Field(const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

bool TWin32Toolkit::ExecuteOpenDialog(TOpenDialogRun& run) {
  // The dialog gives the name as it is, in UTF-16: the ANSI dialog would
  // give the code page's look-alike of a character it cannot hold ("O" for
  // "Ω"), which may name another file.
  wchar_t file[MAX_PATH] = {};
  // A remembered name longer than the buffer is cut to fit.
  std::wcsncpy(file, WideText(run.fileName).c_str(), MAX_PATH - 1);
  const std::wstring filter = FilterText(run.filters);
  const std::wstring initialDir = WideText(run.initialDir), title = WideText(run.title),
                     defaultExt = WideText(run.defaultExt);

  OPENFILENAMEW ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = ApplicationWindow();
  ofn.hInstance = GetModuleHandleA(nullptr);
  ofn.lpstrFilter = run.filters.empty() ? nullptr : filter.c_str();
  ofn.nFilterIndex = static_cast<DWORD>(run.filterIndex);
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrInitialDir = Field(initialDir);
  ofn.lpstrTitle = Field(title);
  ofn.lpstrDefExt = Field(defaultExt);
  ofn.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | (run.hideReadOnly ? OFN_HIDEREADONLY : 0) |
              (run.enableSizing ? OFN_ENABLESIZING : 0) |
              (run.fileMustExist ? OFN_FILEMUSTEXIST : 0) |
              (run.pathMustExist ? OFN_PATHMUSTEXIST : 0);
  ofn.lpfnHook = &Hook;
  ofn.lCustData = reinterpret_cast<LPARAM>(WindowOf(run.placeBy));

  BOOL ok;
  {
    TModalScope scope(false);
    ok = User32().GetOpenFileNameW(&ofn);
  }
  if (!ok) return false;
  run.fileName = TextOfWide(file);
  run.filterIndex = static_cast<int>(ofn.nFilterIndex);
  return true;
}

}  // namespace vclwin
