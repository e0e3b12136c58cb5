// The file-open dialog and the exception box, run for real in process:
// what they show, what the dialog remembers, where it stands, and the
// strip meanwhile; the conversion on real files.
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <filesystem>

#include "qt/QtFixture.h"
#include "support/TestFiles.h"
#include "vcl/Placement.h"

Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(std::string)

namespace {

// What the dialog showed when it came up, and the strip meanwhile.
struct TSeen {
  QString title;
  QStringList nameFilters;
  QStringList entries;  // as the filter list shows them
  int entry = -1;
  QString name;  // the file-name field
  QString folder;
  QFileDialog::FileMode mode = QFileDialog::ExistingFiles;
  bool native = true;
  QRect frame;
  bool stripEnabled = true;
  bool stripOnTop = true;
};

QComboBox* Entries(QFileDialog* d) { return d->findChild<QComboBox*>("fileTypeCombo"); }
QLineEdit* NameField(QFileDialog* d) { return d->findChild<QLineEdit*>("fileNameEdit"); }

// Clicks the strip and runs `act` on the dialog once it is up; returns
// what the dialog showed.
TSeen RunDialog(TStrip& strip, std::function<void(QFileDialog*)> act) {
  TSeen seen;
  WhenModal([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    if (d == nullptr) {
      w->close();
      return;
    }
    seen.title = d->windowTitle();
    seen.nameFilters = d->nameFilters();
    for (int i = 0; i < Entries(d)->count(); ++i) seen.entries << Entries(d)->itemText(i);
    seen.entry = Entries(d)->currentIndex();
    seen.name = NameField(d)->text();
    seen.folder = d->directory().absolutePath();
    seen.mode = d->fileMode();
    seen.native = !d->testOption(QFileDialog::DontUseNativeDialog);
    seen.frame = d->frameGeometry();
    seen.stripEnabled = strip.Window()->isEnabled();
    seen.stripOnTop = strip.Window()->windowFlags() & Qt::WindowStaysOnTopHint;
    act(d);
  });
  Click(strip.Panel(), Qt::LeftButton, {50, 8});
  return seen;
}

// Puts `name` into the file-name field, which has the focus as when a
// user types (the dialog then follows the name in its list), and presses
// Enter.
auto Type(const QString& name) {
  return [name](QFileDialog* d) {
    d->activateWindow();
    if (!QTest::qWaitForWindowActive(d))
      QTest::qFail("the dialog is not active", __FILE__, __LINE__);
    NameField(d)->setFocus();
    NameField(d)->setText(name);
    QTest::keyClick(NameField(d), Qt::Key_Return);
  };
}

auto Cancel() {
  return [](QFileDialog* d) { d->reject(); };
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The texts of the boxes shown, each answered at once; a dialog runs.
QStringList g_boxes;
int BoxesAnswered(QDialog& d) {
  auto* box = qobject_cast<QMessageBox*>(&d);
  if (box == nullptr) return d.exec();
  g_boxes << box->text();
  return QMessageBox::Ok;
}

}  // namespace

class TDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void firstRunShowsTheSettings() {
    TStrip strip;
    const TSeen seen = RunDialog(strip, Cancel());
    QCOMPARE(seen.title, QString("Select file to convert..."));
    QCOMPARE(seen.entries, QStringList({"Textfiles (*.txt;*.sql;*.ini)", "All Files"}));
    QCOMPARE(seen.nameFilters,
             QStringList({"Textfiles (*.txt;*.sql;*.ini) (*.txt *.sql *.ini)", "All Files (*)"}));
    QCOMPARE(seen.entry, 0);
    QCOMPARE(seen.name, QString());
    QCOMPARE(seen.mode, QFileDialog::AnyFile);  // a missing file may be chosen
    QVERIFY(!seen.native);
    // Disabled and out of the topmost band while it is up; back after.
    QVERIFY(!seen.stripEnabled);
    QVERIFY(!seen.stripOnTop);
    QVERIFY(strip.Window()->isEnabled());
    QVERIFY(strip.Window()->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(strip.Window()->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    // Centred across the strip's screen, a third of the free height above.
    const QRect m = strip.Window()->screen()->geometry();
    const TPoint p = DialogPlace({m.left(), m.top(), m.right() + 1, m.bottom() + 1},
                                 seen.frame.width(), seen.frame.height());
    QCOMPARE(seen.frame.topLeft(), QPoint(p.x, p.y));
  }

  void allFilesListsNamesWithoutAPoint() {
    TStrip strip;
    QStringList textfiles, all;
    RunDialog(strip, [&](QFileDialog* d) {
      auto* model = d->findChild<QFileSystemModel*>();
      textfiles = model->nameFilters();
      d->selectNameFilter(d->nameFilters().at(1));
      all = model->nameFilters();
      d->reject();
    });
    QCOMPARE(textfiles, QStringList({"*.txt", "*.sql", "*.ini"}));
    QCOMPARE(all, QStringList({"*"}));
  }

  void typedPathConvertsAndIsRemembered() {
    TTempDir dir;
    const std::string file = dir.Path("t.txt");
    WriteBytes(file, "ab\ncd\rx");
    TStrip strip;
    RunDialog(strip, [&](QFileDialog* d) {
      d->selectNameFilter(d->nameFilters().at(1));
      Type(Q(file))(d);
    });
    QCOMPARE(ReadBytes(file), std::string("ab\r\ncd\r\nx\r\n"));
    QCOMPARE(strip.Form().dlgOpen->FileName(), file);
    QCOMPARE(strip.Form().dlgOpen->FilterIndex(), 2);

    // The next run shows the name and the entry chosen then. A cancel
    // stores nothing, whatever was changed before it.
    TSeen seen = RunDialog(strip, [](QFileDialog* d) {
      d->selectNameFilter(d->nameFilters().at(0));
      NameField(d)->setText("other.txt");
      d->reject();
    });
    QCOMPARE(seen.name, Q(file));  // the whole path chosen then
    QCOMPARE(seen.folder, Q(dir.Path()).chopped(1));
    QCOMPARE(seen.entry, 1);
    seen = RunDialog(strip, Cancel());
    QCOMPARE(seen.name, Q(file));
    QCOMPARE(seen.entry, 1);
    QCOMPARE(strip.Form().dlgOpen->FileName(), file);
  }

  // The default extension "*.txt" reaches Qt as "txt": a typed name
  // without a point gets ".txt"; a name with one is taken as it is.
  void typedNameWithoutAPointGetsTheDefaultExtension() {
    TTempDir dir;
    WriteBytes(dir.Path("notes.txt"), "n\n");
    WriteBytes(dir.Path("notes"), "m\n");
    WriteBytes(dir.Path("list.sql"), "s\n");
    TStrip strip;
    RunDialog(strip, Type(Q(dir.Path("notes"))));
    QCOMPARE(strip.Form().dlgOpen->FileName(), dir.Path("notes.txt"));
    QCOMPARE(ReadBytes(dir.Path("notes.txt")), std::string("n\r\n"));
    QCOMPARE(ReadBytes(dir.Path("notes")), std::string("m\n"));
    RunDialog(strip, Type(Q(dir.Path("list.sql"))));
    QCOMPARE(ReadBytes(dir.Path("list.sql")), std::string("s\r\n"));
  }

  void cancelTouchesNothing() {
    TTempDir dir;
    const std::string file = dir.Path("t.txt");
    WriteBytes(file, "a\nb\n");
    TStrip strip;
    RunDialog(strip, [&](QFileDialog* d) {
      NameField(d)->setText(Q(file));
      d->reject();
    });
    QCOMPARE(ReadBytes(file), std::string("a\nb\n"));
    QCOMPARE(dir.Names(), std::vector<std::string>({"t.txt"}));
    QCOMPARE(strip.Form().dlgOpen->FileName(), std::string());
  }

  void missingFileShowsTheBoxAndTheNextClickWorks() {
    TTempDir dir;
    const std::string missing = dir.Path("missing.txt"), good = dir.Path("good.sql");
    WriteBytes(good, "x\ry");
    TStrip strip;
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool enabled = true, onTop = true;
    RunDialog(strip, [&](QFileDialog* d) {
      Type(Q(missing))(d);
      WhenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box == nullptr) {
          w->close();
          return;
        }
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        enabled = strip.Window()->isEnabled();
        onTop = strip.Window()->windowFlags() & Qt::WindowStaysOnTopHint;
        box->button(QMessageBox::Ok)->click();
      });
    });
    QCOMPARE(caption, QString("qt_dialog_test"));
    QCOMPARE(text, "Datei " + Q(missing) + " kann nicht geöffnet werden.");
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(!enabled);
    QVERIFY(!onTop);
    QCOMPARE(dir.Names(), std::vector<std::string>({"good.sql"}));  // nothing created
    QVERIFY(strip.Window()->isEnabled());
    QVERIFY(strip.Window()->windowFlags() & Qt::WindowStaysOnTopHint);

