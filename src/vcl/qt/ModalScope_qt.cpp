#include <QApplication>
#include <QScreen>
#include <QWindow>

#include "vcl/qt/QtBackend.h"

namespace vclqt {

// The application window stays enabled: a disabled widget disables the
// windows it owns, the box or the dialog among them. It takes no input of
// its own anyway, and Qt keeps a close request from it while a modal
// window is up.
TModalScope::TModalScope(bool centreOwner) : active_(QApplication::activeWindow()) {
  QWidget* owner = ApplicationWindow();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == owner || !w->isVisible()) continue;
    if (w->windowFlags() & Qt::WindowStaysOnTopHint) {
      SetStayOnTop(w, false);
      topmost_.emplace_back(w);
    }
    if (w->isEnabled()) {
      w->setEnabled(false);
      disabled_.emplace_back(w);
    }
  }

  if (!centreOwner || owner == nullptr || active_ == nullptr) return;
  QScreen* there = active_->screen();
  if (there == nullptr || there == owner->screen()) return;
  ownerPos_ = owner->pos();
  owner->move(there->geometry().center());
  moved_ = true;
}

TModalScope::~TModalScope() {
  QWidget* owner = ApplicationWindow();
  if (moved_ && owner != nullptr) owner->move(ownerPos_);
  for (auto it = disabled_.rbegin(); it != disabled_.rend(); ++it)
    if (*it != nullptr) (*it)->setEnabled(true);
  for (const QPointer<QWidget>& w : topmost_)
    if (w != nullptr) SetStayOnTop(w, true);
  if (active_ != nullptr && active_->isVisible()) active_->activateWindow();
}

}  // namespace vclqt
