// What the Qt backend's files share.
#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vcl/Forms.h"
#include "vcl/Graphics.h"
#include "vcl/Toolkit.h"

namespace vclqt {

// The toolkit on Qt 6 Widgets; NativeToolkit() in the program.
class TQtToolkit final : public TToolkit {
 public:
  // Application_qt.cpp
  std::unique_ptr<TApplicationPeer> NewApplicationPeer(TApplication& application) override;
  void ShowFatalErrorBox(const std::string& text) override;
  // Windows_qt.cpp
  std::unique_ptr<TWindowPeer> NewFormPeer(TForm& form) override;
  std::unique_ptr<TWindowPeer> NewPanelPeer(TPanel& panel) override;
  // Menus_qt.cpp
  std::unique_ptr<TMenuPeer> NewPopupMenuPeer(TPopupMenu& menu) override;
  // Dialogs_qt.cpp
  bool ExecuteOpenDialog(TOpenDialogRun& run) override;
  // System_qt.cpp
  std::string ExecutablePath() override;
  char PathDelimiter() override { return '/'; }
  std::string LowerCase(const std::string& text) override;
  std::string FindFormDescription(const std::string& className) override;
  int ScreenPixelsPerInch() override;
  int TextHeight(const TFont& font, const std::string& text) override;
  // RaiseSite_qt.cpp
  TRaiseSite RaiseSite() override;
};

// The application window, or nullptr while there is none.
QWidget* ApplicationWindow();
// The window of a form's or control's peer; nullptr for none.
QWidget* WindowOf(const TWindowPeer* peer);

// A catch point: runs `f`; an exception goes to the application's
// exception handling.
template <class F>
void CatchPoint(TObject* sender, F&& f) {
  try {
    f();
  } catch (...) {
    if (Application != nullptr) Application->HandleException(sender);
  }
}

// Text of the window layer (UTF-8 here) to Qt's, and back.
inline QString ToQt(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::string FromQt(const QString& s) { return s.toUtf8().toStdString(); }

QColor QColorOf(TColor color);
// The Qt font for `font`: its face when the system has it, else the
// nearest sans face; the height in pixels, not scaled by Qt.
QFont QFontOf(const TFont& font);

// Places a top-level window about to show with its frame's top-left corner
// where `where` puts a frame of the window's outer size. A window manager
// puts its frame round the window only once it is mapped, however long
// that takes: the window is placed again whenever the frame came or
// changed and with it the outer size, while the window shows. Without a
// window manager the first place stays.
void PlaceFramed(QWidget* window, std::function<QPoint(const QSize& outer)> where);

// The full names of the local files that a text/uri-list (RFC 2483) names,
// in its order, as the bytes of the system's names: "file:///PATH",
// "file:/PATH" and "file://HOST/PATH" with HOST "localhost" or `hostName`,
// the %XX escapes of PATH decoded, a NUL byte excepted. Lines that are
// empty or start with "#" are skipped. None at all when a URI is of any
// other kind (another scheme or host, a query, a fragment, a broken
// escape): a drop that is not wholly of local files is refused.
std::vector<std::string> LocalFileNames(std::string_view uriList, const std::string& hostName);

// Marks a top-level window, made but not yet shown, to stay out of the
// taskbar.
void SkipTaskbar(QWidget* window);
// Adds or removes the stay-on-top hint of a shown top-level window
// without hiding it.
void SetStayOnTop(QWidget* window, bool onTop);

// While a dialog or a message box is up: every other visible, enabled
// top-level window of the program disabled and every stay-on-top one out
// of the topmost band; with `centreOwner`, the application window moved to
// the centre of the active window's screen when that is another than its
// own. All is restored at the end, and the window that was active is
// activated again.
class TModalScope {
 public:
  explicit TModalScope(bool centreOwner);
  ~TModalScope();
  TModalScope(const TModalScope&) = delete;
  TModalScope& operator=(const TModalScope&) = delete;

 private:
  QPointer<QWidget> active_;
  std::vector<QPointer<QWidget>> disabled_;
  std::vector<QPointer<QWidget>> topmost_;
  bool moved_ = false;
  QPoint ownerPos_;
};

}  // namespace vclqt
