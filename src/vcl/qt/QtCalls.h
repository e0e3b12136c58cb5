// The calls of the Qt window layer that can fail, that wait for the user
// or that read the system go through this table, so that a test can make
// any one of them fail, answer it, or watch what it is given. Default: the
// real calls.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

class QAction;
class QDialog;
class QMenu;
class QPoint;
class QWidget;

namespace vclqt {

struct QtCalls {
  // readlink(2), for the executable's path.
  ssize_t (*ReadLink)(const char* path, char* buffer, std::size_t size);
  // gethostname(2), for the host that a file's URI may name.
  int (*GetHostName)(char* name, std::size_t size);
  // The names in a folder (opendir(3), readdir(3)), as bytes, for a name
  // that Qt could not decode; false when it cannot be listed.
  bool (*FolderEntries)(const char* path, std::vector<std::string>& names);
  // Runs a dialog or a message box modally; its result code.
  int (*ExecDialog)(QDialog& dialog);
  // Runs a popup menu at a screen point; the item chosen, or nullptr.
  QAction* (*ExecMenu)(QMenu& menu, const QPoint& at);
  // The primary screen's logical pixels per inch.
  int (*LogicalDpi)();
  // Adds an atom to the _NET_WM_STATE of a window not yet mapped; false
  // when there is no X server to tell.
  bool (*AddNetWmState)(QWidget& window, const char* atom);
  // Tells the window manager that the user may neither move, resize,
  // minimise nor maximise a top-level window; false when there is no X
  // server to tell. Qt takes it back whenever it sets the window's flags.
  bool (*PinWindow)(QWidget& window);
};

// The table in use. Tests change entries and restore them afterwards.
QtCalls& Calls();
// The real calls.
const QtCalls& RealQtCalls();

}  // namespace vclqt
