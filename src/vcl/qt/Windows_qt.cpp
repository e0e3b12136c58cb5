// The windows of forms and panels, colours and fonts.
#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QTimer>
#include <QWindow>
#include <cstdlib>

#include "vcl/ExtCtrls.h"
#include "vcl/Placement.h"
#include "vcl/qt/QtBackend.h"
#include "vcl/qt/QtCalls.h"

namespace vclqt {
namespace {

// A window that the window manager is told to keep in place.
const char kPinned[] = "vclPinned";

class TQtWindow : public TWindowPeer {
 public:
  ~TQtWindow() override { delete widget_; }  // gone already when its parent went first
  QWidget* Widget() const { return widget_; }

 protected:
  QPointer<QWidget> widget_;
};

Qt::WindowFlags FormFlags(const TForm& form) {
  Qt::WindowFlags flags = Qt::Window;
  switch (form.BorderStyle()) {
    case TFormBorderStyle::bsNone:
      flags |= Qt::FramelessWindowHint;
      break;
    case TFormBorderStyle::bsSingle:
      flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
      break;
    case TFormBorderStyle::bsSizeable:
      break;
  }
  if (form.FormStyle() == TFormStyle::fsStayOnTop) flags |= Qt::WindowStaysOnTopHint;
  return flags;
}

class TFormWidget : public QWidget {
 public:
  TFormWidget(TForm& form, QWidget* owner) : QWidget(owner, FormFlags(form)), form_(form) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), QColorOf(form_.Color()));
  }
  void closeEvent(QCloseEvent* e) override {
    e->ignore();  // the form decides: the main form ends the program, others hide
    CatchPoint(&form_, [this] { form_.Close(); });
  }

 private:
  TForm& form_;
};

// A top-level window owned by the application window: so it has no
// taskbar entry of its own, and the window manager keeps it with its
// owner. Left and Top place the frame, ClientWidth and ClientHeight size
// what lies inside it.
class TQtForm : public TQtWindow {
 public:
  explicit TQtForm(TForm& form) : form_(form) {
    auto* w = new TFormWidget(form, ApplicationWindow());
    widget_ = w;
    w->setWindowTitle(ToQt(form.Caption()));
    Place();
    w->winId();  // the window exists from now on, hidden
    SkipTaskbar(w);
    // Without a border the user can neither move nor resize the window,
    // nor minimise or maximise it.
    if (form.BorderStyle() == TFormBorderStyle::bsNone) {
      w->setProperty(kPinned, true);
      Calls().PinWindow(*w);
    }
  }

  void BoundsChanged() override { Place(); }
  void VisibleChanged() override { widget_->setVisible(form_.Visible()); }
  void Invalidate() override {
    widget_->setWindowTitle(ToQt(form_.Caption()));
    widget_->update();
  }

 private:
  void Place() {
    widget_->move(form_.Left(), form_.Top());
    if (form_.BorderStyle() == TFormBorderStyle::bsSizeable)
      widget_->resize(form_.ClientWidth(), form_.ClientHeight());
    else
      widget_->setFixedSize(form_.ClientWidth(), form_.ClientHeight());
  }

  TForm& form_;
};

// The face the system has in place of the one `font` names, at the pixel
// size, not above the named one and down to half of it, whose width for
// `text` comes closest to the width `text` has on Windows in MS Sans Serif
// (the larger size on a tie): so the caption keeps the room inside the
// edge that it has there. As named where that width is not known.
QFont CaptionFont(const TFont& font, const std::string& text) {
  QFont f = QFontOf(font);
  const int windows = font.Name == "MS Sans Serif" ? MsSansSerifWidth(text, font.Height) : -1;
  const int named = f.pixelSize();
  if (windows <= 0 || named <= 0) return f;
  const QString caption = ToQt(text);
  int best = named, bestMiss = -1;
  for (int size = named; size >= (named + 1) / 2; --size) {
    f.setPixelSize(size);
    const int miss = std::abs(QFontMetrics(f).horizontalAdvance(caption) - windows);
    if (bestMiss < 0 || miss < bestMiss) best = size, bestMiss = miss;
  }
  f.setPixelSize(best);
  return f;
}