    const TSeen seen = RunDialog(strip, Type(Q(good)));
    QCOMPARE(seen.name, Q(missing));  // the path chosen, though it failed
    QCOMPARE(ReadBytes(good), std::string("x\r\ny\r\n"));
  }

  // Qt holds names as text: a byte that is not UTF-8 shows as U+FFFD, so
  // "a\xff.txt" and "a\xef\xbf\xbd.txt" both show as "a\uFFFD.txt". The
  // file chosen so is converted under its own name where only one of them
  // is there, and refused with the box where both are; nothing else is
  // touched. The same holds for the folders on the way.
  void aNameThatIsNoUtf8IsConvertedUnderItsOwnNameOrRefused_data() {
    QTest::addColumn<std::vector<std::string>>("files");
    QTest::addColumn<std::string>("converted");  // empty: refused
    using N = std::vector<std::string>;
    const std::string bad = "a\xff.txt", replaced = "a\xef\xbf\xbd.txt";
    QTest::newRow("a byte that is no UTF-8") << N{bad, "a.txt"} << bad;
    QTest::newRow("U+FFFD itself") << N{replaced, "a.txt"} << replaced;
    QTest::newRow("both: no telling which") << N{bad, replaced} << std::string();
    QTest::newRow("in a folder that is no UTF-8, beside a file shown alike")
        << N{"d\xfe/" + bad, "d\xfe/a.txt", "d\xef\xbf\xbd"} << "d\xfe/" + bad;
    QTest::newRow("in one of two folders shown alike")
        << N{"d\xfe/a.txt", "d\xef\xbf\xbd/a.txt"} << std::string();
    QTest::newRow("two bytes, one U+FFFD each")
        << N{"b\xff\xfe.txt", "b\xff.txt"} << std::string("b\xff\xfe.txt");
  }
  void aNameThatIsNoUtf8IsConvertedUnderItsOwnNameOrRefused() {
    QFETCH(std::vector<std::string>, files);
    QFETCH(std::string, converted);
    TSeamGuard guard(vclqt::Calls());
    vclqt::Calls().ExecDialog = &BoxesAnswered;
    g_boxes.clear();
    TTempDir dir;
    for (const std::string& f : files) {
      const std::size_t slash = f.find('/');
      if (slash != std::string::npos)
        std::filesystem::create_directory(dir.Path(f.substr(0, slash)));
      WriteBytes(dir.Path(f), "x\n");
    }
    const std::string chosen = dir.Path(converted.empty() ? files[0] : converted);
    const QString shown = QFile::decodeName(chosen.c_str());
    TStrip strip;
    RunDialog(strip, Type(shown));
    for (const std::string& f : files)
      QCOMPARE(ReadBytes(dir.Path(f)), std::string(f == converted ? "x\r\n" : "x\n"));
    if (converted.empty()) {
      QCOMPARE(g_boxes, QStringList{"Datei " + shown + " kann nicht geöffnet werden."});
      QCOMPARE(strip.Form().dlgOpen->FileName(), std::string());
    } else {
      QCOMPARE(g_boxes, QStringList());
      QCOMPARE(strip.Form().dlgOpen->FileName(), chosen);
    }
  }

  void selectFileFromTheMenuRunsTheSameCommand() {
    TTempDir dir;
    const std::string file = dir.Path("m.ini");
    WriteBytes(file, "k=v");
    TStrip strip;
    QString title;
    WhenPopup([&](QMenu* m) {
      WhenModal([&](QWidget* w) {
        title = w->windowTitle();
        if (auto* d = qobject_cast<QFileDialog*>(w)) Type(Q(file))(d);
      });
      QTest::keyClick(m, Qt::Key_S);
    });
    Click(strip.Panel(), Qt::RightButton, {30, 8});
    QTRY_COMPARE(title, QString("Select file to convert..."));
    QTRY_COMPARE(ReadBytes(file), std::string("k=v\r\n"));
  }
};

QTEST_MAIN(TDialogTest)
#include "DialogTest_qt.moc"
