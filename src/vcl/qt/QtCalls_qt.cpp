#include <QtGui/qguiapplication_platform.h>
#include <dirent.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <cstdint>

#include "vcl/qt/QtCalls.h"
#include "vcl/qt/X11.h"

namespace vclqt {
namespace {

bool FolderEntries(const char* path, std::vector<std::string>& names) {
  DIR* d = ::opendir(path);
  if (d == nullptr) return false;
  names.clear();
  while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  return true;
}

int ExecDialog(QDialog& dialog) { return dialog.exec(); }

QAction* ExecMenu(QMenu& menu, const QPoint& at) { return menu.exec(at); }

int LogicalDpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? static_cast<int>(std::lround(screen->logicalDotsPerInchY())) : 0;
}

// The window manager takes _NET_WM_STATE from the property when it maps
// the window; Qt merges its own states into what it finds there.
bool AddNetWmState(QWidget& window, const char* name) {
  xcb_connection_t* c = X11Connection();
  if (c == nullptr) return false;
  const auto id = static_cast<xcb_window_t>(window.winId());
  const xcb_atom_t state = X11Atom(c, "_NET_WM_STATE"), atom = X11Atom(c, name);
  if (state == XCB_ATOM_NONE || atom == XCB_ATOM_NONE) return false;
  xcb_change_property(c, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1, &atom);
  xcb_flush(c);
  return true;
}

// Motif's hints (flags, functions, decorations, input mode, status): the
// functions and the decorations given, close alone allowed, nothing drawn.
// The window type toolbar, ahead of Qt's own, for the window managers that
// let a normal window be minimised and maximised whatever Motif's hints say
// (openbox): a toolbar can be neither.
bool PinWindow(QWidget& window) {
  xcb_connection_t* c = X11Connection();
  if (c == nullptr) return false;
  const auto id = static_cast<xcb_window_t>(window.winId());
  const xcb_atom_t motif = X11Atom(c, "_MOTIF_WM_HINTS"), type = X11Atom(c, "_NET_WM_WINDOW_TYPE");
  const xcb_atom_t types[] = {X11Atom(c, "_NET_WM_WINDOW_TYPE_TOOLBAR"),
                              X11Atom(c, "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE"),
                              X11Atom(c, "_NET_WM_WINDOW_TYPE_NORMAL")};
  if (motif == XCB_ATOM_NONE || type == XCB_ATOM_NONE) return false;
  const std::uint32_t kFunctionsAndDecorations = 0x1 | 0x2, kClose = 0x20;
  const std::uint32_t hints[5] = {kFunctionsAndDecorations, kClose, 0, 0, 0};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, motif, motif, 32, 5, hints);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, type, XCB_ATOM_ATOM, 32, 3, types);
  xcb_flush(c);
  return true;
}

const QtCalls kReal = {&::readlink, &::gethostname, &FolderEntries, &ExecDialog,
                       &ExecMenu,   &LogicalDpi,    &AddNetWmState, &PinWindow};

}  // namespace

xcb_connection_t* X11Connection() {
  auto* x11 =
      qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 != nullptr ? x11->connection() : nullptr;
}

QtCalls& Calls() {
  static QtCalls calls = kReal;
  return calls;
}

const QtCalls& RealQtCalls() { return kReal; }

}  // namespace vclqt
