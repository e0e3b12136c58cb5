// The strip in process: its place, its pixels, what a click is, the
// context menu, scaling and the taskbar entry's minimising.
#include <QImage>
#include <QPalette>

#include "qt/QtFixture.h"
#include "vcl/Placement.h"
#include "vcl/Scaling.h"

namespace {

// Runs of the conversion command, counted where it opens its dialog; the
// dialog reports a cancel at once.
int g_runs = 0;
int CountRun(QDialog&) {
  ++g_runs;
  return QDialog::Rejected;
}

// Colours compared as 8-bit RGB, as the screen holds them.
QRgb Pixel(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }
QRgb Rgb(const QColor& c) { return c.rgb() & 0xFFFFFF; }

}  // namespace

class TStripTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { g_runs = 0; }

  void placeSizeAndOwner() {
    TStrip strip;
    QWidget* w = strip.Window();
    QCOMPARE(w->frameGeometry(), QRect(444, 0, 113, 17));
    QCOMPARE(w->geometry(), QRect(444, 0, 113, 17));
    QCOMPARE(strip.Panel()->geometry(), QRect(0, 0, 113, 17));
    QVERIFY(w->isWindow());
    QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(w->minimumSize(), w->maximumSize());  // no resizing
    // Owned by the application window, which carries the one taskbar
    // entry, labelled with the title and shown while the strip is.
    QWidget* app = vclqt::ApplicationWindow();
    QCOMPARE(w->parentWidget(), app);
    QCOMPARE(app->windowTitle(), QString("qt_strip_test"));
    QVERIFY(app->isVisible());
    QCOMPARE(app->size(), QSize(1, 1));
    QVERIFY(!app->mask().isEmpty());
    QVERIFY(!app->mask().intersects(app->rect()));  // not one pixel shows
  }

  void pixels() {
    TStrip strip;
    const QImage img = strip.Window()->grab().toImage();
    QCOMPARE(img.size(), QSize(113, 17));
    const QPalette pal = QApplication::palette();
    const QRgb light = Rgb(pal.color(QPalette::Light)), dark = Rgb(pal.color(QPalette::Dark));
    const QRgb face = qRgb(186, 240, 172) & 0xFFFFFF, text = Rgb(pal.color(QPalette::WindowText));
    for (int x = 0; x < 112; ++x) QCOMPARE(Pixel(img, x, 0), light);
    for (int y = 0; y < 16; ++y) QCOMPARE(Pixel(img, 0, y), light);
    for (int y = 0; y < 17; ++y) QCOMPARE(Pixel(img, 112, y), dark);
    for (int x = 0; x < 113; ++x) QCOMPARE(Pixel(img, x, 16), dark);
    // Inside the edge: the face and the caption in the text colour,
    // nothing else; the caption centred across and within its line.
    const int lineHeight = QFontMetrics(vclqt::QFontOf(strip.Form().Font())).height();
    const TRect box = CaptionBox(PanelFace({0, 0, 113, 17}), lineHeight);
    int left = 113, right = -1, top = 17, bottom = -1, inked = 0;
    for (int y = 1; y < 16; ++y)
      for (int x = 1; x < 112; ++x) {
        const QRgb c = Pixel(img, x, y);
        if (c == face) continue;
        QCOMPARE(c, text);
        ++inked;
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    QVERIFY(inked > 100);
    QVERIFY2(std::abs((left - 1) - (111 - right)) <= 2, "caption not centred across the face");
    // On Windows the caption takes 103 of the face's 111 pixels.
    QVERIFY2(left >= 4 && right <= 108, "caption without room inside the edge");
    QVERIFY(top >= box.top && bottom < box.bottom);
  }

  void clickRecognition_data() {
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<int>("runs");
    QTest::newRow("press and release inside") << QPoint(50, 8) << QPoint(50, 8) << 1;
    QTest::newRow("release on the edge") << QPoint(50, 8) << QPoint(112, 16) << 1;
    QTest::newRow("release right of it") << QPoint(50, 8) << QPoint(113, 8) << 0;
    QTest::newRow("release below it") << QPoint(50, 8) << QPoint(50, 17) << 0;
    QTest::newRow("release far off") << QPoint(50, 8) << QPoint(-300, 400) << 0;
  }
  void clickRecognition() {
    QFETCH(QPoint, press);
    QFETCH(QPoint, release);
    QFETCH(int, runs);
    TSeamGuard guard(vclqt::Calls());
    vclqt::Calls().ExecDialog = &CountRun;
    TStrip strip;
    Click(strip.Panel(), Qt::LeftButton, press, release);
    QCOMPARE(g_runs, runs);
    // Whatever the last press did, the next plain click is one.
    Click(strip.Panel(), Qt::LeftButton, {20, 5});
    QCOMPARE(g_runs, runs + 1);
  }

  void releaseWithoutPressIsNoClick() {
    TSeamGuard guard(vclqt::Calls());
    vclqt::Calls().ExecDialog = &CountRun;
    TStrip strip;
    QTest::mouseRelease(strip.Panel(), Qt::LeftButton, {}, {50, 8});
    QCOMPARE(g_runs, 0);
  }

  void doubleClickRunsOnce() {
    TSeamGuard guard(vclqt::Calls());
    vclqt::Calls().ExecDialog = &CountRun;
    TStrip strip;
    // As X11 has it: press, release, then the second press as a double
    // click, and its release.
    Click(strip.Panel(), Qt::LeftButton, {50, 8});
    QTest::mouseDClick(strip.Panel(), Qt::LeftButton, {}, {50, 8});
    QTest::mouseRelease(strip.Panel(), Qt::LeftButton, {}, {50, 8});
    QCOMPARE(g_runs, 1);
    // And as some would deliver it, with a press before the double click.
    Click(strip.Panel(), Qt::LeftButton, {50, 8});
    QTest::mousePress(strip.Panel(), Qt::LeftButton, {}, {50, 8});
    QTest::mouseDClick(strip.Panel(), Qt::LeftButton, {}, {50, 8});
    QTest::mouseRelease(strip.Panel(), Qt::LeftButton, {}, {50, 8});
    QCOMPARE(g_runs, 2);
  }

  void disabledStripTakesNoClick() {
    TSeamGuard guard(vclqt::Calls());
    vclqt::Calls().ExecDialog = &CountRun;
    TStrip strip;
    strip.Window()->setEnabled(false);
    Click(strip.Panel(), Qt::LeftButton, {50, 8});
    QCOMPARE(g_runs, 0);
  }

  void contextMenu() {
    TSeamGuard guard(vclqt::Calls());
    vclqt::Calls().ExecDialog = &CountRun;
    TStrip strip;
    QStringList texts;
    QPoint at;
    WhenPopup([&](QMenu* m) {
      for (QAction* a : m->actions()) texts << a->text();
      at = m->pos();
      QTest::keyClick(m, Qt::Key_S);  // the access key of "select file"
    });
    Click(strip.Panel(), Qt::RightButton, {30, 8});
    QCOMPARE(texts, QStringList({"&exit", "&select file"}));
    QCOMPARE(at, strip.Panel()->mapToGlobal(QPoint(30, 8)));
    QCOMPARE(g_runs, 0);  // the command comes after the menu, from the queue
    QTRY_COMPARE(g_runs, 1);

    WhenPopup([](QMenu* m) { QTest::keyClick(m, Qt::Key_Escape); });
    Click(strip.Panel(), Qt::RightButton, {30, 8});
    QTest::qWait(50);
    QCOMPARE(g_runs, 1);  // dismissed: nothing runs
    QVERIFY(!Application->Terminated());

    // Either button chooses an item.
    WhenPopup([](QMenu* m) {
      const QRect item = m->actionGeometry(m->actions().at(1));
      QTest::mouseClick(m, Qt::RightButton, {}, item.center());
    });
    Click(strip.Panel(), Qt::RightButton, {30, 8});
    QTRY_COMPARE(g_runs, 2);
  }

  void rightPressReleasedOutsideOpensNothing() {
    TSeamGuard guard(vclqt::Calls());
    static int menus;
    menus = 0;
    vclqt::Calls().ExecMenu = [](QMenu&, const QPoint&) -> QAction* {
      ++menus;
      return nullptr;
    };
    TStrip strip;
    Click(strip.Panel(), Qt::RightButton, {30, 8}, {30, 40});
    QCOMPARE(menus, 0);
    Click(strip.Panel(), Qt::RightButton, {30, 8});
    QCOMPARE(menus, 1);
  }

  void scalesAt120PixelsPerInch() {
    TSeamGuard guard(vclqt::Calls());
    vclqt::Calls().LogicalDpi = [] { return 120; };
    TStrip strip;
    QCOMPARE(strip.Form().Font().Height, -14);
    const int t = QFontMetrics(vclqt::QFontOf(strip.Form().Font())).height();
    QVERIFY(t != 13);
    const QSize size(MulDivRound(113, t, 13), MulDivRound(17, t, 13));
    QCOMPARE(strip.Window()->geometry(), QRect(QPoint(444, 0), size));
    QCOMPARE(strip.Panel()->geometry(), QRect(QPoint(0, 0), size));
  }

  void minimisingTheTaskbarEntryHidesTheStrip() {
    TStrip strip;
    QWidget* app = vclqt::ApplicationWindow();
    app->setWindowState(Qt::WindowMinimized);
    QTRY_VERIFY(!strip.Window()->isVisible());
    QVERIFY(strip.Form().Visible());
    app->setWindowState(Qt::WindowNoState);
    QTRY_VERIFY(strip.Window()->isVisible());
    QCOMPARE(strip.Window()->geometry(), QRect(444, 0, 113, 17));
  }
};

QTEST_MAIN(TStripTest)
#include "StripTest_qt.moc"
