// What the tests of the Qt window layer share: the program's strip
// without its message loop, and a way into the modal loops of dialogs,
// boxes and menus. A test that changes the seams guards them:
//   TSeamGuard guard(vclqt::Calls());
#pragma once

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/MainBrantel.h"
#include "support/SeamGuard.h"
#include "vcl/Forms.h"
#include "vcl/qt/QtBackend.h"
#include "vcl/qt/QtCalls.h"

// The application object and the main form as the program's main block
// makes them, the strip shown; all gone with the object.
class TStrip {
 public:
  TStrip() {
    Application = new TApplication(NativeToolkit());
    Application->CreateForm(fmMainBrantel);
    fmMainBrantel->Show();
  }
  ~TStrip() {
    delete Application;
    Application = nullptr;
  }
  TStrip(const TStrip&) = delete;
  TStrip& operator=(const TStrip&) = delete;

  TfmMainBrantel& Form() const { return *fmMainBrantel; }
  QWidget* Window() const { return vclqt::WindowOf(fmMainBrantel->Peer()); }
  QWidget* Panel() const { return vclqt::WindowOf(fmMainBrantel->Panel1->Peer()); }
};

// Runs `f` on the modal window (dialog or message box) once one is up,
// from inside its own loop. When none comes, the test fails and nothing
// is run.
inline void WhenModal(std::function<void(QWidget*)> f, int tries = 300) {
  QTimer::singleShot(10, qApp, [f, tries] {
    QWidget* w = QApplication::activeModalWidget();
    if (w != nullptr && w->isVisible())
      f(w);
    else if (tries > 0)
      WhenModal(f, tries - 1);
    else
      QTest::qFail("no modal window came up", __FILE__, __LINE__);
  });
}

// The same for an open popup menu.
inline void WhenPopup(std::function<void(QMenu*)> f, int tries = 300) {
  QTimer::singleShot(10, qApp, [f, tries] {
    auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (m != nullptr && m->isVisible())
      f(m);
    else if (tries > 0)
      WhenPopup(f, tries - 1);
    else
      QTest::qFail("no menu came up", __FILE__, __LINE__);
  });
}

// A click of `button` at `pos` in `w`, pressed there and released at
// `release` (in w's coordinates, possibly outside it).
inline void Click(QWidget* w, Qt::MouseButton button, QPoint pos, QPoint release) {
  QTest::mousePress(w, button, {}, pos);
  QTest::mouseRelease(w, button, {}, release);
}
inline void Click(QWidget* w, Qt::MouseButton button, QPoint pos) { Click(w, button, pos, pos); }
