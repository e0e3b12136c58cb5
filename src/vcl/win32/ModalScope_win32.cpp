/*
 * Keeps a modal box or dialog alone in its thread for as long as a TModalScope lives: the
 * constructor takes every topmost window out of the topmost band, disables every visible enabled
 * window of the thread, and may move the application window onto the active window's monitor. The
 * destructor undoes each of these steps. Scopes nest through g_scope and previous_, so they must
 * end in the reverse order of their start, as stack objects do. While a scope is the innermost
 * one, a CBT hook runs NormalizeTopmost again on every activation.
 */
#include <algorithm>

#include "vcl/Placement.h"
#include "vcl/win32/User32Calls.h"
#include "vcl/win32/Win32Backend.h"

namespace vclwin {
namespace {

struct TFound {
  std::vector<HWND> enabled;
  std::vector<HWND> topmost;
};

// Skips hidden windows; a visible window can go into both lists.
BOOL CALLBACK Collect(HWND hwnd, LPARAM lParam) {
  auto* found = reinterpret_cast<TFound*>(lParam);
  if (!IsWindowVisible(hwnd)) return TRUE;
  if (IsWindowEnabled(hwnd)) found->enabled.push_back(hwnd);
  if (GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) found->topmost.push_back(hwnd);
  return TRUE;
}

bool MonitorRect(HMONITOR monitor, RECT& rect) {
  MONITORINFO info;
  info.cbSize = sizeof info;
  if (monitor == nullptr || !User32().GetMonitorInfoA(monitor, &info)) return false;
  rect = info.rcMonitor;
  return true;
}

// The innermost live scope, which is the one CbtHook acts on.
TModalScope* g_scope = nullptr;

// When the dialog or the box is activated, topmost windows leave the band
// once more: some systems (Wine) keep an owned window topmost while it
// stands right above its owner; the dialog or box now stands between them.
LRESULT CALLBACK CbtHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE && g_scope != nullptr) g_scope->NormalizeTopmost();
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

void TModalScope::NormalizeTopmost() {
  TFound found;
  EnumThreadWindows(GetCurrentThreadId(), &Collect, reinterpret_cast<LPARAM>(&found));
  for (HWND h : found.topmost) {
    SetWindowPos(h, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // The hook may run this many times over the same windows; each is recorded once, to be made
    // topmost again at the end.
    if (std::find(topmost_.begin(), topmost_.end(), h) == topmost_.end()) topmost_.push_back(h);
  }
}

// The active window is taken before any window is disabled or moved.
TModalScope::TModalScope(bool centreOwner) : active_(GetActiveWindow()) {
  NormalizeTopmost();
  TFound found;
  EnumThreadWindows(GetCurrentThreadId(), &Collect, reinterpret_cast<LPARAM>(&found));
  // Only windows that exist now are disabled, so the box or dialog created later stays enabled.
  for (HWND h : found.enabled) EnableWindow(h, FALSE);
  disabled_ = found.enabled;
  previous_ = g_scope;
  g_scope = this;
  hook_ = SetWindowsHookExA(WH_CBT, &CbtHook, nullptr, GetCurrentThreadId());

  const HWND owner = ApplicationWindow();
  // Returns without setting moved_, so the destructor will not move the owner.
  if (!centreOwner || owner == nullptr || active_ == nullptr) return;
  const HMONITOR there = User32().MonitorFromWindow(active_, MONITOR_DEFAULTTONEAREST);
  RECT m;
  // On the same monitor nothing moves. Otherwise ownerRect_ keeps the old position for the
  // destructor.
  if (there == User32().MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST) ||
      !MonitorRect(there, m) || !GetWindowRect(owner, &ownerRect_))
    return;
  const TPoint c = CentreOf({m.left, m.top, m.right, m.bottom});
  // Only the top-left corner moves; for a window of no size, such as the application window, that
  // puts the centre of what it owns there.
  SetWindowPos(owner, nullptr, c.x, c.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  moved_ = true;
}

TModalScope::~TModalScope() {
  // With the hook removed and g_scope reset first, the activations caused below can reach at most
  // the enclosing scope.
  if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
  g_scope = previous_;
  if (moved_ && ApplicationWindow() != nullptr)
    SetWindowPos(ApplicationWindow(), nullptr, ownerRect_.left, ownerRect_.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Windows are enabled again in reverse order, skipping any that were destroyed meanwhile.
  for (auto it = disabled_.rbegin(); it != disabled_.rend(); ++it)
    if (IsWindow(*it)) EnableWindow(*it, TRUE);
  // Only windows this scope took out of the band get topmost back.
  for (HWND h : topmost_)
    if (IsWindow(h))
      SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (active_ != nullptr && IsWindow(active_)) SetActiveWindow(active_);
}

}  // namespace vclwin
