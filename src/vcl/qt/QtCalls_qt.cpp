#include <QtGui/qguiapplication_platform.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "QtCalls.h"

namespace vclqt {
namespace {

int ExecDialog(QDialog& dialog) { return dialog.exec(); }

QAction* ExecMenu(QMenu& menu, const QPoint& at) { return menu.exec(at); }

int LogicalDpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? static_cast<int>(std::lround(screen->logicalDotsPerInchY())) : 0;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = r != nullptr ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return atom;
}

// The window manager takes _NET_WM_STATE from the property when it maps
// the window; Qt merges its own states into what it finds there.
bool AddNetWmState(QWidget& window, const char* name) {
  auto* x11 =
      qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->connection() == nullptr) return false;
  xcb_connection_t* c = x11->connection();
  const auto id = static_cast<xcb_window_t>(window.winId());
  const xcb_atom_t state = Atom(c, "_NET_WM_STATE"), atom = Atom(c, name);
  if (state == XCB_ATOM_NONE || atom == XCB_ATOM_NONE) return false;
  xcb_change_property(c, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1, &atom);
  xcb_flush(c);
  return true;
}

const QtCalls kReal = {&::readlink, &ExecDialog, &ExecMenu, &LogicalDpi, &AddNetWmState};

}  // namespace

QtCalls& Calls() {
  static QtCalls calls = kReal;
  return calls;
}

const QtCalls& RealQtCalls() { return kReal; }

}  // namespace vclqt
