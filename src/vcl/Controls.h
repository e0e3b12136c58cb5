// Controls: the visual components, and the windowed ones that the toolkit
// gives a window of their own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vcl/Classes.h"
#include "vcl/Graphics.h"

class TPopupMenu;
class TWinControl;
class TWindowPeer;

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;  // leaves its parent
  const char* ClassName() const override { return "TControl"; }

  // Position in the parent's client area (a form: on the screen) and size
  // (a form: of its client area; the toolkit adds the frame its border
  // style asks for).
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  virtual void SetBounds(int left, int top, int width, int height);

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  // With ParentFont the control draws in its parent's font.
  TFont& Font() { return font_; }
  void SetFont(const TFont& font);
  const TFont& EffectiveFont() const;
  bool ParentFont() const { return parentFont_; }
  bool Visible() const { return visible_; }
  virtual void SetVisible(bool visible);
  TPopupMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(TPopupMenu* menu) { popupMenu_ = menu; }
  TWinControl* Parent() const { return parent_; }
  void SetParent(TWinControl* parent);

  TNotifyEvent OnClick;

  // Called by the toolkit: a completed click. Runs OnClick when assigned.
  virtual void Click();
  // Called by the toolkit when the right button is released over the
  // control at that screen point: opens the control's popup menu there
  // when it opens by itself. True when a menu was opened.
  bool ContextPopup(int screenX, int screenY);

  bool SetProperty(const std::string& name, const TPropertyValue& value, TReader& reader) override;

 protected:
  enum class TChange { Bounds, Look, Visible };
  // The bounds, the caption, colour or font, or the visibility changed.
  virtual void Changed(TChange) {}

 private:
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  std::string caption_;
  TColor color_ = clBtnFace;
  TFont font_;
  bool parentFont_ = true;
  bool visible_ = true;
  TPopupMenu* popupMenu_ = nullptr;
  TWinControl* parent_ = nullptr;
};

// A control with a window of the toolkit's. The window is made on demand
// (HandleNeeded), after the parent's, and goes with the control.
class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;
  const char* ClassName() const override { return "TWinControl"; }

  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const { return controls_[static_cast<size_t>(index)]; }

  // Creates the window now, and those of the child controls; raises when
  // the toolkit cannot make one.
  void HandleNeeded();
  TWindowPeer* Peer() const { return peer_.get(); }
  void DestroyHandle();

 protected:
  void Changed(TChange change) override;
  // The toolkit's window for this class.
  virtual std::unique_ptr<TWindowPeer> CreatePeer() = 0;

 private:
  friend class TControl;
  std::vector<TControl*> controls_;
  std::unique_ptr<TWindowPeer> peer_;
};
