#include "User32Calls.h"

namespace vclwin {

const User32Calls& RealUser32Calls() {
  static const User32Calls real = {
      ::RegisterClassExA, ::CreateWindowExA,       ::MessageBoxA,       ::GetOpenFileNameA,
      ::CreatePopupMenu,  ::AppendMenuA,           ::TrackPopupMenu,    ::FindResourceA,
      ::LoadResource,     ::SizeofResource,        ::LockResource,      ::GetModuleFileNameA,
      ::GetDeviceCaps,    ::GetTextExtentPoint32A, ::MonitorFromWindow, ::GetMonitorInfoA,
  };
  return real;
}

User32Calls& User32() {
  static User32Calls calls = RealUser32Calls();
  return calls;
}

}  // namespace vclwin