// `font` made narrower until `text` fits into `width` pixels, where it
// does not at first; never below half its width.
QFont Fitted(QFont font, const QString& text, int width) {
  int advance = QFontMetrics(font).horizontalAdvance(text);
  if (advance <= width || advance <= 0) return font;
  for (int stretch = 100 * width / advance; stretch >= 50 && advance > width; --stretch) {
    font.setStretch(stretch);
    advance = QFontMetrics(font).horizontalAdvance(text);
  }
  return font;
}

// The names of the local files a drop offers to copy; none for any other.
std::vector<std::string> Dropped(const QDropEvent& e) {
  if (!(e.possibleActions() & Qt::CopyAction) || e.mimeData() == nullptr) return {};
  char host[256] = {};
  if (Calls().GetHostName(host, sizeof host - 1) != 0) host[0] = '\0';
  return LocalFileNames(e.mimeData()->data("text/uri-list").toStdString(), host);
}

class TPanelWidget : public QWidget {
 public:
  TPanelWidget(TPanel& panel, QWidget* parent) : QWidget(parent), panel_(panel) {
    // The menu opens on the right button's release, not on its press as
    // X11 has it, and never from the keyboard: the strip has no key
    // commands.
    setContextMenuPolicy(Qt::PreventContextMenu);
    setAcceptDrops(panel.AcceptsFiles());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const int w = width(), h = height();
    const QColor light = QColorOf(clBtnHighlight), dark = QColorOf(clBtnShadow);
    p.fillRect(0, 0, w - 1, 1, light);  // top row
    p.fillRect(0, 0, 1, h - 1, light);  // left column
    p.fillRect(w - 1, 0, 1, h, dark);   // right column
    p.fillRect(0, h - 1, w, 1, dark);   // bottom row
    const TRect face = PanelFace({0, 0, w, h});
    const QRect faceRect(face.left, face.top, face.Width(), face.Height());
    p.fillRect(faceRect, QColorOf(panel_.Color()));

    const TFont& font = panel_.EffectiveFont();
    const QString caption = ToQt(panel_.Caption());
    const QFont f = Fitted(CaptionFont(font, panel_.Caption()), caption, face.Width());
    const TRect box = CaptionBox(face, QFontMetrics(f).height());
    p.setFont(f);
    p.setPen(QColorOf(font.Color));
    p.setClipRect(faceRect);
    p.drawText(QRect(box.left, box.top, box.Width(), box.Height()),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine | Qt::TextExpandTabs, caption);
  }

  // A press marks a pending click; Qt sends the release to this panel
  // wherever it happens. Only a release inside after a press on it is a
  // click.
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) pending_ = true;
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    const bool inside = rect().contains(e->position().toPoint());
    if (e->button() == Qt::LeftButton) {
      if (!pending_) return;
      pending_ = false;
      if (inside) CatchPoint(&panel_, [this] { panel_.Click(); });
    } else if (e->button() == Qt::RightButton && inside) {
      const QPoint at = e->globalPosition().toPoint();
      CatchPoint(&panel_, [this, at] { panel_.ContextPopup(at.x(), at.y()); });
    }
  }
  // Qt delivers the second press of a double click as a press and then a
  // double click, which takes back what the press marked: a double click
  // runs the command once.
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) pending_ = false;
  }

  // A drag of local files is taken as a copy, never a move, which would
  // have the file manager remove the files; none while a dialog or a box
  // has the strip disabled. Each position is judged, the first one too:
  // when a drag's source ends without leaving, Qt takes the next drag for
  // the same one, with no enter of its own. Qt sends the positions only to
  // the widget that took the enter; taking it promises nothing yet.
  void dragEnterEvent(QDragEnterEvent* e) override {
    e->setDropAction(Qt::IgnoreAction);
    e->accept();
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    if (!isEnabled() || Dropped(*e).empty()) return e->ignore();
    e->setDropAction(Qt::CopyAction);
    e->accept();
  }
  // The drag's source hears at once that the drop is done; the files are
  // converted from the event loop after that, unless a dialog or a box has
  // come meanwhile.
  void dropEvent(QDropEvent* e) override {
    const std::vector<std::string> names = isEnabled() ? Dropped(*e) : std::vector<std::string>();
    if (names.empty()) return e->ignore();
    e->setDropAction(Qt::CopyAction);
    e->accept();
    QTimer::singleShot(0, this, [this, names] {
      if (isEnabled()) CatchPoint(&panel_, [&] { panel_.DropFiles(names); });
    });
  }

 private:
  TPanel& panel_;
  bool pending_ = false;
};

