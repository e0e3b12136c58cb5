// The Windows calls of the Win32 window layer that can fail or that show
// something to the user go through this table, so that a test can make any
// one of them fail or watch what it is given. Default: the real calls.
// Text goes to them in UTF-16 (WideText.h): a name that the ANSI code page
// cannot hold is shown, chosen and dropped as it is.
#pragma once

#include <windows.h>
// after windows.h, which it needs
#include <commdlg.h>

namespace vclwin {

struct User32Calls {
  decltype(&::RegisterClassExW) RegisterClassExW;
  decltype(&::CreateWindowExW) CreateWindowExW;
  decltype(&::MessageBoxW) MessageBoxW;
  decltype(&::GetOpenFileNameW) GetOpenFileNameW;
  decltype(&::CreatePopupMenu) CreatePopupMenu;
  decltype(&::AppendMenuW) AppendMenuW;
  decltype(&::TrackPopupMenu) TrackPopupMenu;
  decltype(&::FindResourceA) FindResourceA;
  decltype(&::LoadResource) LoadResource;
  decltype(&::SizeofResource) SizeofResource;
  decltype(&::LockResource) LockResource;
  decltype(&::GetModuleFileNameW) GetModuleFileNameW;
  decltype(&::GetDeviceCaps) GetDeviceCaps;
  decltype(&::GetTextExtentPoint32W) GetTextExtentPoint32W;
  decltype(&::MonitorFromWindow) MonitorFromWindow;
  decltype(&::GetMonitorInfoA) GetMonitorInfoA;
};

// The table in use. Tests change entries and restore them afterwards.
User32Calls& User32();
// The real calls.
const User32Calls& RealUser32Calls();

}  // namespace vclwin
