// Two screens side by side (screens.json): the left one primary, 1024 x
// 768, the right one 1920 x 1080. Where the dialog and the exception box
// stand.
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "qt/QtFixture.h"
#include "vcl/Placement.h"

namespace {

QRect Screen(int i) { return QGuiApplication::screens().at(i)->geometry(); }

TPoint Expected(const QRect& m, const QSize& dialog) {
  return DialogPlace({m.left(), m.top(), m.right() + 1, m.bottom() + 1}, dialog.width(),
                     dialog.height());
}

// The frame of the modal window that a left click on the strip brings up
// (the dialog), or of the box that `raise` brings up; closed at once.
QRect ModalFrame(std::function<void()> raise) {
  QRect frame;
  WhenModal([&](QWidget* w) {
    frame = w->frameGeometry();
    if (auto* box = qobject_cast<QMessageBox*>(w))
      box->button(QMessageBox::Ok)->click();
    else
      w->close();
  });
  raise();
  return frame;
}

}  // namespace

class TScreensTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QCOMPARE(QGuiApplication::screens().size(), 2);
    QCOMPARE(Screen(1), QRect(1024, 0, 1920, 1080));
  }

  void dialogStandsOnTheStripsScreen_data() {
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("screen");
    QTest::newRow("where the strip starts") << 444 << 0;
    QTest::newRow("strip moved right") << 1500 << 1;
  }
  void dialogStandsOnTheStripsScreen() {
    QFETCH(int, left);
    QFETCH(int, screen);
    TStrip strip;
    strip.Form().SetLeft(left);
    const QRect frame = ModalFrame([&] { Click(strip.Panel(), Qt::LeftButton, {50, 8}); });
    QVERIFY(frame.isValid());
    const TPoint p = Expected(Screen(screen), frame.size());
    QCOMPARE(frame.topLeft(), QPoint(p.x, p.y));
  }

  void exceptionBoxStandsOnTheActiveWindowsScreen_data() {
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("screen");
    QTest::newRow("active window on the primary screen") << 444 << 0;
    QTest::newRow("active window on the other screen") << 1500 << 1;
  }
  void exceptionBoxStandsOnTheActiveWindowsScreen() {
    QFETCH(int, left);
    QFETCH(int, screen);
    TStrip strip;
    strip.Form().SetLeft(left);
    strip.Window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(strip.Window()));
    const QPoint owner = vclqt::ApplicationWindow()->pos();
    const QRect frame = ModalFrame([] {
      try {
        throw EWriteError();
      } catch (...) {
        Application->HandleException(nullptr);
      }
    });
    QVERIFY(std::abs(frame.center().x() - Screen(screen).center().x()) <= 1);
    QVERIFY(std::abs(frame.center().y() - Screen(screen).center().y()) <= 1);
    QCOMPARE(vclqt::ApplicationWindow()->pos(), owner);  // back in its place
    QTRY_COMPARE(QApplication::activeWindow(), strip.Window());
  }
};

QTEST_MAIN(TScreensTest)
#include "ScreensTest_qt.moc"
