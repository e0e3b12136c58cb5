/*
 * Controls hold their bounds, caption, colour, font and visibility, and report each change through
 * the virtual Changed(). TControl does nothing with a change; TWinControl passes it to its peer
 * once HandleNeeded() has made one. SetParent() keeps each parent's controls_ list in step with
 * the child's parent_. SetProperty() reads a form description's values through TReader, handing
 * font paths to a helper and unknown names to TComponent.
 */
#include "vcl/Controls.h"

#include <algorithm>

#include "vcl/FormReader.h"
#include "vcl/Menus.h"
#include "vcl/Toolkit.h"

TControl::TControl(TComponent* owner) : TComponent(owner) {}

// Takes the control out of its parent's list, so the parent keeps no pointer to a destroyed child.
TControl::~TControl() { SetParent(nullptr); }

void TControl::SetBounds(int left, int top, int width, int height) {
  // Setting the same bounds again reports no change.
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Changed(TChange::Bounds);
}

void TControl::SetCaption(const std::string& caption) {
  caption_ = caption;
  Changed(TChange::Look);
}

void TControl::SetColor(TColor color) {
  color_ = color;
  Changed(TChange::Look);
}

void TControl::SetFont(const TFont& font) {
  font_ = font;
  // From now on EffectiveFont() returns this font rather than the parent's.
  parentFont_ = false;
  Changed(TChange::Look);
}

const TFont& TControl::EffectiveFont() const {
  // Follows parents while ParentFont holds. A control without a parent uses its own font.
  return parentFont_ && parent_ != nullptr ? parent_->EffectiveFont() : font_;
}

void TControl::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  Changed(TChange::Visible);
}

void TControl::SetParent(TWinControl* parent) {
  // Returning early keeps a control from being added to the same parent's list twice.
  if (parent == parent_) return;
  if (parent_ != nullptr) {
    auto& list = parent_->controls_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  parent_ = parent;
  if (parent_ != nullptr) parent_->controls_.push_back(this);
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

bool TControl::ContextPopup(int screenX, int screenY) {
  if (popupMenu_ == nullptr || !popupMenu_->AutoPopup()) return false;
  // Recorded before Popup() so that the menu knows which control it was raised on.
  popupMenu_->SetPopupComponent(this);
  popupMenu_->Popup(screenX, screenY);
  return true;
}

namespace {

// Returns false for any name that is not one of the Font.* properties, so the caller goes on with
// its own checks.
bool ReadFontProperty(TFont& font, const std::string& name, const TPropertyValue& v, TReader& r) {
  if (name == "Font.Charset") {
    font.Charset = r.Enum<TFontCharset>(
        v, {{"DEFAULT_CHARSET", TFontCharset::Default}, {"ANSI_CHARSET", TFontCharset::Ansi}});
  } else if (name == "Font.Color") {
    if (!ColorFromIdent(r.Identifier(v), font.Color)) r.Invalid(v);
  } else if (name == "Font.Height") {
    font.Height = r.Integer(v);
  } else if (name == "Font.Name") {
    font.Name = r.String(v);
  } else if (name == "Font.Style") {
    // All four flags are cleared first, so the set replaces the style. [fsBold] on a bold italic
    // font leaves it bold only.
    font.Bold = font.Italic = font.Underline = font.StrikeOut = false;
    for (const std::string& s : r.Set(v)) {
      bool* flag = s == "fsBold"        ? &font.Bold
                   : s == "fsItalic"    ? &font.Italic
                   : s == "fsUnderline" ? &font.Underline
                   : s == "fsStrikeOut" ? &font.StrikeOut
                                        : nullptr;
      if (flag == nullptr) r.Invalid(v);
      *flag = true;
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool TControl::SetProperty(const std::string& name, const TPropertyValue& v, TReader& r) {
  if (name == "Left") {
    SetLeft(r.Integer(v));
  } else if (name == "Top") {
    SetTop(r.Integer(v));
  } else if (name == "Width") {
    SetWidth(r.Integer(v));
  } else if (name == "Height") {
    SetHeight(r.Integer(v));
  } else if (name == "Caption") {
    SetCaption(r.String(v));
  } else if (name == "Color") {
    TColor c = 0;
    // Accepts a number or a colour identifier.
    if (v.kind == TPropertyValue::TKind::Integer)
      c = r.Integer(v);
    else if (!ColorFromIdent(r.Identifier(v), c))
      r.Invalid(v);
    SetColor(c);
  } else if (name == "ParentFont") {
    // Set directly, so it is not cleared like SetFont() does. A Font.* property read after it in
    // the description clears it again.
    parentFont_ = r.Boolean(v);
  } else if (name == "Visible") {
    SetVisible(r.Boolean(v));
  } else if (name == "PopupMenu") {
    r.Reference(v, [this](TComponent* c) {
      // Binds only a TPopupMenu; any other class makes the callback return false.
      popupMenu_ = dynamic_cast<TPopupMenu*>(c);
      return popupMenu_ != nullptr;
    });
  } else if (name == "OnClick") {
    OnClick = r.Method(v);
  } else if (ReadFontProperty(font_, name, v, r)) {
    parentFont_ = false;
  } else {
    // The base class returns false, which marks the name as unknown.
    return TComponent::SetProperty(name, v, r);
  }
  return true;
}

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
  // The children's windows go before this one's.
  DestroyHandle();
  while (!controls_.empty()) controls_.back()->SetParent(nullptr);
}

void TWinControl::HandleNeeded() {
  // Creates the peer only once, then the children's peers after this one's.
  if (peer_ == nullptr) peer_ = CreatePeer();
  for (TControl* c : controls_)
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->HandleNeeded();
}

void TWinControl::DestroyHandle() {
  // The children's peers are dropped before this control's own.
  for (TControl* c : controls_)
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->DestroyHandle();
  peer_.reset();
}

void TWinControl::Changed(TChange change) {
  // Before a peer exists, changes only update the stored values.
  if (peer_ == nullptr) return;
  switch (change) {
    case TChange::Bounds:
      peer_->BoundsChanged();
      break;
    case TChange::Look:
      peer_->Invalidate();
      break;
    case TChange::Visible:
      peer_->VisibleChanged();
      break;
  }
}
