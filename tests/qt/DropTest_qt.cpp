// Files dropped on the strip in process: which URI lists name local files,
// and what the panel does with a drag and a drop of them.
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <cstring>
#include <filesystem>

#include "qt/QtFixture.h"
#include "support/TestFiles.h"

// Sends drag-and-drop events straight to the strip's panel. It checks two things: how
// vclqt::LocalFileNames parses a URI list, and what the running program does with the files
// dropped. Drag builds the mime data and sends an enter, a move and a drop the way Qt does. Tests
// then wait for each dropped file's line endings to become CRLF. RecordBox takes the place of the
// dialog seam: it answers each exception box at once, records the box's text and the watched
// file's content, and tries a second drop while the box is up. init clears that shared state
// before each test, and the metatype declaration lets QTest rows carry std::vector<std::string>.
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// A drag of `uriList` (nothing as text/uri-list when null) over the
// panel, offering `actions`: whether the panel took it at its first
// position (an enter and a move, as Qt sends them), and when it was
// dropped.
struct TDrag {
  // entered is read from the move event, not the enter, because Qt keeps the verdict of the last
  // move. Both flags count only a copy as taken, so an accepted move action reads as refused.
  bool entered = false, dropped = false;
};
TDrag Drag(QWidget* panel, const char* uriList,
           Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction) {
  QMimeData mime;
  // With null, only plain text is offered and no text/uri-list, which is the "no URI list" case of
  // refusedDrags.
  if (uriList != nullptr)
    mime.setData("text/uri-list", QByteArray(uriList, static_cast<int>(std::strlen(uriList))));
  else
    mime.setText("/tmp/a.txt");
  const QPoint at(50, 8);
  QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(panel, &enter);
  QDragMoveEvent move(at, actions, &mime, Qt::LeftButton, {});
  // The move starts with the action and acceptance the enter handler left, as Qt carries them
  // forward, so the panel's move handler can confirm or change that verdict.
  move.setDropAction(enter.dropAction());
  move.setAccepted(enter.isAccepted() && enter.dropAction() != Qt::IgnoreAction);
  QApplication::sendEvent(panel, &move);
  // The drop is sent even when the move was refused; callers tell a refusal apart by dropped being
  // false.
  QDropEvent drop(at, actions, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(panel, &drop);
  return {move.isAccepted() && move.dropAction() == Qt::CopyAction,
          drop.isAccepted() && drop.dropAction() == Qt::CopyAction};
}

// The path is pasted unescaped, so callers escape names themselves, e.g. dir.Path("a%20b.txt") to
// name the file "a b.txt".
std::string Uri(const std::string& path) { return "file://" + path; }

// The exception boxes shown, answered at once, with what was in a file
// then and whether a drop was taken meanwhile.
struct TBoxSeen {
  QString text;
  std::string file;
  bool dropTaken = false;
};
std::vector<TBoxSeen> g_boxes;
std::string g_watched, g_dropWhileUp;
// Dialogs other than message boxes are rejected without a record. For a box, the nested Drag runs
// while the box is modal, so dropTaken is true only if the panel took a drop during a box.
int RecordBox(QDialog& d) {
  auto* box = qobject_cast<QMessageBox*>(&d);
  if (box == nullptr) return QDialog::Rejected;
  // Snapshot of g_watched while this box is up, used to prove that a later file waits until the
  // box is answered.
  TBoxSeen seen{box->text(), ReadBytes(g_watched)};
  if (!g_dropWhileUp.empty())
    seen.dropTaken =
        Drag(vclqt::WindowOf(fmMainBrantel->Panel1->Peer()), (Uri(g_dropWhileUp) + "\r\n").c_str())
            .dropped;
  g_boxes.push_back(seen);
  return QMessageBox::Ok;
}

// Replaces the host-name call with a fixed name and reports success, so a file URI naming
// "brantel-host" counts as this host.
int NamedHost(char* name, std::size_t size) {
  std::strncpy(name, "brantel-host", size);
  return 0;
}

}  // namespace

class TDropTest : public QObject {
  Q_OBJECT

 private slots:
  // Clears the globals so boxes and file names from an earlier test cannot leak into the next one.
  void init() {
    g_boxes.clear();
    g_watched.clear();
    g_dropWhileUp.clear();
  }

