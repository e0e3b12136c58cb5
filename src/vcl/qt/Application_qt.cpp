// The application window, the message loop and the message boxes.
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QScreen>
#include <cstdio>
#include <memory>
#include <vector>

#include "vcl/EmbeddedResources.h"
#include "vcl/FatalError.h"
#include "vcl/Placement.h"
#include "vcl/qt/QtBackend.h"
#include "vcl/qt/QtCalls.h"

namespace vclqt {
namespace {

QWidget* g_applicationWindow = nullptr;

// The taskbar entry. X11 has no window of zero size: this one is one
// pixel square, without a frame, and its shape holds no pixel, so that
// nothing of it shows and nothing clicks on it. A request to close it
// closes the main form. Minimised from the taskbar, it takes the windows
// that it owns off the screen, and brings them back when restored.
class TApplicationWindow : public QWidget {
 public:
  explicit TApplicationWindow(TApplication& app)
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), app_(app) {}

 protected:
  void closeEvent(QCloseEvent* e) override {
    e->ignore();  // the window goes with the application object
    CatchPoint(&app_, [this] {
      if (app_.MainForm() != nullptr) app_.MainForm()->Close();
    });
  }

  void changeEvent(QEvent* e) override {
    QWidget::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange) return;
    if (isMinimized()) {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->parentWidget() == this && w->isVisible()) {
          w->hide();
          hidden_.emplace_back(w);
        }
    } else {
      for (const QPointer<QWidget>& w : hidden_)
        if (w != nullptr) w->show();
      hidden_.clear();
    }
  }

 private:
  TApplication& app_;
  std::vector<QPointer<QWidget>> hidden_;
};

// A message box that stands centred on its owner.
class TCentredMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* e) override {
    QMessageBox::showEvent(e);
    if (parentWidget() == nullptr) return;
    PlaceFramed(this, [this](const QSize& outer) {
      const QPoint c = parentWidget()->pos();
      return QPoint(c.x() - outer.width() / 2, c.y() - outer.height() / 2);
    });
  }
};

QIcon MainIcon() {
  const std::string ico = FindEmbeddedResource("MAINICON");
  QImage image;
  if (!ico.empty())
    image.loadFromData(reinterpret_cast<const uchar*>(ico.data()), static_cast<int>(ico.size()),
                       "ICO");
  return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

// The QApplication, made here unless a test has made one already. Qt
// places windows only on X11, not on Wayland; and it must not scale on
// its own, the form scales itself.
class TQtRuntime {
 public:
  TQtRuntime() {
    if (QCoreApplication::instance() != nullptr) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
      if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
      else if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        throw EOutOfResources(SystemText(u8"Keine Anzeige: DISPLAY ist nicht gesetzt"));
    }
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    exe_ = NativeToolkit().ExecutablePath();
    argv_[0] = exe_.data();
    own_ = std::make_unique<QApplication>(argc_, argv_);
  }

 private:
  std::string exe_;
  int argc_ = 1;
  char* argv_[2] = {nullptr, nullptr};
  std::unique_ptr<QApplication> own_;
};

class TQtApplication : public TApplicationPeer {
 public:
  explicit TQtApplication(TApplication& app) : app_(app) {
    // The program ends by its main form's close, never because its last
    // window went (a closed message box would do that otherwise).
    QApplication::setQuitOnLastWindowClosed(false);
    const QIcon icon = MainIcon();
    if (!icon.isNull()) QApplication::setWindowIcon(icon);
    window_ = std::make_unique<TApplicationWindow>(app);
    window_->setWindowTitle(ToQt(app.Title()));
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    // Message boxes that it owns open centred on the primary screen.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect g = screen != nullptr ? screen->geometry() : QRect();
    const TPoint centre = CentreOf({g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
    window_->setGeometry(centre.x, centre.y, 1, 1);
    window_->setMask(QRegion(2, 2, 1, 1));  // lies wholly outside the window
    window_->winId();
    g_applicationWindow = window_.get();
  }

  ~TQtApplication() override { g_applicationWindow = nullptr; }

  void SetVisible(bool visible) override { window_->setVisible(visible); }

  // Whatever ends the loop (the quit message, the session's end) sets the
  // flag.
  void RunMessageLoop() override {
    if (!app_.Terminated()) QApplication::exec();
    app_.SetTerminated();
  }

  void PostQuit() override {
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  }

  void CancelMouseCapture() override {
    if (QWidget* w = QWidget::mouseGrabber()) w->releaseMouse();
  }

  void ShowExceptionBox(const std::string& text, const std::string& caption) override {
    TModalScope scope(true);
    TCentredMessageBox box(QMessageBox::Critical, ToQt(caption), ToQt(text), QMessageBox::Ok,
                           window_.get());
    box.setTextFormat(Qt::PlainText);
    Calls().ExecDialog(box);
  }

 private:
  TQtRuntime runtime_;  // first made, last gone
  TApplication& app_;
  std::unique_ptr<TApplicationWindow> window_;
};

}  // namespace

QWidget* ApplicationWindow() { return g_applicationWindow; }

std::unique_ptr<TApplicationPeer> TQtToolkit::NewApplicationPeer(TApplication& application) {
  return std::make_unique<TQtApplication>(application);
}

void TQtToolkit::ShowFatalErrorBox(const std::string& text) {
  if (QCoreApplication::instance() == nullptr) {
    // No display to show a box on: the text goes to the standard error.
    std::fprintf(stderr, "%s: %s\n", kFatalErrorCaption, text.c_str());
    return;
  }
  QMessageBox box(QMessageBox::Critical, ToQt(kFatalErrorCaption), ToQt(text), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  Calls().ExecDialog(box);
}

}  // namespace vclqt

TToolkit& NativeToolkit() {
  static vclqt::TQtToolkit toolkit;
  return toolkit;
}
