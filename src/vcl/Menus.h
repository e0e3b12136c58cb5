// The popup menu and its items.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vcl/Classes.h"

class TMenuPeer;
class TPopupMenu;

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;  // leaves the menu that holds it
  const char* ClassName() const override { return "TMenuItem"; }

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption) { caption_ = caption; }
  bool Enabled() const { return enabled_; }
  bool Visible() const { return visible_; }

  TNotifyEvent OnClick;
  // Called by the toolkit once the menu has closed on this item: runs
  // OnClick when assigned.
  void Click();

  bool SetProperty(const std::string& name, const TPropertyValue& value, TReader& reader) override;

 private:
  friend class TPopupMenu;
  std::string caption_;
  bool enabled_ = true;
  bool visible_ = true;
  TPopupMenu* menu_ = nullptr;
};

enum class TPopupAlignment { paLeft, paRight, paCenter };

class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* owner);
  ~TPopupMenu() override;
  const char* ClassName() const override { return "TPopupMenu"; }

  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const { return items_[static_cast<size_t>(index)]; }
  void Add(TMenuItem* item);

  // Opens by itself on a right click over a control that names it.
  bool AutoPopup() const { return autoPopup_; }
  // paLeft: the menu's left edge at the point.
  TPopupAlignment Alignment() const { return alignment_; }
  // The component over which the menu was last opened.
  TComponent* PopupComponent() const { return popupComponent_; }
  void SetPopupComponent(TComponent* c) { popupComponent_ = c; }

  // The visible items' captions as the menu shows them: each gets an access
  // key marked with "&" (see AutoHotkeys).
  std::vector<std::string> DisplayCaptions() const;

  // Shows the menu with its top-left corner at the screen point and returns
  // once it has closed. The chosen item's Click runs after that, from the
  // toolkit's command dispatch; dismissing the menu runs nothing.
  void Popup(int x, int y);

  bool SetProperty(const std::string& name, const TPropertyValue& value, TReader& reader) override;
  bool AdoptChild(TComponent* child) override;

 private:
  friend class TMenuItem;
  std::vector<TMenuItem*> items_;
  bool autoPopup_ = true;
  TPopupAlignment alignment_ = TPopupAlignment::paLeft;
  TComponent* popupComponent_ = nullptr;
  std::unique_ptr<TMenuPeer> peer_;
};

// Access keys for a menu's captions: a caption that already marks one with
// "&" keeps it, and its key is taken first; then each other caption, in
// order, gets "&" before its first letter or digit whose key is not yet
// taken (compared without case, ASCII only), or stays as it is when none is
// free. A literal "&&" marks nothing. {"exit", "select file"} gives
// {"&exit", "&select file"}.
std::vector<std::string> AutoHotkeys(const std::vector<std::string>& captions);
