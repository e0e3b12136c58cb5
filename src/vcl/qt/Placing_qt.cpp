#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include "vcl/qt/QtBackend.h"
#include "vcl/qt/X11.h"

namespace vclqt {
namespace {

// The frame's margins as the window manager now tells them. (The widget
// keeps the frame it knew at its last move or resize.)
QMargins Margins(const QWidget* window) {
  const QWindow* h = window->windowHandle();
  return h != nullptr ? h->frameMargins() : QMargins();
}

QSize Outer(const QWidget* window) { return window->size().grownBy(Margins(window)); }

// Watches a placed window while it shows: whenever the window manager may
// have put its frame round it (the window is reparented into a frame, the
// frame's extents are set, the window is painted once mapped) and, once Qt
// has taken that in, the outer size is another than the one it was placed
// with, it is placed once more. A frame smaller than the window is one
// still being built: it is passed over. Goes when the window hides, or
// with it.
class TFrameWatch : public QObject, public QAbstractNativeEventFilter {
 public:
  TFrameWatch(QWidget* window, std::function<QPoint(const QSize&)> where)
      : QObject(window),
        window_(window),
        where_(std::move(where)),
        placed_(Outer(window)),
        extents_(X11Atom(X11Connection(), "_NET_FRAME_EXTENTS")) {
    window->installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~TFrameWatch() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* e = static_cast<const xcb_generic_event_t*>(message);
    xcb_window_t about = XCB_WINDOW_NONE;
    switch (e->response_type & 0x7F) {
      case XCB_REPARENT_NOTIFY:
        about = reinterpret_cast<const xcb_reparent_notify_event_t*>(e)->window;
        break;
      case XCB_PROPERTY_NOTIFY: {
        const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
        if (p->atom == extents_) about = p->window;
        break;
      }
    }
    if (about != XCB_WINDOW_NONE && about == window_->winId()) LookLater();
    return false;
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Hide) deleteLater();
    if (e->type() == QEvent::Paint) LookLater();
    return false;
  }

 private:
  // Once the event that tells has been taken in; not in the middle of a
  // paint.
  void LookLater() {
    QMetaObject::invokeMethod(
        this, [this] { Look(); }, Qt::QueuedConnection);
  }

  void Look() {
    const QSize outer = Outer(window_);
    if (!window_->isVisible() || outer == placed_ || outer.width() < window_->width() ||
        outer.height() < window_->height())
      return;
    // The client area goes where the frame's margins put it: Qt's own
    // move of a frame can go by an older notion of the frame.
    const QMargins m = Margins(window_);
    window_->windowHandle()->setPosition(where_(outer) + QPoint(m.left(), m.top()));
    placed_ = outer;
  }

  QWidget* window_;
  std::function<QPoint(const QSize&)> where_;
  QSize placed_;
  xcb_atom_t extents_;
};

}  // namespace

void PlaceFramed(QWidget* window, std::function<QPoint(const QSize& outer)> where) {
  window->move(where(Outer(window)));
  if (X11Connection() != nullptr) new TFrameWatch(window, std::move(where));
}

}  // namespace vclqt
