/*
 * Keeps a constant table of the real Windows calls, and a writable table that is copied from it on
 * first use.
 */
#include "vcl/win32/User32Calls.h"

namespace vclwin {

const User32Calls& RealUser32Calls() {
  static const User32Calls real = {
      ::RegisterClassExW, ::CreateWindowExW,       ::MessageBoxW,       ::GetOpenFileNameW,
      ::CreatePopupMenu,  ::AppendMenuW,           ::TrackPopupMenu,    ::FindResourceA,
      ::LoadResource,     ::SizeofResource,        ::LockResource,      ::GetModuleFileNameW,
      ::GetDeviceCaps,    ::GetTextExtentPoint32W, ::MonitorFromWindow, ::GetMonitorInfoA,
  };
  return real;
}

User32Calls& User32() {
  // This copy is made once, on the first call; changes made by a test stay until that test puts
  // the entries back.
  static User32Calls calls = RealUser32Calls();
  return calls;
}

}  // namespace vclwin
