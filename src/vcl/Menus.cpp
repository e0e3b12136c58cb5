/*
 * Items and the popup menu point at each other: an item records its menu, the menu lists its
 * items, and each destructor unlinks the other side, so either may go first. Description reading
 * reaches Add through AdoptChild. The menu's peer is made on the first Popup, and AutoHotkeys
 * marks the captions it shows.
 */
#include "vcl/Menus.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "vcl/FormReader.h"
#include "vcl/Forms.h"
#include "vcl/Toolkit.h"

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

TMenuItem::~TMenuItem() {
  if (menu_ != nullptr) {
    auto& items = menu_->items_;
    // Drops this item from the list of the menu it last joined, so that menu keeps no pointer to
    // it.
    items.erase(std::remove(items.begin(), items.end(), this), items.end());
  }
}

void TMenuItem::Click() {
  if (OnClick) OnClick(this);
}

bool TMenuItem::SetProperty(const std::string& name, const TPropertyValue& v, TReader& r) {
  if (name == "Caption") {
    caption_ = r.String(v);
  } else if (name == "Enabled") {
    enabled_ = r.Boolean(v);
  } else if (name == "Visible") {
    visible_ = r.Boolean(v);
  } else if (name == "OnClick") {
    OnClick = r.Method(v);
  } else {
    return TComponent::SetProperty(name, v, r);
  }
  return true;
}

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner) {}

TPopupMenu::~TPopupMenu() {
  // Clears each item's back pointer so an item that outlives the menu leaves the freed list alone.
  for (TMenuItem* item : items_) item->menu_ = nullptr;
}

void TPopupMenu::Add(TMenuItem* item) {
  // A second Add of an item already in this menu changes nothing, so the list holds it once.
  if (item->menu_ == this) return;
  item->menu_ = this;
  items_.push_back(item);
}

bool TPopupMenu::AdoptChild(TComponent* child) {
  auto* item = dynamic_cast<TMenuItem*>(child);
  if (item == nullptr) return false;
  Add(item);
  return true;
}

std::vector<std::string> TPopupMenu::DisplayCaptions() const {
  std::vector<std::string> captions;
  for (const TMenuItem* item : items_)
    if (item->Visible()) captions.push_back(item->Caption());
  return AutoHotkeys(captions);
}

void TPopupMenu::Popup(int x, int y) {
  // Needs Application to be set; the peer made here is reused by later calls.
  if (peer_ == nullptr) peer_ = Application->Toolkit().NewPopupMenuPeer(*this);
  peer_->Popup(x, y);
}

bool TPopupMenu::SetProperty(const std::string& name, const TPropertyValue& v, TReader& r) {
  if (name == "Left") {  // where the form designer shows the menu: nothing at run time
    r.Integer(v);
  } else if (name == "AutoPopup") {
    autoPopup_ = r.Boolean(v);
  } else if (name == "Alignment") {
    alignment_ = r.Enum<TPopupAlignment>(v, {{"paLeft", TPopupAlignment::paLeft},
                                             {"paRight", TPopupAlignment::paRight},
                                             {"paCenter", TPopupAlignment::paCenter}});
  } else {
    return TComponent::SetProperty(name, v, r);
  }
  return true;
}

namespace {

// The position of the character that `caption` marks with "&", or npos.
std::size_t MarkedKey(const std::string& caption) {
  // Stops one short of the end, so a trailing "&" marks nothing. "a&&b&c" skips the pair at 1 and
  // returns 5.
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] != '&') return i + 1;
    ++i;  // "&&" is a literal "&"
  }
  return std::string::npos;
}

char KeyOf(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool IsKeyChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x80 && std::isalnum(u);
}

}  // namespace

std::vector<std::string> AutoHotkeys(const std::vector<std::string>& captions) {
  std::vector<std::string> out = captions;
  // First pass: keys already marked are reserved, lower-cased, before any caption gets a new one.
  std::set<char> taken;
  for (const std::string& c : out) {
    const std::size_t at = MarkedKey(c);
    if (at != std::string::npos) taken.insert(KeyOf(c[at]));
  }
  for (std::string& c : out) {
    if (MarkedKey(c) != std::string::npos) continue;
    for (std::size_t i = 0; i < c.size(); ++i) {
      if (c[i] == '&') {
        ++i;  // the second "&" of a literal "&&"
        continue;
      }
      // insert().second is false for a key already taken, so the scan moves on: {"exit", "edit"}
      // gives {"&exit", "e&dit"}.
      if (IsKeyChar(c[i]) && taken.insert(KeyOf(c[i])).second) {
        // Inserting at i puts the mark just before the chosen character; the break keeps one mark
        // per caption.
        c.insert(i, 1, '&');
        break;
      }
    }
  }
  return out;
}
