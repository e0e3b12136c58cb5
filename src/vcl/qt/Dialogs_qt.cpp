// The file-open dialog: Qt's own, the same on every desktop.
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>

#include "rtl/SysUtils.h"
#include "vcl/Dialogs.h"
#include "vcl/Placement.h"
#include "vcl/qt/QtBackend.h"
#include "vcl/qt/QtCalls.h"

namespace vclqt {
namespace {

// Keeps its size and stands by DialogPlace on the screen of `placeBy`
// (its own without one), its whole rectangle, its frame included.
class TPlacedFileDialog : public QFileDialog {
 public:
  TPlacedFileDialog(QWidget* owner, const QString& title, const QWidget* placeBy)
      : QFileDialog(owner, title), placeBy_(placeBy) {}

 protected:
  void showEvent(QShowEvent* e) override {
    QFileDialog::showEvent(e);
    PlaceFramed(this, [this](const QSize& outer) { return Place(outer); });
  }

 private:
  QPoint Place(const QSize& outer) const {
    QScreen* screen =
        placeBy_ != nullptr && placeBy_->screen() != nullptr ? placeBy_->screen() : this->screen();
    if (screen == nullptr) return frameGeometry().topLeft();
    const QRect m = screen->geometry();
    const TPoint p = DialogPlace({m.left(), m.top(), m.left() + m.width(), m.top() + m.height()},
                                 outer.width(), outer.height());
    return QPoint(p.x, p.y);
  }

  const QWidget* placeBy_;
};

// Qt takes the patterns of an entry from the last parentheses of its text,
// separated by spaces, and hides them with HideNameFilterDetails; "*.*"
// would leave out the names without a point.
QString QtFilter(const TFilterEntry& f) {
  QStringList patterns = ToQt(f.patterns).split(u';', Qt::SkipEmptyParts);
  for (QString& p : patterns)
    if (p == QLatin1String("*.*")) p = QStringLiteral("*");
  return ToQt(f.text) + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

// Qt adds its default suffix behind a point of its own: "*.txt" becomes
// "txt".
QString QtSuffix(const std::string& defaultExt) {
  QString s = ToQt(defaultExt);
  while (s.startsWith(u'*') || s.startsWith(u'.')) s.remove(0, 1);
  return s;
}

// Adds to `found` the names (bytes) below `folder` that Qt shows as
// `parts` from `i` on, until it holds two. A part without U+FFFD is valid
// UTF-8 encoded back as it was; one with it is matched against the
// entries of its folder as Qt decodes them. The last part must be there.
void FindShownAs(const std::string& folder, const QStringList& parts, qsizetype i,
                 std::vector<std::string>& found) {
  const QString& part = parts.at(i);
  const bool last = i + 1 == parts.size();
  std::vector<std::string> entries;
  if (!part.contains(QChar::ReplacementCharacter)) {
    const std::string name = QFile::encodeName(part).toStdString();
    if (!last) return FindShownAs(folder + name + '/', parts, i + 1, found);
    if (Calls().FolderEntries(folder.c_str(), entries) &&
        std::find(entries.begin(), entries.end(), name) != entries.end())
      found.push_back(folder + name);
    return;
  }
  if (!Calls().FolderEntries(folder.c_str(), entries)) return;
  for (const std::string& e : entries) {
    if (found.size() >= 2) return;
    if (e == "." || e == ".." || QFile::decodeName(e.c_str()) != part) continue;
    if (last)
      found.push_back(folder + e);
    else
      FindShownAs(folder + e + '/', parts, i + 1, found);
  }
}

// The name of the file that the dialog's `chosen` path stands for. Qt
// holds names as text, and a byte that is not UTF-8 becomes U+FFFD: the
// name encoded back may be another file's ("a\xff.txt" shows as
// "a\uFFFD.txt", the text of "a\xef\xbf\xbd.txt"). Where the path holds
// U+FFFD, the one file that Qt shows so is taken under its own name; with
// none, the name encoded back (there is no such file, and its open says
// so); with several there is no telling which one was chosen, and none is
// taken: EFOpenError.
std::string ChosenName(const QString& chosen) {
  const std::string encoded = QFile::encodeName(chosen).toStdString();
  if (!chosen.contains(QChar::ReplacementCharacter) || !chosen.startsWith(u'/')) return encoded;
  std::vector<std::string> found;
  FindShownAs("/", chosen.mid(1).split(u'/'), 0, found);
  if (found.size() > 1) throw EFOpenError(encoded);
  return found.empty() ? encoded : found.front();
}

}  // namespace

bool TQtToolkit::ExecuteOpenDialog(TOpenDialogRun& run) {
  TPlacedFileDialog dialog(ApplicationWindow(), ToQt(run.title), WindowOf(run.placeBy));
  dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails |
                    QFileDialog::DontConfirmOverwrite);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(run.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setSizeGripEnabled(run.enableSizing);
  QStringList filters;
  for (const TFilterEntry& f : run.filters) filters << QtFilter(f);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    const int index =
        run.filterIndex >= 1 && run.filterIndex <= filters.size() ? run.filterIndex : 1;
    dialog.selectNameFilter(filters.at(index - 1));
  }
  if (!run.initialDir.empty()) dialog.setDirectory(ToQt(run.initialDir));
  if (!run.fileName.empty()) {
    // Qt opens the path's folder and keeps only the name in the field;
    // the field shows the whole path, as it was asked.
    const QString path = QFile::decodeName(run.fileName.c_str());
    dialog.selectFile(path);
    if (auto* name = dialog.findChild<QLineEdit*>("fileNameEdit")) name->setText(path);
  }
  dialog.setDefaultSuffix(QtSuffix(run.defaultExt));

  int result;
  {
    TModalScope scope(false);
    result = Calls().ExecDialog(dialog);
  }
  const QStringList chosen = dialog.selectedFiles();
  if (result != QDialog::Accepted || chosen.size() != 1) return false;
  run.fileName = ChosenName(chosen.first());
  // With the details hidden, Qt gives back the entry as it shows it.
  const QString selected = dialog.selectedNameFilter();
  for (int i = 0; i < filters.size(); ++i)
    if (selected == filters.at(i) ||
        selected == ToQt(run.filters[static_cast<std::size_t>(i)].text)) {
      run.filterIndex = i + 1;
      break;
    }
  return true;
}

}  // namespace vclqt
