// Popup menus, and the hidden window that receives their commands.
#include <map>

#include "rtl/WideText.h"
#include "vcl/Menus.h"
#include "vcl/win32/User32Calls.h"
#include "vcl/win32/Win32Backend.h"

namespace vclwin {
namespace {

const char kCommandClass[] = "TPopupCommands";

// The items of the menu last opened, by command id. The command arrives
// after the menu has closed, through the queue.
std::map<UINT, TMenuItem*>& Commands() {
  // Popup adds entries and Forget removes them. An entry must outlive the menu handle because
  // TrackPopupMenu posts the WM_COMMAND, which arrives after DestroyMenu.
  static std::map<UINT, TMenuItem*> commands;
  return commands;
}

LRESULT CALLBACK CommandProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Only menu commands (HIWORD 0) are handled; accelerator and control notifications get default
  // handling.
  if (msg != WM_COMMAND || HIWORD(wParam) != 0) return DefWindowProcW(hwnd, msg, wParam, lParam);
  const auto it = Commands().find(LOWORD(wParam));
  // An id that has already been forgotten, by a later Popup or a destroyed peer, is dropped
  // silently.
  if (it == Commands().end()) return 0;
  TMenuItem* item = it->second;
  return CatchPoint(item, 0, [&]() -> LRESULT {
    item->Click();
    return 0;
  });
}

HWND CommandWindow() {
  static HWND hwnd = nullptr;
  // The window is created again if it has been destroyed; the class is still registered only once.
  if (hwnd == nullptr || !IsWindow(hwnd)) {
    NeedWindowClass(kCommandClass, &CommandProc, 0, nullptr);
    hwnd = NewWindow(0, kCommandClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr);
  }
  return hwnd;
}

class TWin32PopupMenu : public TMenuPeer {
 public:
  explicit TWin32PopupMenu(TPopupMenu& menu) : menu_(menu) {}
  // Removes this menu's ids, so a late command no longer finds items of a menu whose peer is gone.
  ~TWin32PopupMenu() override { Forget(); }

  void Popup(int x, int y) override {
    const HWND owner = CommandWindow();
    // Drops only the ids of this menu's previous popup; other menus keep theirs.
    Forget();
    HMENU h = User32().CreatePopupMenu();
    if (h == nullptr) throw EOutOfResources(SystemText(u8"Menü kann nicht erstellt werden"));
    // Requires one caption per visible item, in item order: shown advances only for items that are
    // listed.
    const std::vector<std::string> captions = menu_.DisplayCaptions();
    std::size_t shown = 0;
    for (int i = 0; i < menu_.Count(); ++i) {
      TMenuItem* item = menu_.Items(i);
      if (!item->Visible()) continue;
      const UINT id = NextId();
      User32().AppendMenuW(h, MF_STRING | (item->Enabled() ? 0 : MF_GRAYED), id,
                           WideText(captions[shown++]).c_str());
      Commands()[id] = item;
      ids_.push_back(id);
    }
    const UINT align = menu_.Alignment() == TPopupAlignment::paRight    ? TPM_RIGHTALIGN
                       : menu_.Alignment() == TPopupAlignment::paCenter ? TPM_CENTERALIGN
                                                                        : TPM_LEFTALIGN;
    // There is no TPM_RETURNCMD, so the choice reaches CommandProc through the owner's queue and
    // not as the return value.
    User32().TrackPopupMenu(h, align | TPM_RIGHTBUTTON, x, y, 0, owner, nullptr);
    DestroyMenu(h);
  }

 private:
  static UINT NextId() {
    static UINT next = 0;
    // Ids cycle through 1 to 65535 and never reach 0, so each fits in LOWORD(wParam); for example,
    // after 65535 comes 65535 % 65535 + 1 = 1.
    next = next % 0xFFFF + 1;
    return next;
  }
  void Forget() {
    for (UINT id : ids_) Commands().erase(id);
    ids_.clear();
  }

  TPopupMenu& menu_;
  std::vector<UINT> ids_;
};

}  // namespace

std::unique_ptr<TMenuPeer> TWin32Toolkit::NewPopupMenuPeer(TPopupMenu& menu) {
  return std::make_unique<TWin32PopupMenu>(menu);
}

}  // namespace vclwin
