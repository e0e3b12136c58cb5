// The program's main block in process: how it ends and with which exit
// code, the fatal-error box, the exception box, and the title.
#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

#include "qt/QtFixture.h"
#include "vcl/EmbeddedResources.h"

namespace {

// Runs the program's main block in process through RunProgram and checks four things: exit codes,
// the order in which windows go, the fatal-error and exception boxes, and the title taken from the
// executable's path. Tests schedule their actions with zero-delay timers, so the actions run
// inside Application->Run, after the form exists. RecordBox fills the ExecDialog seam, records
// each message box's caption, text, icon, format and owner, and answers Ok; init empties that
// record. TDescriptionGuard registers the saved form description again after a test replaces or
// removes it. ExecutableSize gives the upper bound for the code offset shown in the fatal box.
void MainBlock() {
  Application->Initialize();
  Application->CreateForm(fmMainBrantel);
  Application->Run();
}

// The boxes shown, answered at once.
struct TBox {
  QString caption, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  Qt::TextFormat format = Qt::AutoText;
  // The box's parent widget: null for the fatal box, the application window for the exception box.
  QWidget* owner = nullptr;
};
std::vector<TBox> g_boxes;
int RecordBox(QDialog& d) {
  auto* box = qobject_cast<QMessageBox*>(&d);
  if (box == nullptr) return QDialog::Rejected;
  g_boxes.push_back(
      {box->windowTitle(), box->text(), box->icon(), box->textFormat(), box->parentWidget()});
  return QMessageBox::Ok;
}

// The form description in the program, replaced for one test.
class TDescriptionGuard {
 public:
  // Copies the description before the test changes its registration.
  TDescriptionGuard() : saved_(FindEmbeddedResource("TfmMainBrantel")) {}
  ~TDescriptionGuard() { RegisterEmbeddedResource("TFMMAINBRANTEL", saved_.data(), saved_.size()); }
  TDescriptionGuard(const TDescriptionGuard&) = delete;
  TDescriptionGuard& operator=(const TDescriptionGuard&) = delete;

 private:
  std::string saved_;
};

std::uintmax_t ExecutableSize() {
  // Opening at the end makes tellg return the file's size.
  std::ifstream in("/proc/self/exe", std::ios::binary | std::ios::ate);
  return static_cast<std::uintmax_t>(in.tellg());
}

}  // namespace

class TProgramTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { g_boxes.clear(); }

  void exitFromTheMenuEndsWithZero() {
    TSeamGuard guard(vclqt::Calls());
    vclqt::Calls().ExecDialog = &RecordBox;
    QStringList gone;
    QTimer::singleShot(0, qApp, [&] {
      QObject::connect(vclqt::WindowOf(fmMainBrantel->Peer()), &QObject::destroyed,
                       [&] { gone << "strip"; });
      QObject::connect(vclqt::ApplicationWindow(), &QObject::destroyed,
                       [&] { gone << "taskbar entry"; });
      // The popup is armed before the click because the menu's own loop blocks until it is
      // answered; the key E chooses the entry with that accelerator.
      WhenPopup([](QMenu* m) { QTest::keyClick(m, Qt::Key_E); });
      Click(vclqt::WindowOf(fmMainBrantel->Panel1->Peer()), Qt::RightButton, {30, 8});
    });
    QCOMPARE(RunProgram(NativeToolkit(), &MainBlock), 0);
    // The strip's window is destroyed before the taskbar entry's window.
    QCOMPARE(gone, QStringList({"strip", "taskbar entry"}));
    QVERIFY(g_boxes.empty());
    QCOMPARE(Application, nullptr);
  }

  void closeRequestsEndWithZero_data() {
    QTest::addColumn<bool>("taskbarEntry");
    QTest::newRow("the taskbar entry") << true;
    QTest::newRow("the strip") << false;
  }
  void closeRequestsEndWithZero() {
    QFETCH(bool, taskbarEntry);
    QTimer::singleShot(0, qApp, [taskbarEntry] {
      QWidget* w =
          taskbarEntry ? vclqt::ApplicationWindow() : vclqt::WindowOf(fmMainBrantel->Peer());
      w->close();
    });
    QCOMPARE(RunProgram(NativeToolkit(), &MainBlock), 0);
  }

  void brokenDescriptionIsFatal_data() {
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("message");
    QTest::newRow("unreadable") << true << "EParserError"
                                << "";
    QTest::newRow("missing") << false << "EResNotFound"
                             << "Ressource TfmMainBrantel nicht gefunden.";
  }
  void brokenDescriptionIsFatal() {
    QFETCH(bool, present);
    QFETCH(QString, className);
    QFETCH(QString, message);
    TSeamGuard guard(vclqt::Calls());
    vclqt::Calls().ExecDialog = &RecordBox;
    TDescriptionGuard description;
    if (present) {
      const std::string broken =
          "object fmMainBrantel: TfmMainBrantel\n  BorderStyle = bsNona\nend\n";
      RegisterEmbeddedResource("TfmMainBrantel", broken.data(), broken.size());
    } else {
      UnregisterEmbeddedResource("TfmMainBrantel");
    }
    QCOMPARE(RunProgram(NativeToolkit(), &MainBlock), 1);
    QCOMPARE(fmMainBrantel, nullptr);
    QCOMPARE(int(g_boxes.size()), 1);
    const TBox& box = g_boxes[0];
    QCOMPARE(box.caption, QString("Anwendungsfehler"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.owner, nullptr);
    // Expected shape: class name, module qt_program_test, an eight-digit hex offset, then the
    // message after a newline. The empty-message row checks only its trailing full stop.
    const QRegularExpression first(
        "^Exception " + className + " in Modul qt_program_test bei ([0-9A-F]{8})\\.\n(.+)$",
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = first.match(box.text);
    QVERIFY2(m.hasMatch(), qPrintable(box.text));
    // The offset lies in the program's code.
    const std::uintmax_t offset = m.captured(1).toULongLong(nullptr, 16);
    // The offset is read as hex, e.g. "0001A2F0" gives 0x1A2F0, and must fall between 0x1000 and
    // the executable's size.
    QVERIFY(offset >= 0x1000 && offset < ExecutableSize());
    if (!message.isEmpty()) QCOMPARE(m.captured(2), message);
    QVERIFY(m.captured(2).endsWith('.'));
  }

  void exceptionBox_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // A full stop is added unless the message already ends in '.' or '!'; "Wo?" becomes "Wo?.",
    // and an empty message stays empty.
    QTest::newRow("a letter last") << "Stream-Write-Fehler"
                                   << "Stream-Write-Fehler.";
    QTest::newRow("a full stop last") << "Systemressourcen erschöpft."
                                      << "Systemressourcen erschöpft.";
    QTest::newRow("an exclamation mark last") << "Fehler!"
                                              << "Fehler!";
    QTest::newRow("a question mark last") << "Wo?"
                                          << "Wo?.";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("markup is text") << "Datei <b>x</b>"
                                    << "Datei <b>x</b>.";
  }
  void exceptionBox() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    TSeamGuard guard(vclqt::Calls());
    vclqt::Calls().ExecDialog = &RecordBox;
    TStrip strip;
    try {
      throw Exception(message.toStdString());
    } catch (...) {
      Application->HandleException(nullptr);
    }
    QCOMPARE(int(g_boxes.size()), 1);
    QCOMPARE(g_boxes[0].caption, QString("qt_program_test"));
    QCOMPARE(g_boxes[0].text, shown);
    QCOMPARE(g_boxes[0].icon, QMessageBox::Critical);
    // Plain text, so markup such as <b> is shown as written.
    QCOMPARE(g_boxes[0].format, Qt::PlainText);
    QCOMPARE(g_boxes[0].owner, vclqt::ApplicationWindow());
    QVERIFY(strip.Window()->isEnabled());
  }

  // Memory that cannot be had in the dialog's or the menu's code is
  // EOutOfMemory in the exception box, not the fatal-error box.
  void memoryThatCannotBeHadInTheDialogOrTheMenuIsEOutOfMemory() {
    TSeamGuard guard(vclqt::Calls());
    vclqt::Calls().ExecDialog = [](QDialog& d) {
      // Only the file dialog throws; any box raised afterwards is still recorded.
      if (qobject_cast<QFileDialog*>(&d) != nullptr) throw std::bad_alloc();
      return RecordBox(d);
    };
    vclqt::Calls().ExecMenu = [](QMenu&, const QPoint&) -> QAction* { throw std::bad_alloc(); };
    TStrip strip;
    // The left click opens the file dialog, and the right click opens the menu, whose seam throws.
    Click(strip.Panel(), Qt::LeftButton, {50, 8});
    Click(strip.Panel(), Qt::RightButton, {30, 8});
    QCOMPARE(int(g_boxes.size()), 2);
    for (const TBox& box : g_boxes) {
      QCOMPARE(box.caption, QString("qt_program_test"));
      QCOMPARE(box.text, QString("Zu wenig Arbeitsspeicher."));
      QCOMPARE(box.owner, vclqt::ApplicationWindow());
    }
  }

  void abortIsSilentAndOtherObjectsAreFatalButGoOn() {
    TSeamGuard guard(vclqt::Calls());
    vclqt::Calls().ExecDialog = &RecordBox;
    TStrip strip;
    try {
      throw EAbort("nicht zeigen");
    } catch (...) {
      Application->HandleException(nullptr);
    }
    // EAbort shows no box at all.
    QVERIFY(g_boxes.empty());
    try {
      throw 42;
    } catch (...) {
      Application->HandleException(nullptr);
    }
    QCOMPARE(int(g_boxes.size()), 1);
    QCOMPARE(g_boxes[0].caption, QString("Anwendungsfehler"));
    // An object that is not an Exception gets the fatal-error box with its type name and an empty
    // message, yet the strip stays up and the application is not terminated.
    QVERIFY2(QRegularExpression("^Exception int in Modul qt_program_test bei [0-9A-F]{8}\\.\n$")
                 .match(g_boxes[0].text)
                 .hasMatch(),
             qPrintable(g_boxes[0].text));
    QVERIFY(strip.Window()->isVisible());
    QVERIFY(!Application->Terminated());
  }

  void titleFromTheExecutablesName_data() {
    QTest::addColumn<QString>("path");  // empty: the name cannot be read
    QTest::addColumn<QString>("title");
    QTest::newRow("unreadable") << ""
                                << "";
    // The title is the file name up to its first point, with the first letter upper case and the
    // rest lower case; a dot-file gives an empty title.
    QTest::newRow("upper case") << "/usr/bin/BRANTEL"
                                << "Brantel";
    QTest::newRow("a point") << "/opt/x.y/My.Tool"
                             << "My";
    QTest::newRow("a dot-file") << "/home/u/.hidden"
                                << "";
    QTest::newRow("umlauts lowered") << "/usr/bin/ÄRGER"
                                     << "Ärger";
    // The path is longer than 300 bytes, so a read that fills the buffer must be retried with a
    // larger one, or the title would come from a cut-off path.
    QTest::newRow("longer than the first buffer") << "/" + QString(300, 'd') + "/Prog.bin"
                                                  << "Prog";
  }
  void titleFromTheExecutablesName() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    // Static so the lambda can reach it without capturing anything.
    static std::string exe;
    exe = path.toStdString();
    TSeamGuard guard(vclqt::Calls());
    vclqt::Calls().ReadLink = [](const char*, char* buffer, std::size_t size) -> ssize_t {
      if (exe.empty()) {
        errno = EACCES;
        return -1;
      }
      // No NUL is appended and only the count is returned, so the caller must use that count.
      const std::size_t n = std::min(size, exe.size());  // cut short, as readlink does
      std::memcpy(buffer, exe.data(), n);
      return static_cast<ssize_t>(n);
    };
    TApplication app(NativeToolkit());
    QCOMPARE(QString::fromStdString(app.Title()), title);
    QCOMPARE(vclqt::ApplicationWindow()->windowTitle(), title);
  }
};

QTEST_MAIN(TProgramTest)
#include "ProgramTest_qt.moc"