  // Every row is parsed with the host name "brantel-host". Any entry that is remote or malformed
  // empties the whole result: "one remote among local ones" yields nothing even though its first
  // line is local.
  void localFileNames_data() {
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<std::vector<std::string>>("names");
    using N = std::vector<std::string>;
    QTest::newRow("one") << QByteArray("file:///tmp/a.txt\r\n") << N{"/tmp/a.txt"};
    QTest::newRow("two, escapes decoded")
        << QByteArray("file:///tmp/a%20b.txt\r\nfile:///tmp/%23%3F%25.txt\r\n")
        << N{"/tmp/a b.txt", "/tmp/#?%.txt"};
    // Lower-case hex is decoded too, and the bytes are not checked for any encoding: %C3%A4%e4
    // becomes the three bytes C3 A4 E4.
    QTest::newRow("any bytes but NUL: UTF-8 and Latin-1")
        << QByteArray("file:///tmp/%C3%A4%e4.txt") << N{"/tmp/\xC3\xA4\xE4.txt"};
    QTest::newRow("bytes sent unescaped")
        << QByteArray("file:///tmp/\xC3\xA4") << N{"/tmp/\xC3\xA4"};
    QTest::newRow("no authority") << QByteArray("file:/tmp/a") << N{"/tmp/a"};
    QTest::newRow("localhost, any case") << QByteArray("FILE://LocalHost/tmp/a") << N{"/tmp/a"};
    QTest::newRow("this host") << QByteArray("file://Brantel-Host/tmp/a") << N{"/tmp/a"};
    // Lines starting with # are skipped, blank lines are dropped, spaces around an entry are
    // trimmed, and a lone LF ends a line.
    QTest::newRow("comments, blank lines, LF alone")
        << QByteArray("# from a file manager\r\nfile:///a\n\n  file:///b  \n") << N{"/a", "/b"};
    QTest::newRow("another host") << QByteArray("file://elsewhere/tmp/a") << N{};
    QTest::newRow("another scheme") << QByteArray("https://example.org/a.txt") << N{};
    QTest::newRow("one remote among local ones")
        << QByteArray("file:///tmp/a\r\nsftp://host/b\r\n") << N{};
    QTest::newRow("a short escape") << QByteArray("file:///tmp/a%2") << N{};
    QTest::newRow("a broken escape") << QByteArray("file:///tmp/%zz") << N{};
    QTest::newRow("a NUL byte") << QByteArray("file:///tmp/a%00b") << N{};
    QTest::newRow("a fragment") << QByteArray("file:///tmp/a#b") << N{};
    QTest::newRow("a query") << QByteArray("file:///tmp/a?b") << N{};
    QTest::newRow("no path") << QByteArray("file://localhost") << N{};
    QTest::newRow("a relative path") << QByteArray("file:tmp/a") << N{};
    QTest::newRow("nothing") << QByteArray("") << N{};
    QTest::newRow("only a comment") << QByteArray("# nothing\r\n") << N{};
  }
  void localFileNames() {
    QFETCH(QByteArray, list);
    QFETCH(std::vector<std::string>, names);
    // The host is compared without regard to case, so "Brantel-Host" in the URI matches
    // "brantel-host".
    QCOMPARE(vclqt::LocalFileNames(list.toStdString(), "brantel-host"), names);
  }

  void aDropIsConvertedOnceTheSourceHasItsAnswer() {
    TTempDir dir;
    // The second name holds the single Latin-1 byte E4, which is not valid UTF-8.
    const std::string a = dir.Path("a b.txt"), b = dir.Path("\xE4.txt");
    WriteBytes(a, "a\n");
    WriteBytes(b, "b\r");
    TStrip strip;
    QVERIFY(strip.Panel()->acceptDrops());
    const std::string list =
        Uri(dir.Path("a%20b.txt")) + "\r\n" + Uri(dir.Path("%E4.txt")) + "\r\n";
    const TDrag drag = Drag(strip.Panel(), list.c_str());
    QVERIFY(drag.entered);
    QVERIFY(drag.dropped);
    // Right after Drag returns, a is still LF: conversion happens later, from the event loop.
    QCOMPARE(ReadBytes(a), std::string("a\n"));  // not before the drop's event has returned
    // Waiting on b, the second file, then finding a already converted shows the files are handled
    // in list order.
    QTRY_COMPARE(ReadBytes(b), std::string("b\r\n"));
    QCOMPARE(ReadBytes(a), std::string("a\r\n"));
    // The strip keeps its place and size, 444,0 at 113 x 17, after the drop.
    QCOMPARE(strip.Window()->geometry(), QRect(444, 0, 113, 17));
  }

  // A drop carries bytes (%FF), never text: a name that is not UTF-8 is
  // converted under its own name, and the one that Qt would show alike
  // ("a\xef\xbf\xbd.txt", U+FFFD) stays as it is.
  void aNameThatIsNoUtf8IsConvertedUnderItsOwnName() {
    TTempDir dir;
    // Both files exist, so converting the lossy name U+FFFD would change alike instead of bad.
    const std::string bad = dir.Path("a\xff.txt"), alike = dir.Path("a\xef\xbf\xbd.txt");
    WriteBytes(bad, "b\n");
    WriteBytes(alike, "l\n");
    TStrip strip;
    QVERIFY(Drag(strip.Panel(), (Uri(dir.Path("a%FF.txt")) + "\r\n").c_str()).dropped);
    QTRY_COMPARE(ReadBytes(bad), std::string("b\r\n"));
    QCOMPARE(ReadBytes(alike), std::string("l\n"));
  }

