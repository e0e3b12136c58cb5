// What the tests of the Win32 toolkit on real windows share: the strip,
// stand-ins for the dialog, the message boxes and the popup menu that
// record what they are given, and a fixture that makes the program's
// application object and main form. Real windows: it needs a display.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "app/MainBrantel.h"
#include "rtl/WideText.h"
#include "support/SeamGuard.h"
#include "vcl/win32/User32Calls.h"
#include "vcl/win32/Win32Backend.h"

namespace win32test {

using vclwin::User32;

// Texts as the program holds them (UTF-8); the calls get them in UTF-16.
struct TSeen {
  // the dialog
  int runs = 0;
  OPENFILENAMEW ofn = {};
  std::string filter, file, title, defExt;
  bool initialDirNull = false;
  // the boxes
  std::vector<std::string> texts, captions;
  std::vector<UINT> types;
  std::vector<HWND> owners;
  // the strip while a dialog or box is up
  int stripEnabled = -1, stripTopmost = -1;
  // the menu
  std::vector<std::string> items;
  UINT menuFlags = 0;
  int menuX = 0, menuY = 0;
  // what the fake dialog answers
  const char* answer = nullptr;
  DWORD answerIndex = 1;
  int choose = -1;  // the menu item to choose, or none
  const char* failClass = nullptr;
  std::function<void()> whileUp;  // runs while the dialog or a box is up
};
inline TSeen seen;

inline HWND Strip() { return vclwin::WindowOf(fmMainBrantel->Peer()); }

// Looks at the strip while a stand-in for the dialog or the box is up: a
// window owned by the application window, shown and so activated, as the
// real one would be.
inline void LookAtStrip() {
  HWND standIn = CreateWindowExA(0, "STATIC", "stand-in", WS_POPUP, 100, 100, 200, 100,
                                 vclwin::ApplicationWindow(), nullptr, nullptr, nullptr);
  ShowWindow(standIn, SW_SHOW);
  seen.stripEnabled = IsWindowEnabled(Strip()) ? 1 : 0;
  seen.stripTopmost = (GetWindowLongA(Strip(), GWL_EXSTYLE) & WS_EX_TOPMOST) ? 1 : 0;
  DestroyWindow(standIn);
}

inline BOOL WINAPI FakeGetOpenFileNameW(LPOPENFILENAMEW ofn) {
  ++seen.runs;
  seen.ofn = *ofn;
  const wchar_t* f = ofn->lpstrFilter;
  std::wstring filter;
  while (f != nullptr && (f[0] != L'\0' || f[1] != L'\0')) filter += *f++;
  seen.filter = TextOfWide(filter);
  seen.file = TextOfWide(ofn->lpstrFile);
  seen.title = TextOfWide(ofn->lpstrTitle);
  seen.defExt = TextOfWide(ofn->lpstrDefExt);
  seen.initialDirNull = ofn->lpstrInitialDir == nullptr;
  if (fmMainBrantel != nullptr) LookAtStrip();
  if (seen.whileUp) seen.whileUp();
  if (seen.answer == nullptr) return FALSE;
  std::wcscpy(ofn->lpstrFile, WideText(seen.answer).c_str());
  ofn->nFilterIndex = seen.answerIndex;
  return TRUE;
}

inline int WINAPI FakeMessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  seen.owners.push_back(owner);
  seen.texts.push_back(TextOfWide(text));
  seen.captions.push_back(TextOfWide(caption));
  seen.types.push_back(type);
  if (fmMainBrantel != nullptr && fmMainBrantel->Peer() != nullptr) LookAtStrip();
  if (seen.whileUp) seen.whileUp();
  return IDOK;
}

inline BOOL WINAPI FakeTrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner,
                                      const RECT*) {
  seen.menuFlags = flags;
  seen.menuX = x;
  seen.menuY = y;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t buf[64] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), buf, 64, MF_BYPOSITION);
    seen.items.push_back(TextOfWide(buf));
  }
  if (seen.choose >= 0)  // the command arrives through the queue, as from a real menu
    PostMessageA(owner, WM_COMMAND, GetMenuItemID(menu, seen.choose), 0);
  return TRUE;
}

inline void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      Application->SetTerminated();
      continue;
    }
    DispatchMessageA(&msg);
  }
}

class Win32Test : public ::testing::Test {
 protected:
  TSeamGuard<vclwin::User32Calls> guard{User32()};
  void SetUp() override {
    seen = TSeen();
    User32().GetOpenFileNameW = &FakeGetOpenFileNameW;
    User32().MessageBoxW = &FakeMessageBoxW;
    User32().TrackPopupMenu = &FakeTrackPopupMenu;
  }
  void TearDown() override {
    delete Application;
    Application = nullptr;
    fmMainBrantel = nullptr;
  }
  static void Start() {
    Application = new TApplication(NativeToolkit());
    Application->CreateForm(fmMainBrantel);
    fmMainBrantel->Show();
    // The windows' own messages (and the display's answers to mapping them)
    // are taken, as the message loop would.
    for (int i = 0; i < 5; ++i) {
      Pump();
      Sleep(20);
    }
  }
  // Runs `f` under a catch point, as the window procedures do.
  template <class F>
  static void Dispatch(F&& f) {
    try {
      f();
    } catch (...) {
      Application->HandleException(fmMainBrantel->Panel1);
    }
  }
  static void Click() {
    Dispatch([] { fmMainBrantel->Panel1->Click(); });
  }
  static void OpenMenu() {
    Dispatch([] { fmMainBrantel->Panel1->ContextPopup(470, 10); });
  }
  static HWND Panel() { return vclwin::WindowOf(fmMainBrantel->Panel1->Peer()); }
};

}  // namespace win32test
