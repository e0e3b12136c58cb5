// The file-open dialog: Qt's own, the same on every desktop.
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QScreen>
#include <QShowEvent>

#include "Dialogs.h"
#include "Placement.h"
#include "QtBackend.h"
#include "QtCalls.h"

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
  run.fileName = QFile::encodeName(chosen.first()).toStdString();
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