class TQtPanel : public TQtWindow {
 public:
  explicit TQtPanel(TPanel& panel) : panel_(panel) {
    QWidget* parent = panel.Parent() != nullptr ? WindowOf(panel.Parent()->Peer()) : nullptr;
    widget_ = new TPanelWidget(panel, parent);
    BoundsChanged();
    widget_->setVisible(panel.Visible());
  }

  void BoundsChanged() override {
    widget_->setGeometry(panel_.Left(), panel_.Top(), panel_.Width(), panel_.Height());
  }
  void VisibleChanged() override { widget_->setVisible(panel_.Visible()); }
  void Invalidate() override { widget_->update(); }

 private:
  TPanel& panel_;
};

}  // namespace

QWidget* WindowOf(const TWindowPeer* peer) {
  auto* w = dynamic_cast<const TQtWindow*>(peer);
  return w != nullptr ? w->Widget() : nullptr;
}

QColor QColorOf(TColor color) {
  if (!IsSystemColor(color)) return QColor(RedOf(color), GreenOf(color), BlueOf(color));
  const QPalette palette = QApplication::palette();
  switch (SystemColorIndex(color)) {
    case 5:  // window
      return palette.color(QPalette::Base);
    case 8:  // window text
      return palette.color(QPalette::WindowText);
    case 13:  // highlight
      return palette.color(QPalette::Highlight);
    case 14:  // highlighted text
      return palette.color(QPalette::HighlightedText);
    case 15:  // button face
      return palette.color(QPalette::Button);
    case 16:  // button shadow
      return palette.color(QPalette::Dark);
    case 18:  // button text
      return palette.color(QPalette::ButtonText);
    case 20:  // button highlight
      return palette.color(QPalette::Light);
    case 21:  // dark shadow
      return palette.color(QPalette::Shadow);
    case 22:  // light
      return palette.color(QPalette::Midlight);
  }
  return palette.color(QPalette::Window);
}

// A negative height counts the characters without internal leading, as
// Qt's pixel size does; a positive one counts the whole cell, taken here
// as the same number of pixels. Like the bitmap face of the description,
// the text is drawn without smoothing.
QFont QFontOf(const TFont& font) {
  QFont f(ToQt(font.Name));
  f.setStyleHint(QFont::SansSerif);
  if (font.Height != 0) f.setPixelSize(std::abs(font.Height));
  f.setBold(font.Bold);
  f.setItalic(font.Italic);
  f.setUnderline(font.Underline);
  f.setStrikeOut(font.StrikeOut);
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

void SkipTaskbar(QWidget* window) { Calls().AddNetWmState(*window, "_NET_WM_STATE_SKIP_TASKBAR"); }

void SetStayOnTop(QWidget* window, bool onTop) {
  Qt::WindowFlags flags = window->windowFlags();
  flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
  window->overrideWindowFlags(flags);  // the window stays shown
  if (QWindow* h = window->windowHandle()) h->setFlags(flags);
  if (window->property(kPinned).toBool()) Calls().PinWindow(*window);
  if (onTop) window->raise();
}

std::unique_ptr<TWindowPeer> TQtToolkit::NewFormPeer(TForm& form) {
  return std::make_unique<TQtForm>(form);
}

std::unique_ptr<TWindowPeer> TQtToolkit::NewPanelPeer(TPanel& panel) {
  return std::make_unique<TQtPanel>(panel);
}

}  // namespace vclqt