  void theHostItselfMayBeNamed() {
    // The guard puts the seams back at the end of the scope, so NamedHost does not outlive this
    // test.
    TSeamGuard guard(vclqt::Calls());
    vclqt::Calls().GetHostName = &NamedHost;
    TTempDir dir;
    WriteBytes(dir.Path("a"), "a\n");
    TStrip strip;
    // dir.Path is absolute, so the host name is followed directly by the path's leading slash.
    QVERIFY(Drag(strip.Panel(), ("file://brantel-host" + dir.Path("a")).c_str()).dropped);
    QTRY_COMPARE(ReadBytes(dir.Path("a")), std::string("a\r\n"));
  }

  void refusedDrags_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("a remote file") << "remote";
    QTest::newRow("no URI list") << "text";
    QTest::newRow("a move only") << "move";
    QTest::newRow("while the strip is disabled") << "disabled";
  }
  void refusedDrags() {
    QFETCH(QString, kind);
    TTempDir dir;
    const std::string file = dir.Path("a.txt");
    WriteBytes(file, "a\n");
    TStrip strip;
    if (kind == "disabled") strip.Window()->setEnabled(false);
    const std::string list =
        kind == "remote" ? "sftp://localhost" + file + "\r\n" : Uri(file) + "\r\n";
    const TDrag drag = Drag(strip.Panel(), kind == "text" ? nullptr : list.c_str(),
                            kind == "move" ? Qt::MoveAction : Qt::CopyAction | Qt::MoveAction);
    QVERIFY(!drag.entered);
    QVERIFY(!drag.dropped);
    // The 50 ms give any queued conversion time to run; the unchanged file shows nothing was
    // queued.
    QTest::qWait(50);
    QCOMPARE(ReadBytes(file), std::string("a\n"));
  }

  void aBoxThatCameAfterTheDropKeepsItsFilesAsTheyAre() {
    TTempDir dir;
    const std::string file = dir.Path("a.txt");
    WriteBytes(file, "a\n");
    TStrip strip;
    QVERIFY(Drag(strip.Panel(), Uri(file).c_str()).dropped);
    // The window is disabled before the queued conversion gets to run; the file must then stay LF.
    strip.Window()->setEnabled(false);  // as a dialog or a box does
    QTest::qWait(50);
    QCOMPARE(ReadBytes(file), std::string("a\n"));
  }

  void eachFailureIsShownBeforeTheNextFileAndNoDropIsTakenMeanwhile() {
    TSeamGuard guard(vclqt::Calls());
    vclqt::Calls().ExecDialog = &RecordBox;
    TTempDir dir;
    const std::string missing = dir.Path("missing.txt"), folder = dir.Path("folder"),
                      last = dir.Path("last.txt"), other = dir.Path("other.txt");
    std::filesystem::create_directory(folder);
    WriteBytes(last, "z\n");
    WriteBytes(other, "o\n");
    g_watched = last;
    g_dropWhileUp = other;
    TStrip strip;
    // Each entry is separated by CRLF, and the two failures come before last.
    const std::string list = Uri(missing) + "\r\n" + Uri(folder) + "\r\n" + Uri(last) + "\r\n";
    QVERIFY(Drag(strip.Panel(), list.c_str()).dropped);
    QTRY_COMPARE(ReadBytes(last), std::string("z\r\n"));
    // One box for each failure, in list order.
    QCOMPARE(g_boxes.size(), 2u);
    QCOMPARE(g_boxes[0].text,
             QString::fromStdString("Datei " + missing + u8" kann nicht geöffnet werden."));
    QCOMPARE(g_boxes[1].text,
             QString::fromStdString("Datei " + folder + u8" kann nicht geöffnet werden."));
    for (const TBoxSeen& b : g_boxes) {
      // Under both boxes last was still "z\n", so the next file waits for each box to be answered.
      QCOMPARE(b.file, std::string("z\n"));
      QVERIFY(!b.dropTaken);
    }
    QTest::qWait(50);
    // other stays LF: the drop tried during a box was refused and was not queued for later.
    QCOMPARE(ReadBytes(other), std::string("o\n"));
    // The window is enabled again once the boxes are gone.
    QVERIFY(strip.Window()->isEnabled());
  }
};

QTEST_MAIN(TDropTest)
#include "DropTest_qt.moc"
