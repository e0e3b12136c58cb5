// The Windows calls of the Win32 window layer that can fail or that show
// something to the user go through this table, so that a test can make any
// one of them fail or watch what it is given. Default: the real calls.
#pragma once

#include <windows.h>
// after windows.h, which it needs
#include <commdlg.h>

namespace vclwin {

struct User32Calls {
  decltype(&::RegisterClassExA) RegisterClassExA;
  decltype(&::CreateWindowExA) CreateWindowExA;
  decltype(&::MessageBoxA) MessageBoxA;
  decltype(&::GetOpenFileNameA) GetOpenFileNameA;
  decltype(&::CreatePopupMenu) CreatePopupMenu;
  decltype(&::AppendMenuA) AppendMenuA;
  decltype(&::TrackPopupMenu) TrackPopupMenu;
  decltype(&::FindResourceA) FindResourceA;
  decltype(&::LoadResource) LoadResource;
  decltype(&::SizeofResource) SizeofResource;
  decltype(&::LockResource) LockResource;
  decltype(&::GetModuleFileNameA) GetModuleFileNameA;
  decltype(&::GetDeviceCaps) GetDeviceCaps;
  decltype(&::GetTextExtentPoint32A) GetTextExtentPoint32A;
  decltype(&::MonitorFromWindow) MonitorFromWindow;
  decltype(&::GetMonitorInfoA) GetMonitorInfoA;
};

// The table in use. Tests change entries and restore them afterwards.
User32Calls& User32();
// The real calls.
const User32Calls& RealUser32Calls();

}  // namespace vclwin
